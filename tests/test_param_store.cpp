// Parameter store: bounds of the lookups, the schedule check and flush, the
// creation and loading of scheme files, and the store's own limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Console.h"
#include "ISensorControllerTestAccess.h"
#include "ParamCoreFixture.h"

using ::testing::HasSubstr;

namespace {

using paramcore::ParamCoreTest;
using testsupport::deviceFileExists;
using testsupport::FileHoldsRecords;
using testsupport::printed;
using testsupport::readDeviceBytes;
using testsupport::SameRecords;
using testsupport::schemeFileBytes;
using testsupport::schemeFilePath;
using testsupport::writeSchemeFile;

// Scheme mode 1 (by time), a 07:00-19:00 window, and keys the LPR values touch.
const std::vector<KeyVal> kFactory = {
    {8000, 1}, {8001, 7}, {8002, 0}, {8003, 19}, {8004, 0}, {34, 50}, {144, 2}, {49, 3}, {96, 0}, {161, 0}, {163, 10},
};

// The factory list after a first start outside LPR mode: scheme mode 0.
std::vector<KeyVal> withMode0(std::vector<KeyVal> list) {
    // Index 0 is right only because kFactory begins with key 8000. The list is a by-value copy, so
    // kFactory itself keeps mode 1.
    list[0].value = 0;
    return list;
}

// Tests call build themselves instead of leaving it to a common setup, because the scheme count,
// the factory list, LPR mode and files already on the device must be settled before the store is
// created.
class ParamStoreTest : public ParamCoreTest {};

TEST_F(ParamStoreTest, StoreShapeAndFactorySlot) {
    build(3, kFactory);
    EXPECT_EQ(kFactory.size(), ctrl->getKeyValSum());
    EXPECT_EQ(3u, ctrl->getSysConfig().nSchemeSum);
    // The factory slot sits right after the user schemes, so with 3 schemes the valid indexes are
    // 0 to 3 and 4 gives null.
    EXPECT_EQ(ctrl->getSchemeArray(3), ISensorControllerTestAccess::factoryArray(*ctrl));
    for (uint32_t s = 1; s <= 3; ++s) {
        EXPECT_EQ(ctrl->getSchemeArray(s - 1) + kFactory.size(), ctrl->getSchemeArray(s)) << "one contiguous block";
    }
    EXPECT_EQ(nullptr, ctrl->getSchemeArray(4));
    EXPECT_NE(nullptr, ISensorControllerTestAccess::scratchArray(*ctrl));
}

TEST_F(ParamStoreTest, SetAndGetBounds) {
    build(3, kFactory);
    struct Case {
        uint32_t scheme;
        bool any;
        // A successful call returns the position of the key: 34 is the sixth record of kFactory,
        // hence 5. A failed set gives -2 for a scheme out of range and -1 for an absent key. The
        // any flag widens the range by the factory slot alone, and UINT32_MAX would slip through a
        // signed comparison or a bound that adds 1 and wraps to 0.
        int want;
    } cases[] = {
        {0, false, 5}, {2, false, 5}, {3, false, -2},         {4, false, -2},
        {3, true, 5},  {4, true, -2}, {UINT32_MAX, true, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("scheme " + std::to_string(c.scheme) + (c.any ? " any" : ""));
        // Indexes above 3 have no records to snapshot, so scheme 0 stands in to keep the helper
        // within the store; for those cases only the return code is checked.
        std::vector<KeyVal> before = scheme(c.scheme > 3 ? 0 : c.scheme);
        EXPECT_EQ(c.want, ctrl->setKeyValToCache(c.scheme, 34, 77, c.any));
        if (c.want >= 0) {
            EXPECT_EQ(77, stored(c.scheme, 34));
        } else if (c.scheme <= 3) {
            EXPECT_TRUE(SameRecords(before, scheme(c.scheme)));
        }
    }
    EXPECT_EQ(-1, ctrl->setKeyValToCache(0, 12, 1, false)) << "absent key";

    uint32_t value = 1234;
    // The 77 was put there by the {3, true} case of the loop, so this check depends on that case
    // having run. Reading slot 3 needs no flag, unlike writing it.
    EXPECT_EQ(5, ctrl->getKeyValFromCache(3, 34, value)) << "the factory slot can be read";
    EXPECT_EQ(77u, value);
    // Put back to a marker so that the 77 just read cannot hide a write by one of the three
    // failing reads below.
    value = 1234;
    EXPECT_EQ(-1, ctrl->getKeyValFromCache(4, 34, value));
    EXPECT_EQ(-1, ctrl->getKeyValFromCache(UINT32_MAX, 34, value));
    EXPECT_EQ(-1, ctrl->getKeyValFromCache(0, 12, value));
    EXPECT_EQ(1234u, value) << "a failed read leaves the output alone";
}

TEST_F(ParamStoreTest, InvalidSchemeLineAtDebugLevelSix) {
    build(1, kFactory);
    testsupport::setDebugSign("6\n");
    testsupport::StdoutCapture out;
    uint32_t value = 0;
    out.start();
    // With one user scheme the slots are 0 and 1, so 2 is the first index out of range.
    ctrl->getKeyValFromCache(2, 34, value);
    std::string text = out.stop();
    EXPECT_THAT(text, HasSubstr("can not find val, invalid sheme(2) \n"));
}

TEST_F(ParamStoreTest, DuplicateKeyReachesTheFirstOccurrenceOnly) {
    build(1, {{8000, 0}, {8001, 0}, {8002, 0}, {8003, 1}, {8004, 0}, {34, 10}, {34, 20}});
    EXPECT_EQ(5, ctrl->setKeyValToCache(0, 34, 99, false));
    // Checked by position, since a lookup of key 34 stops at index 5 and could never show what
    // happened to index 6.
    EXPECT_EQ(99, scheme(0)[5].value);
    EXPECT_EQ(20, scheme(0)[6].value);
    EXPECT_EQ(99, stored(0, 34));
}

TEST_F(ParamStoreTest, IsKeyValSameComparesWithTheCurrentScheme) {
    build(2, kFactory);
    EXPECT_FALSE(ctrl->isKeyValSame({34, 50})) << "no scheme current yet";
    makeCurrent(1);
    EXPECT_TRUE(ctrl->isKeyValSame({34, 50}));
    EXPECT_FALSE(ctrl->isKeyValSame({34, 51}));
    EXPECT_FALSE(ctrl->isKeyValSame({12, 0})) << "absent key";
}

// The schedule check over positions 1 to 4, compared unsigned; flush returns its code.
TEST_F(ParamStoreTest, ScheduleCheckEdgesAndFlush) {
    build(2, kFactory);
    makeCurrent(0);
    struct Case {
        int32_t startHour, startMin, endHour, endMin;
        // Times compare as hour * 100 + minute. 24:00 is 2400 and still allowed, 24:01 is 2401 and
        // refused. A negative part makes the sum negative (-1:00 gives -100), which is huge when
        // unsigned and fails the same upper limit. The start is tested first: 24:01-24:00 gives
        // 505, not 507. Equal times (730 and 730) count as an empty window, 507.
        int want;
    } cases[] = {
        {7, 0, 19, 0, 0},    {19, 0, 7, 0, 507}, {0, 0, 24, 0, 0},    {0, 0, 24, 1, 506}, {24, 1, 24, 0, 505},
        {-1, 0, 19, 0, 505}, {7, 0, -1, 0, 506}, {7, 30, 7, 30, 507}, {23, 59, 24, 0, 0}, {0, -1, 19, 0, 505},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.startHour) + ":" + std::to_string(c.startMin) + "-" + std::to_string(c.endHour) +
                     ":" + std::to_string(c.endMin));
        // The marker is renewed for each case; otherwise a file saved by an earlier valid case
        // could pass for the result of this one.
        testsupport::writeDeviceFile(schemeFilePath(0), "old");
        store(0, 8001, c.startHour);
        store(0, 8002, c.startMin);
        store(0, 8003, c.endHour);
        store(0, 8004, c.endMin);
        EXPECT_EQ(c.want, ctrl->paramCheck());
        EXPECT_EQ(c.want, ctrl->flush());
        if (c.want == 0) {
            EXPECT_TRUE(FileHoldsRecords(schemeFilePath(0), scheme(0)));
        } else {
            EXPECT_EQ("old", testsupport::readDeviceFile(schemeFilePath(0))) << "an invalid schedule is not saved";
        }
    }
}

