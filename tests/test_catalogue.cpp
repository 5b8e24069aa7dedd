// Control catalogue and validation: the sample device's controls in factory
// order with the trimmed menus, controls whose element the style lacks, keys
// the map lacks, where values go, broken styles, each verdict of the check of a
// parameter text, and the controller mutex held by both.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Console.h"
#include "DeviceFiles.h"
#include "DeviceRoot.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "ISensorControllerTestAccess.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "SensorKeyVal.h"
#include "client/Catalogue.h"

namespace fs = std::filesystem;

namespace {

// Checks what getControls reports and what validateParameters answers on a controller started from
// a device tree. The shared fixture supplies the device root and start(); its subclasses first
// fill that root, by copying the example device or by writing a few small files, and then call
// start(), which parses those files and initialises the controller. The tests take a catalogue,
// pick controls out of it by key and compare them with the factory array, the style and the
// simulated ISP. The last tests call keyTarget, describeFromStyle and splitParameterText directly,
// without a controller.
const fs::path kSampleDevice = fs::path(__FILE__).parent_path().parent_path() / "examples" / "device";

std::vector<s32> menuIndexes(const SensorControl& c) {
    std::vector<s32> indexes;
    for (const SensorMenuItem& item : c.vecMenu) indexes.push_back(item.nIndex);
    return indexes;
}

std::vector<std::string> menuNames(const SensorControl& c) {
    std::vector<std::string> names;
    for (const SensorMenuItem& item : c.vecMenu) names.push_back(item.strName);
    return names;
}

// A running controller on camera 1 of a device tree in the test's device root.
class RunningControllerTest : public testsupport::DeviceRootTest {
protected:
    // The pointer is null when start() failed before creating the controller. Otherwise uinit runs
    // before the object is destroyed and while the device root is still set up. The beaway flag is
    // process-wide and start() clears it, so it has to be set again here or later tests would
    // inherit the cleared flag.
    void TearDown() override {
        if (m_pCtrl) m_pCtrl->uinit();
        m_pCtrl.reset();
        setshowBeawayFalg(true);
        DeviceRootTest::TearDown();
    }
    // Starts the controller from the tree's machine information and module configuration.
    void start() {
        // A failed ASSERT_ leaves only start(), but GoogleTest skips the test body after a fatal
        // failure during SetUp. That is why the tests use m_pCtrl without checking it for null.
        MachineInfo info;
        ASSERT_TRUE(SystemInfoParser::parseMachineInfo("/mnt/mtd/code/factory_setting/machineinfo.ini", info));
        std::list<ModuleConfigure> modules;
        ASSERT_TRUE(ModuleConfigureParser::parse("/hd1/moduleConfig/moduleConfig.xml", info.getHardwareModel(),
                                                 info.getHardwareCode(), modules));
        ASSERT_FALSE(modules.empty());
        m_pCtrl.reset(new ISensorController());
        // Camera 1 works on ISP channel 0, which is why the tests below program channel 0 through
        // the host functions.
        m_pCtrl->setChannelID(1);
        // With both display flags clear the factory list holds the hint elements
        // 10 and 11; they stay clear after the start, so the style keeps them too.
        m_pCtrl->setShowWDRFalg(false);
        setshowBeawayFalg(false);
        ASSERT_TRUE(m_pCtrl->init(modules.front()));
        m_pCtrl->setShowWDRFalg(false);
        setshowBeawayFalg(false);
        // Drops whatever the start sent, so an empty trace in a test means that the test's own
        // calls sent nothing.
        host::clearTrace();
    }
    // Uses EXPECT_TRUE because a fatal ASSERT_ cannot be used in a function that returns a value.
    // If getControls fails, the failure is recorded and the caller goes on with what was filled
    // in.
    SensorCatalogue catalogue() {
        SensorCatalogue stCatalogue;
        EXPECT_TRUE(m_pCtrl->getControls(stCatalogue));
        return stCatalogue;
    }
    // Returns a pointer into cat, so the catalogue must outlive it and its vector must not change
    // meanwhile; the tests therefore keep the catalogue in a local variable. The first control
    // with the key wins, and an absent key gives nullptr.
    static const SensorControl* find(const SensorCatalogue& cat, u32 key) {
        for (const SensorControl& c : cat.vecControls)
            if (c.nKey == key) return &c;
        return nullptr;
    }
    std::unique_ptr<ISensorController> m_pCtrl;
};

// The sample device with its sensor model.
class SampleCatalogueTest : public RunningControllerTest {
protected:
    // The order matters: the base class provides m_strRoot, the copy fills it, and the sensor
    // model is loaded before start(), so that init already meets the simulated sensor and finds
    // its files in place.
    void SetUp() override {
        RunningControllerTest::SetUp();
        // Copying onto a directory puts the contents of the example device directly under the
        // root, not into a subdirectory of it, so that absolute device paths resolve there.
        fs::copy(kSampleDevice, m_strRoot, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        ASSERT_TRUE(host::loadSensorModel("/sensor_model.xml"));
        start();
    }
};

TEST_F(SampleCatalogueTest, EveryFactoryKeyInOrderWithTheTrimmedStyle) {
    SensorCatalogue cat = catalogue();
    const KeyVal* factory = ISensorControllerTestAccess::factoryArray(*m_pCtrl);
    ASSERT_EQ(cat.vecControls.size(), m_pCtrl->getKeyValSum());
    ASSERT_GT(cat.vecControls.size(), 90u);
    for (size_t i = 0; i < cat.vecControls.size(); ++i) {
        EXPECT_EQ(cat.vecControls[i].nKey, factory[i].key) << i;
        EXPECT_EQ(cat.vecControls[i].nFactory, factory[i].value) << i;
        EXPECT_TRUE(cat.vecControls[i].bInStyle) << i;
        EXPECT_EQ(cat.vecControls[i].vecSchemes.size(), 4u) << i;
    }
    EXPECT_EQ(cat.nCurScheme, 0);
    EXPECT_EQ(cat.nSchemeSum, 4u);

    const SensorControl* brightness = find(cat, 34);
    ASSERT_NE(brightness, nullptr);
    EXPECT_EQ(brightness->strKeyName, "KEY_BRIGHTNESS");
    EXPECT_EQ(brightness->strName, "Brightness");
    EXPECT_EQ(brightness->strType, "slider");
    EXPECT_TRUE(brightness->bHasRange);
    EXPECT_EQ(brightness->nMin, 0);
    EXPECT_EQ(brightness->nMax, 100);
    EXPECT_EQ(brightness->nStep, 1);
    EXPECT_TRUE(brightness->vecMenu.empty());
    EXPECT_FALSE(brightness->bHasIspRange);
    EXPECT_EQ(brightness->eTarget, SNS_TARGET_ISP);

    // The menus offer only what the simulated sensor does: gamma 0 to 2 of the
    // style's 0 to 4, frame rates 25 and 30 of 25, 30, 50 and 60.
    const SensorControl* gamma = find(cat, 2528);
    ASSERT_NE(gamma, nullptr);
    EXPECT_EQ(gamma->strType, "combo");
    EXPECT_EQ(menuIndexes(*gamma), (std::vector<s32>{0, 1, 2}));
    EXPECT_EQ(menuNames(*gamma), (std::vector<std::string>{"Gamma1.6", "Gamma1.8", "Gamma2.0"}));
    EXPECT_EQ(gamma->nFactory, 2);  // the sensor's default
    EXPECT_FALSE(gamma->bHasRange);
    const SensorControl* fps = find(cat, 2497);
    ASSERT_NE(fps, nullptr);
    EXPECT_EQ(fps->strName, "SensorFrameRate");
    EXPECT_EQ(menuIndexes(*fps), (std::vector<s32>{25, 30}));
    EXPECT_EQ(menuNames(*fps), (std::vector<std::string>{"25fps", "30fps"}));

    // The ISP's range, where the key has one.
    const SensorControl* shutter = find(cat, 49);
    ASSERT_NE(shutter, nullptr);
    EXPECT_TRUE(shutter->bHasIspRange);
    EXPECT_EQ(shutter->nIspDefault, 2);
    EXPECT_EQ(shutter->vecIspItems, (std::vector<s32>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(menuIndexes(*shutter), (std::vector<s32>{1, 2, 3, 4, 5, 6, 7, 8}));
    const SensorControl* iris = find(cat, 82);  // a range key the sensor does not list
    ASSERT_NE(iris, nullptr);
    EXPECT_FALSE(iris->bHasIspRange);

    // A switch without bounds of its own is off or on; buttons and hints have no range.
    const SensorControl* freeze = find(cat, 2512);
    ASSERT_NE(freeze, nullptr);
    EXPECT_EQ(freeze->strType, "switch");
    EXPECT_TRUE(freeze->bHasRange);
    EXPECT_EQ(freeze->nMin, 0);
    EXPECT_EQ(freeze->nMax, 1);
    const SensorControl* focusOnce = find(cat, 1539);
    ASSERT_NE(focusOnce, nullptr);
    EXPECT_EQ(focusOnce->strType, "button");
    EXPECT_FALSE(focusOnce->bHasRange);

    // Where values go.
    EXPECT_EQ(find(cat, 8000)->eTarget, SNS_TARGET_STORED);
    EXPECT_EQ(find(cat, 10)->eTarget, SNS_TARGET_STORED);
    EXPECT_EQ(find(cat, 2384)->eTarget, SNS_TARGET_ISP_AND_VIDEO);
    EXPECT_EQ(find(cat, 2368)->eTarget, SNS_TARGET_ISP_AND_VIDEO);
}

TEST_F(SampleCatalogueTest, ValuesOfTheCurrentSchemeAndOfEachScheme) {
    // Scheme 0 is current at first and takes 61; after the switch scheme 2 takes 63. Schemes 1 and
    // 3 keep the factory value 50, so vecSchemes must read 61, 50, 63, 50, while stCurrent follows
    // scheme 2 and nFactory stays 50.
    ASSERT_EQ(SNS_SUCCESS, m_pCtrl->setParameter(34, 61, true));
    ASSERT_TRUE(m_pCtrl->setParamScheme(2));
    ASSERT_EQ(SNS_SUCCESS, m_pCtrl->setParameter(34, 63, true));
    SensorCatalogue cat = catalogue();
    EXPECT_EQ(cat.nCurScheme, 2);
    const SensorControl* brightness = find(cat, 34);
    ASSERT_NE(brightness, nullptr);
    EXPECT_EQ(brightness->nFactory, 50);
    EXPECT_TRUE(brightness->stCurrent.bHeld);
    EXPECT_EQ(brightness->stCurrent.nValue, 63);
    ASSERT_EQ(brightness->vecSchemes.size(), 4u);
    EXPECT_EQ(brightness->vecSchemes[0].nValue, 61);
    EXPECT_EQ(brightness->vecSchemes[1].nValue, 50);
    EXPECT_EQ(brightness->vecSchemes[2].nValue, 63);
    EXPECT_EQ(brightness->vecSchemes[3].nValue, 50);
    EXPECT_TRUE(brightness->vecSchemes[3].bHeld);
    // Shows that the trace does see set calls, which gives the empty result after the second
    // catalogue() its meaning.
    EXPECT_TRUE(host::ispCalls(IA_CMD_OPT_SET).size() > 0);
    host::clearTrace();
    catalogue();
    EXPECT_TRUE(host::ispCalls(IA_CMD_OPT_SET).empty()) << "the catalogue sets nothing";
}

// Covers both states without a configuration, never initialised and already shut down. Each call
// must return false and leave its output empty. TearDown calls uinit on m_pCtrl a second time, so
// uinit has to accept being repeated.
TEST_F(SampleCatalogueTest, BeforeInitAndAfterUinitThereIsNoCatalogue) {
    ISensorController fresh;
    SensorCatalogue cat;
    EXPECT_FALSE(fresh.getControls(cat));
    EXPECT_TRUE(cat.vecControls.empty());
    std::vector<SensorPairCheck> checks;
    EXPECT_FALSE(fresh.validateParameters("(34,1)", checks));
    EXPECT_TRUE(checks.empty());
    m_pCtrl->uinit();
    EXPECT_FALSE(m_pCtrl->getControls(cat));
    EXPECT_TRUE(cat.vecControls.empty());
}

// What a switched-on WDR or beaway option leaves of the style: the hint
// elements 10 and 11 are gone, their settings stay with what is known.
TEST_F(SampleCatalogueTest, SettingWithoutItsElementKeepsWhatIsKnown) {
    // The factory list was built while the flag was clear, so key 10 keeps its entry; the flag
    // takes effect on the next catalogue without a new init. Only the element is gone: the key
    // name and the stored values remain, but name, type, range and menu are empty. Key 11 depends
    // on the beaway flag, which is still clear, so it stays in the style.
    m_pCtrl->setShowWDRFalg(true);
    SensorCatalogue cat = catalogue();
    const SensorControl* hint = find(cat, 10);
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->bInStyle);
    EXPECT_EQ(hint->strKeyName, "KEY_EMPTY1");
    EXPECT_EQ(hint->strName, "");
    EXPECT_EQ(hint->strType, "");
    EXPECT_FALSE(hint->bHasRange);
    EXPECT_TRUE(hint->vecMenu.empty());
    EXPECT_TRUE(hint->stCurrent.bHeld);
    EXPECT_EQ(hint->stCurrent.nValue, 0);
    EXPECT_EQ(hint->vecSchemes.size(), 4u);
    EXPECT_TRUE(find(cat, 11)->bInStyle);
}

// ---- The kept description ------------------------------------------------------

// The style fields of a catalogue's controls, as one comparable text per control.
std::vector<std::string> styleFields(const std::vector<SensorControl>& controls) {
    std::vector<std::string> fields;
    for (const SensorControl& c : controls) {
        std::string text =
            std::to_string(c.nKey) + (c.bInStyle ? " in style " : " not in style ") + c.strName + " " + c.strType;
        if (c.bHasRange)
            text += " " + std::to_string(c.nMin) + ".." + std::to_string(c.nMax) + "/" + std::to_string(c.nStep);
        for (const SensorMenuItem& item : c.vecMenu)
            text += " [" + std::to_string(item.nIndex) + " " + item.strName + "]";
        fields.push_back(text);
    }
    return fields;
}

// What the style getUIStyleFile hands out now says of each factory key: the
// description that a catalogue made afresh would carry.
std::vector<std::string> freshStyleFields(ISensorController& c) {
    std::vector<SensorControl> controls;
    for (u32 i = 0; i < c.getKeyValSum(); ++i) {
        controls.push_back(SensorControl());
        controls.back().nKey = ISensorControllerTestAccess::factoryArray(c)[i].key;
    }
    describeFromStyle(c.getUIStyleFile().c_str(), controls);
    return styleFields(controls);
}

// The description is made once and kept, yet every change of what it is made
// from shows in the next catalogue and check, as a description made afresh
// would show it: the display flags, the ISP's list and ranges, a restart with
// another style. The values are read anew at every call.
TEST_F(SampleCatalogueTest, TheKeptDescriptionFollowsEveryChangeOfWhatItDescribes) {
    const std::vector<uint32_t> listed = {16, 49, 50, 96, 129, 144, 161, 768, 1537, 2321, 2368, 2384, 2497, 2528};
    const std::string style = "/hd1/moduleConfig/sensorConfig/style/Style.xml";
    const std::string brightness = "name=\"Brightness\" min=\"0\" max=\"100\"";
    const std::string luminance = "name=\"Luminance\" min=\"0\" max=\"90\"";
    auto gammas = [](std::vector<int32_t> items) {
        host::IspRange range;
        range.defaultValue = 1;
        range.items = std::move(items);
        host::ispSetRange(0, 2528, range);
    };
    // Each change made (on) and undone (off), with a pair whose verdict the change decides.
    struct Change {
        const char* what;
        std::function<void(bool)> set;
        const char* text;
        SensorPairVerdict on, off;
    };
    const Change changes[] = {
        {"WDR flag", [&](bool on) { m_pCtrl->setShowWDRFalg(on); }, "(10,0)", SNS_PAIR_ACCEPTED, SNS_PAIR_ACCEPTED},
        {"beaway flag", [](bool on) { setshowBeawayFalg(on); }, "(11,0)", SNS_PAIR_ACCEPTED, SNS_PAIR_ACCEPTED},
        {"gamma range",
         [&](bool on) {
             gammas(on ? std::vector<int32_t>{0, 1} : std::vector<int32_t>{0, 1, 2});
         },
         "(2528,2)", SNS_PAIR_OUTSIDE_MENU, SNS_PAIR_ACCEPTED},
        {"gamma unlisted",
         [&](bool on) {
             host::ispSetCommandList(0, std::vector<uint32_t>(listed.begin(), listed.end() - (on ? 1 : 0)));
         },
         "(2528,4)", SNS_PAIR_ACCEPTED, SNS_PAIR_OUTSIDE_MENU},
        {"a reset with another style",
         [&](bool on) {
             std::string text = testsupport::readDeviceFile(style);
             const std::string& from = on ? brightness : luminance;
             ASSERT_NE(text.find(from), std::string::npos);
             text.replace(text.find(from), from.size(), on ? luminance : brightness);
             testsupport::writeDeviceFile(style, text);
             ASSERT_TRUE(m_pCtrl->resetParameters());
         },
         "(34,95)", SNS_PAIR_OUTSIDE_RANGE, SNS_PAIR_ACCEPTED},
    };
    for (const Change& change : changes) {
        // Made with the check first after it, undone with the catalogue first:
        // each of the two must notice a change by itself.
        for (bool on : {true, false}) {
            SCOPED_TRACE(std::string(change.what) + (on ? " made" : " undone"));
            catalogue();
            std::vector<SensorPairCheck> checks;
            m_pCtrl->validateParameters(change.text, checks);
            change.set(on);
            if (!on) {
                EXPECT_EQ(styleFields(catalogue().vecControls), freshStyleFields(*m_pCtrl));
            }
            m_pCtrl->validateParameters(change.text, checks);
            ASSERT_EQ(checks.size(), 1u);
            EXPECT_EQ(checks[0].eVerdict, on ? change.on : change.off) << sensorPairVerdictName(checks[0].eVerdict);
            if (on) {
                EXPECT_EQ(styleFields(catalogue().vecControls), freshStyleFields(*m_pCtrl));
            }
        }
    }

    // Values: the factory slot, the current scheme and a switch, between two uses.
    ASSERT_EQ(SNS_SUCCESS, m_pCtrl->setParameter(34, 61, true));
    m_pCtrl->setKeyValToCache(m_pCtrl->getSysConfig().nSchemeSum, 34, 44, true);
    SensorCatalogue cat = catalogue();
    EXPECT_EQ(find(cat, 34)->stCurrent.nValue, 61);
    EXPECT_EQ(find(cat, 34)->nFactory, 44);
    ASSERT_TRUE(m_pCtrl->setParamScheme(1));
    cat = catalogue();
    EXPECT_EQ(cat.nCurScheme, 1);
    EXPECT_EQ(find(cat, 34)->stCurrent.nValue, find(cat, 34)->vecSchemes[1].nValue);
    EXPECT_EQ(find(cat, 34)->vecSchemes[0].nValue, 61);

    // Kept: with nothing changed, neither call trims the style again (each
    // trimming prints the style's shutter choice), while the style file does.
    const std::string trimmingLine = "dnaCmdList.cmd_list[";
    EXPECT_THAT(testsupport::printed([&] { m_pCtrl->getUIStyleFile(); }), testing::HasSubstr(trimmingLine));
    EXPECT_THAT(testsupport::printed([&] {
                    catalogue();
                    std::vector<SensorPairCheck> checks;
                    m_pCtrl->validateParameters("(34,40)(2528,1)", checks);
                }),
                testing::Not(testing::HasSubstr(trimmingLine)));
}

// getControlValues brings a catalogue's values up to date and leaves its
// description; a catalogue of other keys is refused and left as it was.
TEST_F(SampleCatalogueTest, ValuesOfAKeptCatalogueReadAgain) {
    SensorCatalogue cat = catalogue();
    ASSERT_EQ(SNS_SUCCESS, m_pCtrl->setParameter(34, 61, true));
    ASSERT_TRUE(m_pCtrl->setParamScheme(2));
    ASSERT_EQ(0, m_pCtrl->setSchemeParameters(3, "(34,17)"));
    cat.vecControls[0].strName = "kept";
    ASSERT_TRUE(m_pCtrl->getControlValues(cat));
    EXPECT_EQ(cat.vecControls[0].strName, "kept");
    EXPECT_EQ(cat.nCurScheme, 2);
    const SensorCatalogue fresh = catalogue();
    for (size_t i = 0; i < cat.vecControls.size(); ++i) {
        SCOPED_TRACE(cat.vecControls[i].nKey);
        EXPECT_EQ(cat.vecControls[i].nFactory, fresh.vecControls[i].nFactory);
        EXPECT_EQ(cat.vecControls[i].stCurrent.nValue, fresh.vecControls[i].stCurrent.nValue);
        ASSERT_EQ(cat.vecControls[i].vecSchemes.size(), 4u);
        for (size_t s = 0; s < 4; ++s)
            EXPECT_EQ(cat.vecControls[i].vecSchemes[s].nValue, fresh.vecControls[i].vecSchemes[s].nValue);
    }
    EXPECT_EQ(find(cat, 34)->vecSchemes[0].nValue, 61);
    EXPECT_EQ(find(cat, 34)->vecSchemes[3].nValue, 17);

    SensorCatalogue other = cat;
    other.vecControls[1].nKey = 12;
    EXPECT_FALSE(m_pCtrl->getControlValues(other));
    other.vecControls.pop_back();
    EXPECT_FALSE(m_pCtrl->getControlValues(other));
    m_pCtrl->uinit();
    EXPECT_FALSE(m_pCtrl->getControlValues(cat));
    EXPECT_EQ(cat.nCurScheme, 2);
}

// ---- Validation -------------------------------------------------------------

struct VerdictCase {
    const char* text;
    SensorPairVerdict verdict;
    // Independent of the verdict: (2497,27) is outside the menu and would also be corrected by the
    // ISP.
    bool corrects;
    // The value as given when the ISP would leave it alone, such as 999 for (34,999), and 0 for a
    // malformed text, which yields no value.
    s32 corrected;
};

TEST_F(SampleCatalogueTest, EachVerdictOfAPair) {
    const VerdictCase cases[] = {
        {"(34,60)", SNS_PAIR_ACCEPTED, false, 60},
        {"( 34, 60)", SNS_PAIR_ACCEPTED, false, 60},
        {"(34,0)", SNS_PAIR_ACCEPTED, false, 0},  // the slider's min and max themselves
        {"(34,100)", SNS_PAIR_ACCEPTED, false, 100},
        {"(34,999)", SNS_PAIR_OUTSIDE_RANGE, false, 999},
        {"(34,-1)", SNS_PAIR_OUTSIDE_RANGE, false, -1},
        {"(2512,2)", SNS_PAIR_OUTSIDE_RANGE, false, 2},  // a switch
        {"(2528,7)", SNS_PAIR_OUTSIDE_MENU, false, 7},   // a gamma the sensor lacks
        {"(2528,2)", SNS_PAIR_ACCEPTED, false, 2},
        {"(2497,27)", SNS_PAIR_OUTSIDE_MENU, true, 25},  // and the ISP would make it 25
        {"(49,100)", SNS_PAIR_OUTSIDE_MENU, true, 8},
        {"(12,1)", SNS_PAIR_UNKNOWN_KEY, false, 1},
        {"(-34,1)", SNS_PAIR_UNKNOWN_KEY, false, 1},
        {"garbage", SNS_PAIR_MALFORMED, false, 0},
        {"(34,60", SNS_PAIR_MALFORMED, false, 0},
        {"(34,a)", SNS_PAIR_MALFORMED, false, 0},
        {"(1,2,3)", SNS_PAIR_MALFORMED, false, 0},
        {"(34 ,60)", SNS_PAIR_MALFORMED, false, 0},
        {"(34,99999999999)", SNS_PAIR_MALFORMED, false, 0},
        {"()", SNS_PAIR_MALFORMED, false, 0},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<SensorPairCheck> checks;
        EXPECT_EQ(m_pCtrl->validateParameters(c.text, checks), c.verdict == SNS_PAIR_ACCEPTED);
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_EQ(checks[0].eVerdict, c.verdict) << sensorPairVerdictName(checks[0].eVerdict);
        EXPECT_EQ(checks[0].strText, c.text);
        EXPECT_EQ(checks[0].nOffset, 0u);
        EXPECT_EQ(checks[0].bIspCorrects, c.corrects);
        EXPECT_EQ(checks[0].nCorrected, c.corrected);
    }
}

TEST_F(SampleCatalogueTest, AValueTheIspCorrectsInsideTheStyleRange) {
    // The sensor now lists brightness, in steps of 10, and snaps to them.
    host::ispSetCommandList(0, {16, 49, 50, 96, 129, 144, 161, 768, 1537, 2321, 2368, 2384, 2497, 2528, 34});
    host::IspRange range;
    range.defaultValue = 50;
    range.items = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    host::ispSetRange(0, 34, range);
    // With this rule 47 becomes 50, which is 3 away, rather than 40, which is 7 away.
    host::ispSetCorrectRule(0, 34, host::CorrectRule::NearestItem);
    std::vector<SensorPairCheck> checks;
    // 47 lies within the style's 0 to 100, so the verdict is the correction and not the range. 40
    // is itself an item, stays unchanged and is accepted.
    EXPECT_FALSE(m_pCtrl->validateParameters("(34,47)", checks));
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].eVerdict, SNS_PAIR_CORRECTED);
    EXPECT_EQ(checks[0].nCorrected, 50);
    EXPECT_TRUE(m_pCtrl->validateParameters("(34,40)", checks));
}

TEST_F(SampleCatalogueTest, StretchesOfATextInOrderAndNothingApplied) {
    u32 before = 0;
    // A result of 0 or more means the value was read; without this check the comparison with after
    // could match two values that were never filled in.
    ASSERT_GE(m_pCtrl->getKeyValFromCache(0, 34, before), 0);
    std::vector<SensorPairCheck> checks;
    // Blanks, commas and line breaks between stretches are skipped but still count in the offsets:
    // the first pair takes 0 to 6, a blank is at 7, junk takes 8 to 11, a comma is at 12, the
    // second pair takes 13 to 20, and the line break at 21 puts the cut-off pair at 22. One
    // refused stretch makes the whole result false, yet the ones after it are still checked.
    EXPECT_FALSE(m_pCtrl->validateParameters("(34,60) junk,(2528,7)\n(2337", checks));
    ASSERT_EQ(checks.size(), 4u);
    const SensorPairVerdict verdicts[] = {SNS_PAIR_ACCEPTED, SNS_PAIR_MALFORMED, SNS_PAIR_OUTSIDE_MENU,
                                          SNS_PAIR_MALFORMED};
    const char* texts[] = {"(34,60)", "junk", "(2528,7)", "(2337"};
    const size_t offsets[] = {0, 8, 13, 22};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(checks[i].eVerdict, verdicts[i]) << i;
        EXPECT_EQ(checks[i].strText, texts[i]) << i;
        EXPECT_EQ(checks[i].nOffset, offsets[i]) << i;
    }
    EXPECT_EQ(checks[2].nKey, 2528u);
    EXPECT_EQ(checks[2].nValue, 7);
    // A text without stretches is valid because nothing in it fails. The four entries left from
    // the call above must be gone, so the function clears its output first.
    EXPECT_TRUE(m_pCtrl->validateParameters("", checks));
    EXPECT_TRUE(checks.empty());
    EXPECT_TRUE(m_pCtrl->validateParameters(" ,\n", checks));
    EXPECT_TRUE(checks.empty());

