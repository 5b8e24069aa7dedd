// Regression tests for faults found by the fuzz targets (fuzz/); each case names
// the input that found it. The matching inputs are kept in fuzz/corpus/.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "HostControls.h"
#include "client_fixture.h"

namespace {

using FuzzRegressionTest = clienttest::ClientStoreTest;

// The ISP answers a read of these commands with a record, not one value: the
// day/night thresholds and times, the sensor check, the command list and the
// version text.
const std::vector<uint32_t> kRecordCommands = {145, 146, 154, 149, 150, 151, 152, 2816, 4112, 2496};

// fuzz_id_list, "(152...,1536,34)": a key that the current scheme does not hold
// is read from the ISP; for a record command the answer must not run past the
// caller's value.
TEST_F(FuzzRegressionTest, UncachedReadOfARecordCommandWritesOnlyTheValue) {
    host::ispSetCommandList(0, {49, 50});
    host::ispSetVersionText(0, "V1.0-long-version-text-of-the-simulated-camera");
    for (uint32_t cmd : kRecordCommands) {
        if (cmd != 4112 && cmd != 2496) host::ispSetValue(0, cmd, 7);
        // The value sits in front of guard words that a longer write would change.
        std::vector<int32_t> words(80, 0x5A5A5A5A);
        words[0] = -1;
        ASSERT_TRUE(c().getParameter(static_cast<int>(cmd), words[0])) << "cmd " << cmd;
        for (size_t i = 1; i < words.size(); ++i) ASSERT_EQ(words[i], 0x5A5A5A5A) << "cmd " << cmd << " word " << i;
        if (cmd == 4112) {
            EXPECT_EQ(words[0], 2) << "the first word of the command list is its count";
        } else if (cmd != 2496 && cmd != 2816) {
            EXPECT_EQ(words[0], 7) << "cmd " << cmd;
        }
    }
}

// The same reads through an id list: each id gives one pair with the first word.
TEST_F(FuzzRegressionTest, IdListWithRecordCommandsGivesTheirFirstWords) {
    host::ispSetValue(0, 152, 9);
    host::ispSetValue(0, 145, 11);
    std::string out;
    ASSERT_TRUE(c().getParameters("(152,145,34)", out));
    EXPECT_EQ(out, "(152,9)(145,11)(34,50)");
}

}  // namespace