TEST_F(ParamStoreTest, ScheduleMessagesAtDebugLevelSix) {
    build(1, kFactory);
    makeCurrent(0);
    // The minutes stay 0 from kFactory, so the message shows 19 * 100 + 0 = 1900 and 7 * 100 + 0 =
    // 700.
    store(0, 8001, 19);
    store(0, 8003, 7);
    testsupport::setDebugSign("6\n");
    std::string text = printed([&] { ctrl->paramCheck(); });
    EXPECT_THAT(text, HasSubstr("failed!!!! nParamSchemeStartTime(1900) nParamSchemeEndTime(700)\n"));
}

TEST_F(ParamStoreTest, SchemeWithoutRoomForASchedulePassesAndIsSaved) {
    // The schedule occupies positions 1 to 4, which takes at least five records. With two, the
    // check has to pass without looking, or it would read records of the next slot as times.
    build(1, {{34, 50}, {2337, 60}});
    makeCurrent(0);
    EXPECT_EQ(0, ctrl->paramCheck());
    // Changes a value first, so that the file comparison proves flush wrote and does not just find
    // what build created.
    store(0, 34, 51);
    EXPECT_EQ(0, ctrl->flush());
    EXPECT_TRUE(FileHoldsRecords(schemeFilePath(0), {{34, 51}, {2337, 60}}));
}