    // Nothing reached the ISP's values, the video module or the cache.
    EXPECT_TRUE(host::ispCalls(IA_CMD_OPT_SET).empty());
    EXPECT_TRUE(host::videoNotifications().empty());
    u32 after = 0;
    m_pCtrl->getKeyValFromCache(0, 34, after);
    EXPECT_EQ(after, before);

    // setParameters keeps its own results: what the check refuses is still applied as given.
    EXPECT_EQ(SNS_SUCCESS, m_pCtrl->setParameters(std::string("(34,999)(2528,7)garbage"), true));
    m_pCtrl->getKeyValFromCache(0, 34, after);
    EXPECT_EQ(after, 999u);
    m_pCtrl->getKeyValFromCache(0, 2528, after);
    EXPECT_EQ(after, 7u);
}

// Both take the controller mutex for their whole run: while one waits on the
// ISP, a write from another thread waits too.
TEST_F(SampleCatalogueTest, CatalogueAndValidationHoldTheControllerMutex) {
    using Reader = std::function<void(ISensorController&)>;
    const std::pair<const char*, Reader> readers[] = {
        {"getControls",
         [](ISensorController& c) {
             SensorCatalogue cat;
             c.getControls(cat);
         }},
        {"validateParameters",
         [](ISensorController& c) {
             std::vector<SensorPairCheck> checks;
             c.validateParameters("(34,1)", checks);
         }},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.first);
        host::ispHold(4112);
        std::thread read([&] { reader.second(*m_pCtrl); });
        ASSERT_TRUE(host::ispWaitUntilHeld(5000));
        std::atomic<bool> done(false);
        std::thread write([&] {
            m_pCtrl->setParameter(34, 33, true);
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done.load()) << "the write ran while the reader held the mutex";
        host::ispRelease();
        read.join();
        write.join();
        EXPECT_TRUE(done.load());
    }
}

