// The store's position index: every lookup gives the position the scan of the
// scheme array gives, for slots that hold the factory keys and for slots loaded
// from a file of another layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ParamCoreFixture.h"
#include "params/KeyIndex.h"

namespace {

using paramcore::ParamCoreTest;
using testsupport::writeSchemeFile;

// Unsorted keys, a key twice (the first counts), key 0 and the largest key.
const std::vector<KeyVal> kFactory = {
    {8000, 0}, {34, 1}, {8003, 2}, {2309, 3}, {34, 4}, {0, 5}, {UINT32_MAX, 6}, {144, 7},
};
const std::vector<u32> kProbes = {34, 8000, 8003, 2309, 0, UINT32_MAX, 144, 35, 1, 8001, UINT32_MAX - 1};

TEST(KeyIndexTest, FindsWhatTheScanFinds) {
    KeyIndex index = {};
    index.build(kFactory.data(), static_cast<u32>(kFactory.size()));
    index.markSlot(0, kFactory.data());
    std::vector<KeyVal> other = kFactory;
    other[0].key = 34;  // another layout: key 34 comes first here
    index.markSlot(1, other.data());
    const u32 n = static_cast<u32>(kFactory.size());
    for (u32 key : kProbes) {
        EXPECT_EQ(scanForKey(kFactory.data(), n, key), index.find(0, kFactory.data(), n, key)) << key;
        EXPECT_EQ(scanForKey(other.data(), n, key), index.find(1, other.data(), n, key)) << key;
        // Slots never marked, or beyond the index's slots, are scanned.
        EXPECT_EQ(scanForKey(other.data(), n, key), index.find(2, other.data(), n, key)) << key;
        EXPECT_EQ(scanForKey(other.data(), n, key), index.find(KeyIndex::kSlots, other.data(), n, key)) << key;
    }
    EXPECT_EQ(1, index.find(0, kFactory.data(), n, 34)) << "the first of two entries";
    EXPECT_EQ(0, index.find(1, other.data(), n, 34));

    // A slot marked, then loaded with another layout, is scanned again; an index
    // all zero (as the store's block is made) marks no slot.
    index.markSlot(0, other.data());
    EXPECT_EQ(0, index.find(0, other.data(), n, 34));
    const KeyIndex zero = {};
    EXPECT_EQ(0, zero.find(0, other.data(), n, 34));
    EXPECT_EQ(-1, zero.find(0, other.data(), n, 35));
}

// A lookup over fewer entries than the index was built with gives what the
// scan of those entries gives: a key only further on is not there.
TEST(KeyIndexTest, AShorterArrayIsScanned) {
    KeyIndex index = {};
    const u32 n = static_cast<u32>(kFactory.size());
    index.build(kFactory.data(), n);
    index.markSlot(0, kFactory.data());
    for (u32 entries : {0u, 1u, 3u, n - 1}) {
        for (u32 key : kProbes) {
            EXPECT_EQ(scanForKey(kFactory.data(), entries, key), index.find(0, kFactory.data(), entries, key))
                << entries << " entries, key " << key;
        }
    }
}

class KeyIndexStoreTest : public ParamCoreTest {};

// A scheme file written with another order of the keys: its records hold their
// own keys, and every lookup in that scheme finds the file's positions.
TEST_F(KeyIndexStoreTest, SchemeFileOfAnotherLayoutIsLookedUpByItsOwnKeys) {
    const std::vector<KeyVal> factory = {{8000, 0}, {8001, 7}, {8002, 0}, {8003, 19}, {8004, 0}, {34, 50}, {144, 2}};
    std::vector<KeyVal> swapped = factory;
    swapped[5] = {144, 3};
    swapped[6] = {34, 60};
    writeSchemeFile(0, factory);
    writeSchemeFile(1, swapped);
    build(2, factory);

    u32 value = 0;
    EXPECT_EQ(6, ctrl->getKeyValFromCache(1, 34, value));
    EXPECT_EQ(60u, value);
    EXPECT_EQ(5, ctrl->getKeyValFromCache(1, 144, value));
    EXPECT_EQ(3u, value);
    EXPECT_EQ(6, ctrl->setKeyValToCache(1, 34, 61, false));
    EXPECT_EQ(61, ctrl->getSchemeArray(1)[6].value);
    EXPECT_EQ(5, ctrl->getKeyValFromCache(0, 34, value));
    EXPECT_EQ(50u, value);
    EXPECT_EQ(-1, ctrl->getKeyValFromCache(0, 35, value));
}

}  // namespace