TEST_F(ParamStoreTest, FlushWritesNothingWithoutAUserSchemeCurrent) {
    build(2, kFactory);
    // build has already created both files, so they are overwritten with a marker that any save
    // would replace.
    testsupport::writeDeviceFile(schemeFilePath(0), "keep");
    testsupport::writeDeviceFile(schemeFilePath(1), "keep");
    EXPECT_EQ(0, ctrl->flush()) << "no scheme current";
    makeCurrent(2);
    EXPECT_EQ(0, ctrl->flush()) << "factory slot current";
    EXPECT_EQ("keep", testsupport::readDeviceFile(schemeFilePath(0)));
    EXPECT_EQ("keep", testsupport::readDeviceFile(schemeFilePath(1)));
    EXPECT_FALSE(deviceFileExists(schemeFilePath(2)));
}

// setSchemeParameters: into a scheme that is not current the values are only
// recorded and saved, nothing reaches the ISP; the current scheme's values are
// applied too; a bad text or window records nothing and writes no file.
TEST_F(ParamStoreTest, SchemeParametersRecordedAndSavedIntoAnyScheme) {
    build(3, kFactory);
    makeCurrent(1);
    // The start minute is not in the text and stays 0, which makes the window 18:00-24:00. The
    // later refusals rely on this start of 18 in scheme 2.
    EXPECT_EQ(0, ctrl->setSchemeParameters(2, "(8001,18)(8003,24)(8004,0)(34,70)"));
    EXPECT_EQ(18, stored(2, 8001));
    EXPECT_EQ(70, stored(2, 34));
    EXPECT_TRUE(FileHoldsRecords(schemeFilePath(2), scheme(2)));
    EXPECT_TRUE(testsupport::ispSets().empty()) << "nothing sent for a scheme not in force";
    EXPECT_EQ(1, ctrl->getCurScheme());
    EXPECT_EQ(50, stored(1, 34));

    // Into the current scheme: applied (what is not in force yet) and saved.
    EXPECT_EQ(0, ctrl->setSchemeParameters(1, "(34,61)"));
    EXPECT_EQ(61, stored(1, 34));
    EXPECT_EQ(testsupport::ispSets(), (std::vector<testsupport::Pair>{{34, 61}}));
    EXPECT_TRUE(FileHoldsRecords(schemeFilePath(1), scheme(1)));

    // The scheme-mode key into scheme 0 is the channel's choice, from any scheme.
    EXPECT_FALSE(ctrl->isSchemeByTime());
    EXPECT_EQ(0, ctrl->setSchemeParameters(0, "(8000,1)"));
    EXPECT_TRUE(ctrl->isSchemeByTime());
    // One write to scheme 0 reaches the other user schemes too, so the mode reads the same
    // whichever of them is current.
    EXPECT_EQ(1, stored(1, 8000));
    EXPECT_EQ(1, stored(2, 8000));

    // Refused whole, nothing recorded and no file written.
    struct Refusal {
        int scheme;
        const char* text;
        // The window is judged on the text merged with what the scheme already holds: 17 alone is
        // a valid end hour, but against the recorded start it compares 1800 with 1700. The codes
        // 505 to 507 are those of paramCheck.
        int want;
    } refusals[] = {
        {3, "(34,1)", -1},              // the factory slot
        {-1, "(34,1)", -1},             // no such scheme
        {2, "(34,1)(12,1)", -12},       // a key the scheme lacks
        {2, "(8003,17)(34,1)", 507},    // the window 18:00-17:00 covers nothing
        {2, "(8003,24)(8004,1)", 506},  // end 24:01
        {2, "(8001,25)", 505},          // start 25:00
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.text);
        // Scheme 2 is watched for every row; for the rows naming 3 and -1 it is a bystander that
        // must not change either.
        const std::vector<KeyVal> before = scheme(2);
        testsupport::writeDeviceFile(schemeFilePath(2), "old");
        EXPECT_EQ(r.want, ctrl->setSchemeParameters(r.scheme, r.text));
        // In the row with key 12, the valid pair (34,1) comes first, so storing pair by pair would
        // leave 1 here instead of 70.
        EXPECT_TRUE(SameRecords(scheme(2), before));
        EXPECT_EQ("old", testsupport::readDeviceFile(schemeFilePath(2)));
    }
    EXPECT_EQ(testsupport::ispSets().size(), 1u) << "only the current scheme's brightness was sent";
}