// ---- A small device tree: a key the map lacks ----------------------------------

class SmallTreeCatalogueTest : public RunningControllerTest {
protected:
    void SetUp() override {
        RunningControllerTest::SetUp();
        testsupport::writeDeviceFile(
            "/hd1/moduleConfig/sensorConfig/style/Style.xml",
            "<style><tab key=\"scheme\"><item id=\"8000\" value=\"0\"/><item id=\"8001\" value=\"0\"/>"
            "<item id=\"8002\" value=\"0\"/><item id=\"8003\" value=\"24\"/><item id=\"8004\" value=\"0\"/></tab>"
            "<tab key=\"image\"><item id=\"12\" type=\"spin\" name=\"Twelve\" min=\"1\" max=\"9\" step=\"2\" "
            "value=\"3\"/><item id=\"34\" type=\"slider\" name=\"Brightness\" min=\"0\" max=\"100\" value=\"40\"/>"
            "<item id=\"2337\" type=\"slider\" name=\"Contrast\" min=\"5abc\" max=\"100\" value=\"50\"/>"
            "</tab></style>\n");
        testsupport::writeDeviceFile("/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity.xml",
                                     "<entry nosuchfield=\"1\"/>\n");
        testsupport::writeDeviceFile("/mnt/mtd/code/factory_setting/machineinfo.ini",
                                     "[machine]\ndeviceType=1\nhardwareModel=HostCam\nhardwareCode=HC1\n");
        testsupport::writeDeviceFile("/hd1/moduleConfig/moduleConfig.xml",
                                     "<moduleConfig><module id=\"5\" parameters=\"p\" detail=\"(max_scheme=2)\"/>"
                                     "</moduleConfig>\n");
        start();
    }
};

TEST_F(SmallTreeCatalogueTest, KeyAbsentFromTheMapComesWithItsStyleAndGoesToTheIsp) {
    SensorCatalogue cat = catalogue();
    ASSERT_EQ(cat.vecControls.size(), 8u);
    const SensorControl* twelve = find(cat, 12);
    ASSERT_NE(twelve, nullptr);
    EXPECT_EQ(twelve->strKeyName, "");
    EXPECT_EQ(twelve->strName, "Twelve");
    EXPECT_EQ(twelve->nMin, 1);
    EXPECT_EQ(twelve->nMax, 9);
    EXPECT_EQ(twelve->nStep, 2);
    EXPECT_EQ(twelve->nFactory, 3);
    EXPECT_EQ(twelve->eTarget, SNS_TARGET_ISP);
    EXPECT_EQ(find(cat, 34)->nStep, 0) << "no step given";

    // It is in the catalogue, so the check knows it: values on its step grid from the minimum.
    std::vector<SensorPairCheck> checks;
    EXPECT_TRUE(m_pCtrl->validateParameters("(12,5)(34,37)", checks));
    EXPECT_FALSE(m_pCtrl->validateParameters("(12,4)", checks));
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].eVerdict, SNS_PAIR_OUTSIDE_RANGE);
}