TEST_F(ParamStoreTest, FirstStartCreatesEveryFileWithSchemeMode0) {
    // kFactory carries mode 1, so a 0 in the files and in the factory slot can only come from the
    // first start replacing it.
    build(3, kFactory);
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(FileHoldsRecords(schemeFilePath(s), withMode0(kFactory)));
        EXPECT_TRUE(SameRecords(withMode0(kFactory), scheme(s)));
    }
    EXPECT_EQ(0, stored(3, 8000)) << "the factory slot keeps scheme mode 0";
    EXPECT_FALSE(deviceFileExists(schemeFilePath(3)));
    EXPECT_FALSE(ctrl->isSchemeByTime());
    EXPECT_FALSE(ctrl->isSchemeByDN());
}

TEST_F(ParamStoreTest, LprModeCreatesSchemeOneWithLprValues) {
    // Must precede build, because the LPR values are put in while the scheme files are being
    // created.
    ISensorControllerTestAccess::setLprMode(*ctrl, true);
    build(3, kFactory);
    std::vector<KeyVal> lpr = kFactory;
    // Builds the expected scheme 1: five of the eleven records change, while key 34 and the
    // schedule keep their factory values.
    for (KeyVal& kv : lpr) {
        if (kv.key == 144) kv.value = 0;
        if (kv.key == 49) kv.value = 18;
        if (kv.key == 96) kv.value = 1;
        if (kv.key == 161) kv.value = 2;
        if (kv.key == 163) kv.value = 40;
    }
    EXPECT_TRUE(FileHoldsRecords(schemeFilePath(0), kFactory)) << "scheme mode stays as the factory list has it";
    EXPECT_TRUE(FileHoldsRecords(schemeFilePath(1), lpr));
    EXPECT_TRUE(FileHoldsRecords(schemeFilePath(2), kFactory));
    EXPECT_TRUE(SameRecords(lpr, scheme(1)));
    EXPECT_TRUE(SameRecords(kFactory, scheme(3))) << "the factory slot is unchanged";
    EXPECT_TRUE(ctrl->isSchemeByTime()) << "scheme 0 holds mode 1";
}