// A bound that is not a whole number gives no range: min="5abc" is not 5.
TEST_F(SmallTreeCatalogueTest, BoundThatIsNotANumberGivesNoRange) {
    const SensorCatalogue cat = catalogue();
    const SensorControl* contrast = find(cat, 2337);
    ASSERT_NE(contrast, nullptr);
    EXPECT_TRUE(contrast->bInStyle);
    EXPECT_FALSE(contrast->bHasRange);
    std::vector<SensorPairCheck> checks;
    EXPECT_TRUE(m_pCtrl->validateParameters("(2337,1)", checks)) << "no range to be outside of";
}

// A scheme file written for another factory list holds the keys in another
// order: each control shows the value stored under its own key.
TEST_F(SmallTreeCatalogueTest, ValuesComeFromTheSchemeByKey) {
    const KeyVal* factory = ISensorControllerTestAccess::factoryArray(*m_pCtrl);
    std::vector<KeyVal> records(factory, factory + m_pCtrl->getKeyValSum());
    ASSERT_EQ(records[5].key, 12u);
    ASSERT_EQ(records[6].key, 34u);
    records[5] = {34, 77};
    records[6] = {12, 5};
    m_pCtrl->uinit();
    testsupport::writeRecordsFile(testsupport::schemeFilePath(0), records);
    start();
    SensorCatalogue cat = catalogue();
    const SensorControl* twelve = find(cat, 12);
    const SensorControl* brightness = find(cat, 34);
    ASSERT_NE(twelve, nullptr);
    ASSERT_NE(brightness, nullptr);
    EXPECT_EQ(twelve->stCurrent.nValue, 5);
    EXPECT_EQ(brightness->stCurrent.nValue, 77);
    EXPECT_EQ(twelve->vecSchemes[0].nValue, 5);
    EXPECT_EQ(brightness->vecSchemes[0].nValue, 77);
    EXPECT_EQ(brightness->vecSchemes[1].nValue, 40) << "scheme 1 keeps the factory order";
}

// The factory slot (index nSchemeSum), which setParamScheme allows, shows its values as current.
TEST_F(SmallTreeCatalogueTest, FactorySlotAsCurrentScheme) {
    ASSERT_TRUE(m_pCtrl->setParamScheme(2));
    SensorCatalogue cat = catalogue();
    EXPECT_EQ(cat.nCurScheme, 2);
    const SensorControl* brightness = find(cat, 34);
    ASSERT_NE(brightness, nullptr);
    EXPECT_TRUE(brightness->stCurrent.bHeld);
    EXPECT_EQ(brightness->stCurrent.nValue, 40);
    EXPECT_EQ(brightness->vecSchemes.size(), 2u);
}

// ---- Pure parts ------------------------------------------------------------------

TEST(KeyTarget, WhereEachKindOfKeyGoes) {
    struct Case {
        u32 key;
        int camera;
        SensorTarget target;
    };
    const Case cases[] = {
        {34, 1, SNS_TARGET_ISP},
        {17, 1, SNS_TARGET_ISP},
        {145, 1, SNS_TARGET_ISP},
        {8201, 1, SNS_TARGET_ISP},
        {8201, 2, SNS_TARGET_VIDEO},
        {8217, 2, SNS_TARGET_VIDEO},
        {9000, 1, SNS_TARGET_VIDEO},
        {2368, 1, SNS_TARGET_ISP_AND_VIDEO},
        {2416, 2, SNS_TARGET_ISP_AND_VIDEO},
        {2432, 1, SNS_TARGET_ISP_AND_VIDEO},
        {8000, 1, SNS_TARGET_STORED},
        {8004, 1, SNS_TARGET_STORED},
        {11, 1, SNS_TARGET_STORED},
        {12, 1, SNS_TARGET_ISP},
    };
    for (const Case& c : cases) EXPECT_EQ(keyTarget(c.key, c.camera), c.target) << c.key << " camera " << c.camera;
    EXPECT_STREQ(sensorKeyName(9406), "KEY_PANO_OFFSETY_4");
    EXPECT_STREQ(sensorKeyName(8231), "IA_CMD_UI_SHUTTER_RESET");
    EXPECT_EQ(sensorKeyName(12), nullptr);
}