TEST_F(ParamStoreTest, LprValuesOnlyWhereTheKeysArePresent) {
    ISensorControllerTestAccess::setLprMode(*ctrl, true);
    const std::vector<KeyVal> factory = {{8000, 0}, {8001, 0}, {8002, 0}, {8003, 1}, {8004, 0}, {49, 3}};
    build(2, factory);
    std::vector<KeyVal> want = factory;
    // Index 5 is key 49, the only one of the five LPR keys in this list. The other four must be
    // skipped, not appended, or the file would hold more than six records.
    want[5].value = 18;
    EXPECT_TRUE(FileHoldsRecords(schemeFilePath(1), want));
}

TEST_F(ParamStoreTest, ThermalCameraUsesItsOwnFileNames) {
    build(2, kFactory, 2);
    EXPECT_TRUE(deviceFileExists(schemeFilePath(0, 2)));
    EXPECT_TRUE(deviceFileExists(schemeFilePath(1, 2)));
    EXPECT_FALSE(deviceFileExists(schemeFilePath(0, 1)));
    makeCurrent(1);
    store(1, 34, 66);
    EXPECT_EQ(0, ctrl->flush());
    // A record is 8 bytes, a 4-byte key and then a 4-byte value. Key 34 is at index 5, so its
    // value starts at byte 5 * 8 + 4 = 44, and 66 fits in that lowest byte.
    EXPECT_EQ(66, static_cast<int32_t>(readDeviceBytes(schemeFilePath(1, 2))[5 * 8 + 4]));
}

TEST_F(ParamStoreTest, ExistingFilesAreReadAndSchemeZeroSetsTheMode) {
    struct Case {
        int32_t mode;
        bool byTime, byDN;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::vector<KeyVal> saved = kFactory;
        saved[0].value = c.mode;
        // Differs from the factory value 50, so a match shows the record came from the file.
        saved[5].value = 42;
        writeSchemeFile(0, saved);
        // Scheme 1 holds mode 1 in all four cases, yet the mode must follow scheme 0 alone.
        writeSchemeFile(1, kFactory);
        // The same controller is built again on each pass, so the store of the previous pass has
        // to go first.
        ISensorControllerTestAccess::releaseStore(*ctrl);
        build(2, kFactory);
        EXPECT_TRUE(SameRecords(saved, scheme(0)));
        EXPECT_TRUE(FileHoldsRecords(schemeFilePath(0), saved)) << "an existing file is not rewritten";
        EXPECT_EQ(c.byTime, ctrl->isSchemeByTime());
        EXPECT_EQ(c.byDN, ctrl->isSchemeByDN());
    }
}

TEST_F(ParamStoreTest, ShortOrUnreadableFileLeavesFactoryValues) {
    writeSchemeFile(0, withMode0(kFactory));
    writeSchemeFile(1, {{34, 11}, {2337, 22}});
    writeSchemeFile(2, kFactory);
    // Has to be set before build, which is where the files are read.
    host::fileFailOpen(schemeFilePath(2));
    std::string text = printed([&] { build(3, kFactory); });
    host::fileClearFaults();

    std::vector<KeyVal> want1 = kFactory;
    // Records load by position, keys included: the two from the file replace 8000 and 8001, and
    // the other nine stay as the factory list has them.
    want1[0] = {34, 11};
    want1[1] = {2337, 22};
    EXPECT_TRUE(SameRecords(want1, scheme(1))) << "the file's records, then factory values";
    EXPECT_TRUE(SameRecords(kFactory, scheme(2)));
    // The short file holds 2 * 8 = 16 bytes where 11 * 8 = 88 are expected.
    EXPECT_THAT(text, HasSubstr("nSize == sizeof(KeyVal)*p_nKeyValNum"));
    EXPECT_THAT(text, HasSubstr("file.open(file_name)"));
}

TEST_F(ParamStoreTest, FactoryListLongerThanTheCapacityIsCut) {
    std::vector<KeyVal> factory;
    // Keys 1000 to 1159, ten more than the store takes; the last ten are dropped and the rest keep
    // their order.
    for (uint32_t i = 0; i < 160; ++i) factory.push_back({1000 + i, static_cast<int32_t>(i)});
    std::string text = printed([&] { build(2, factory); });
    EXPECT_EQ(150u, ctrl->getKeyValSum());
    EXPECT_THAT(text, HasSubstr("p_nCount <= kFactoryCapacity"));
    EXPECT_TRUE(SameRecords(std::vector<KeyVal>(factory.begin(), factory.begin() + 150), scheme(2)));
    EXPECT_EQ(150u * 8, readDeviceBytes(schemeFilePath(1)).size());
    EXPECT_EQ(0, ctrl->LPR_switch_to(1)) << "the working copy holds a whole scheme";
    // One ISP call for each of the 150 records, so a working copy shorter than a scheme would show
    // up here.
    EXPECT_EQ(150u, host::ispCalls(0).size());
}

TEST_F(ParamStoreTest, StoreSizeThatDoesNotFitIsRefused) {
    ISensorControllerTestAccess::buildKeyCmdMap(*ctrl);
    // Both sizes wrap in 32 bits. UINT32_MAX schemes plus the factory slot make 0 slots. With 1u
    // << 29 schemes of one record, (536870912 + 1) * 8 is 4294967304, which wraps to 8, a small
    // size that would look valid.
    for (uint32_t schemes : {UINT32_MAX, 1u << 29}) {
        SCOPED_TRACE(schemes);
        testsupport::StdoutCapture out;
        out.start();
        EXPECT_FALSE(ISensorControllerTestAccess::buildStoreFromFactory(*ctrl, schemes, kFactory.data(),
                                                                        schemes == UINT32_MAX ? 11 : 1));
        std::string text = out.stop();
        EXPECT_THAT(text, HasSubstr("bFits"));
        EXPECT_EQ(nullptr, ctrl->getSchemeArray(0));
        EXPECT_EQ(0u, ctrl->getKeyValSum());
        uint32_t value = 0;
        EXPECT_EQ(-1, ctrl->getKeyValFromCache(0, 34, value));
        // Fails even with the flag that admits the factory slot: after a refusal there is no slot
        // at all, unlike a store built with 0 user schemes, where index 0 is the factory slot.
        EXPECT_EQ(-2, ctrl->setKeyValToCache(0, 34, 1, true));
        EXPECT_EQ(-1, ctrl->switch_to(0));
        EXPECT_EQ(0, ctrl->flush());
    }
}

TEST_F(ParamStoreTest, NoUserSchemesMeansOnlyTheFactorySlot) {
    build(0, kFactory);
    EXPECT_FALSE(deviceFileExists(schemeFilePath(0)));
    // Mode 1 is kept here, unlike a first start that creates user schemes outside LPR mode.
    EXPECT_TRUE(SameRecords(kFactory, scheme(0)));
    EXPECT_EQ(0, ctrl->switch_to(0));
    EXPECT_EQ(0, ctrl->getCurScheme());
    // Index 0 is current but is the factory slot, so flush reports success and writes nothing.
    EXPECT_EQ(0, ctrl->flush());
    EXPECT_FALSE(deviceFileExists(schemeFilePath(0)));
}

TEST_F(ParamStoreTest, ReleaseTwiceAndUseAfterRelease) {
    build(2, kFactory);
    // A scheme is made current so that the calls after the release would follow a stale index or
    // pointer if the release only freed the memory.
    makeCurrent(0);
    ISensorControllerTestAccess::releaseStore(*ctrl);
    // The second release must find nothing left to free.
    ISensorControllerTestAccess::releaseStore(*ctrl);
    EXPECT_EQ(nullptr, ctrl->getSchemeArray(0));
    EXPECT_EQ(nullptr, ISensorControllerTestAccess::factoryArray(*ctrl));
    EXPECT_EQ(nullptr, ISensorControllerTestAccess::scratchArray(*ctrl));
    EXPECT_EQ(0u, ctrl->getKeyValSum());
    // Scheme 0 held exactly this pair before the release, so false shows that the old records are
    // no longer consulted.
    EXPECT_FALSE(ctrl->isKeyValSame({34, 50}));
    EXPECT_EQ(0, ctrl->paramCheck());
    EXPECT_EQ(0, ctrl->flush());
}

}  // namespace