// Broken style content describes what it can and never more; run under the
// sanitizers by the test command.
TEST(DescribeFromStyle, BrokenStylesDescribeWhatTheyCan) {
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    deep += "<item id=\"34\" value=\"1\" name=\"Deep\"/>";
    struct Case {
        std::string style;
        bool inStyle;
        const char* name;
        bool range;
        std::vector<s32> menu;
    };
    const std::vector<Case> cases = {
        {"", false, "", false, {}},
        {"<", false, "", false, {}},
        {"\xff\xfe<\x01>", false, "", false, {}},
        {deep, false, "", false, {}},
        {"<item id=\"34\" value=\"1\" name=\"Root\"/>", true, "Root", false, {}},
        {"<s><item id=\"34\" value=\"1\" min=\"x\" max=\"5\"/></s>", true, "", false, {}},
        {"<s><item id=\"34\" value=\"1\" min=\"0\" max=\"99999999999\"/></s>", true, "", false, {}},
        {"<s><item id=\"34\" value=\"1\" min=\"\" max=\"5\"/></s>", true, "", false, {}},
        {"<s><item id=\"34\" value=\"1\" min=\"9\" max=\"2\" step=\"-3\"/></s>", true, "", true, {}},
        {"<s><item id=\"34\" value=\"1\"><option/><option index=\"x\" name=\"n\"/><option index=\"4\"/></item></s>",
         true,
         "",
         false,
         {0, 4}},
        {"<s><item id=\"34\" name=\"NoValue\"/></s>", false, "", false, {}},
        {"<s><item id=\"034\" value=\"1\" name=\"Cut\" min=\"0\" max=\"9\"/><item id=\"2", true, "Cut", true, {}},
        {"<s><item id=\"34\" value=\"1\" name=\"A\"/><item id=\"34\" value=\"2\" name=\"B\"/></s>",
         true,
         "A",
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style.substr(0, 80));
        std::vector<SensorControl> controls(1);
        controls[0].nKey = 34;
        describeFromStyle(c.style.c_str(), controls);
        EXPECT_EQ(controls[0].bInStyle, c.inStyle);
        EXPECT_EQ(controls[0].strName, c.name);
        EXPECT_EQ(controls[0].bHasRange, c.range);
        EXPECT_EQ(menuIndexes(controls[0]), c.menu);
        EXPECT_GE(controls[0].nStep, 0);
    }
    std::vector<SensorControl> none(1);
    describeFromStyle(nullptr, none);
    EXPECT_FALSE(none[0].bInStyle);
}

TEST(DescribeFromStyle, EachOccurrenceOfAKeyTakesItsOwnElement) {
    std::vector<SensorControl> controls(3);
    controls[0].nKey = 34;
    controls[1].nKey = 34;
    controls[2].nKey = 34;
    describeFromStyle("<s><item id=\"34\" value=\"1\" name=\"A\"/><item id=\"34\" value=\"2\" name=\"B\"/></s>",
                      controls);
    EXPECT_EQ(controls[0].strName, "A");
    EXPECT_EQ(controls[1].strName, "B");
    EXPECT_FALSE(controls[2].bInStyle);
}

// Stretches without a key, without a value or without the comma are malformed,
// and the codec that setParameters uses reads nothing from them either.
TEST_F(SampleCatalogueTest, PairsTheCodecSkipsAreMalformed) {
    for (const char* text : {"(34,)", "(,34)", "(34;60)", "(,)"}) {
        SCOPED_TRACE(text);
        std::vector<SensorPairCheck> checks;
        EXPECT_FALSE(m_pCtrl->validateParameters(text, checks));
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_EQ(checks[0].eVerdict, SNS_PAIR_MALFORMED);
        KeyVal read[2];
        u32 count = 7;
        keyval_str2st(text, read, &count, 2);
        EXPECT_EQ(count, 0u);
    }
}

// One refused pair refuses the whole text, wherever it stands.
TEST_F(SampleCatalogueTest, ARefusedPairRefusesTheText) {
    for (const char* text : {"(34,999)(34,60)", "(34,60)(34,999)", "(34,60)(34,)(2528,2)"}) {
        SCOPED_TRACE(text);
        std::vector<SensorPairCheck> checks;
        EXPECT_FALSE(m_pCtrl->validateParameters(text, checks));
        EXPECT_GE(checks.size(), 2u);
    }
    std::vector<SensorPairCheck> checks;
    EXPECT_TRUE(m_pCtrl->validateParameters("(34,60)(2528,2)", checks));
}

// The pairs a check accepts are read exactly so by setParameters.
TEST(SplitParameterText, WellFormedPairsReadAsTheCodecReadsThem) {
    const char* texts[] = {"(34,50)(2337,60)",
                           "(34,50),(2337,60)",
                           " (34,50) (2337,-60)\n",
                           "( 5, -7)x(1,2 )",
                           ")(1,2)",
                           "(1,2)(",
                           "(-1,0)",
                           "((34,1)"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::vector<KeyVal> pairs;
        std::string rebuilt;
        for (const ParamStretch& s : splitParameterText(text)) {
            EXPECT_EQ(std::string(text).compare(s.nOffset, s.strText.size(), s.strText), 0);
            if (!s.bPair) continue;
            KeyVal read[2];
            u32 count = 0;
            keyval_str2st(s.strText, read, &count, 2);
            ASSERT_EQ(count, 1u);
            EXPECT_EQ(read[0].key, s.nKey);
            EXPECT_EQ(read[0].value, s.nValue);
        }
    }
    std::vector<ParamStretch> stretches = splitParameterText("( 5, -7)x(1,2 )");
    ASSERT_EQ(stretches.size(), 3u);
    EXPECT_TRUE(stretches[0].bPair);
    EXPECT_EQ(stretches[1].strText, "x");
    EXPECT_FALSE(stretches[2].bPair) << "a blank after the value is not a whole pair";
}

}  // namespace
