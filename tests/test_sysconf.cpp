// System configuration: module configuration copy, scheme count, device type and style file
// choice, the merge; and the sample device tree end to end (merge, trimming, factory list).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <list>
#include <set>
#include <string>

#include "Console.h"
#include "DeviceFiles.h"
#include "ISensorController.h"
#include "KeyHandlers.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "SensorFile.h"
#include "StyleFixture.h"
#include "SysConfig.h"

using ::testing::HasSubstr;

using styletest::StyleTest;
using styletest::XmlView;
using testsupport::errorLog;
using testsupport::timesReported;

namespace {

const char* const kMachineInfo = testsupport::kMachineInfoFile;
const char kStyleDir[] = "/hd1/moduleConfig/sensorConfig/style/";
const char kDiversityDir[] = "/hd1/moduleConfig/sensorConfig/styleDiversity/";
// Both arrays list the same three variants in the same order. A device type that loads a given
// style also needs the diversity document with the matching suffix, so a variant added to one
// array needs its partner in the other.
const char* const kStyleNames[] = {"Style.xml", "Style_dome.xml", "Style_Thermal.xml"};
const char* const kDiversityNames[] = {"StyleDiversity.xml", "StyleDiversity_dome.xml", "StyleDiversity_Thermal.xml"};

// This has to match the text of the checked condition character for character, including the order
// of the types, because the tests search the console for it. Adjacent literals are joined, so each
// piece keeps the space at its break.
const char kDeviceTypeCheck[] =
    "DeviceType::IPCAMERA == p_stSysConf->nDeviceType || DeviceType::FACE_DETECT == p_stSysConf->nDeviceType || "
    "DeviceType::VEHICLE_DETECT == p_stSysConf->nDeviceType || DeviceType::AIMULTI_OBJECT_DETECT == "
    "p_stSysConf->nDeviceType || DeviceType::IPDOME == p_stSysConf->nDeviceType || DeviceType::LPR == "
    "p_stSysConf->nDeviceType || DeviceType::IPP == p_stSysConf->nDeviceType || DeviceType::HUMAN_TEMPERATURE == "
    "p_stSysConf->nDeviceType || DeviceType::THERMAL_DEVICE == p_stSysConf->nDeviceType || "
    "DeviceType::THERMAL_DOUBLE_SENSOR_DEVICE == p_stSysConf->nDeviceType || DeviceType::FISHEYE == "
    "p_stSysConf->nDeviceType || DeviceType::DOMECORE == p_stSysConf->nDeviceType || "
    "DeviceType::THERMAL_DOUBLE_SENSOR_DOME_DEVICE == p_stSysConf->nDeviceType || "
    "DeviceType::DOMECORE_THERMAL_DEVICE == p_stSysConf->nDeviceType";

// Hides the hardware model, which most tests do not care about. A test that needs another model
// calls the testsupport function by its qualified name.
void writeMachineInfo(int p_nDeviceType) { testsupport::writeMachineInfo(p_nDeviceType, "Hi3516AV200", ""); }

// Builds a configuration in memory, so tests can vary the detail text without a module file. The
// detail carries the settings these tests depend on, such as max_scheme and isInfrared; the
// defaults for parameters and id are arbitrary fillers.
ModuleConfigure module(const std::string& p_strDetail, const std::string& p_strParameters = "(p=1)", int p_nId = 3) {
    ModuleConfigure objModule;
    objModule.setModuleId(p_nId);
    objModule.setDetail(p_strDetail);
    objModule.setParameters(p_strParameters);
    return objModule;
}

// A record that releases what initSysConf built.
struct SysConf {
    // Zeroed pointers and a zero table count are a state uinitSysConf accepts, so the destructor
    // works even if the test ends before initSysConf has run.
    SysConf() { memset(&st, 0, sizeof(st)); }
    // In the table-driven tests the record is declared inside the loop, so the texts of one case
    // are released before the next case starts.
    ~SysConf() { uinitSysConf(&st); }
    SysConfig st;
};

class SysConfTest : public StyleTest {
protected:
    // Each style file names itself in its root; each diversity document deletes the tab "gone".
    void writeStyleFiles() {
        // The root attribute is what styleFile() reads back, so a test can tell which of the three
        // files was loaded even though their tabs are the same.
        for (const char* name : kStyleNames) {
            testsupport::writeDeviceFile(
                std::string(kStyleDir) + name,
                std::string("<style file=\"") + name + "\"><tab key=\"kept\"/><tab key=\"gone\"/></style>");
        }
        // The isInfrared attribute corresponds to "(isInfrared=1)" in the module detail. Tests
        // that pass this detail expect the Delete entry to apply, which leaves only the tab
        // "kept".
        for (const char* name : kDiversityNames) {
            testsupport::writeDeviceFile(std::string(kDiversityDir) + name,
                                         "<e isInfrared=\"1\"><Delete tab_key=\"gone\"/></e>");
        }
    }
    static std::string styleFile(const SysConfig& p_stConf) {
        XmlView view(p_stConf.szUIStyle != nullptr ? p_stConf.szUIStyle : "");
        return view.ok() && view.root()->Attribute("file") ? view.root()->Attribute("file") : "<none>";
    }
};

// The choice depends on both inputs. Type 13 gives the plain style on channel 1 and the thermal
// one on channel 2, and type 19 goes from dome to thermal in the same way. Type 18 stays plain and
// type 4 stays dome on both channels, so channel 2 alone does not select the thermal style.
TEST_F(SysConfTest, StyleFilesAreChosenByChannelAndDeviceType) {
    writeStyleFiles();
    struct Case {
        int channel;
        int deviceType;
        const char* file;
    } cases[] = {
        {2, 13, "Style_Thermal.xml"}, {1, 13, "Style.xml"},         {2, 14, "Style_Thermal.xml"},
        {2, 17, "Style_Thermal.xml"}, {2, 19, "Style_Thermal.xml"}, {1, 19, "Style_dome.xml"},
        {1, 1, "Style.xml"},          {2, 1, "Style.xml"},          {1, 8, "Style.xml"},
        {1, 9, "Style.xml"},          {1, 11, "Style.xml"},         {1, 15, "Style.xml"},
        {1, 16, "Style.xml"},         {1, 18, "Style.xml"},         {2, 18, "Style.xml"},
        {1, 4, "Style_dome.xml"},     {1, 20, "Style_dome.xml"},    {1, 104, "Style_dome.xml"},
        {2, 4, "Style_dome.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("channel " + std::to_string(c.channel) + " type " + std::to_string(c.deviceType));
        // Without this, messages from an earlier case would still be in the log printed when this
        // case fails.
        testsupport::clearErrorLog();
        // Must come before initSysConf, which takes the device type from the machine information
        // and not from its arguments.
        writeMachineInfo(c.deviceType);
        SysConf conf;
        EXPECT_EQ(initSysConf(c.channel, module("(isInfrared=1)"), &conf.st), SNS_SUCCESS);
        EXPECT_EQ(conf.st.nDeviceType, c.deviceType);
        EXPECT_EQ(styleFile(conf.st), c.file);
        // The matching diversity document was merged in.
        EXPECT_EQ(XmlView(conf.st.szUIStyle).tabs(), "kept");
        // Every type of the table is accepted: no device type check.
        EXPECT_FALSE(anyCheckReported()) << errorLog();
    }
}

TEST_F(SysConfTest, DeviceTypeNotAcceptedIsReportedAndUsesTheDomeStyle) {
    writeStyleFiles();
    // Type 7 is not among the accepted types. The failed check does not stop initSysConf: it goes
    // on and loads a style, which the next expectations rely on.
    writeMachineInfo(7);
    SysConf conf;
    initSysConf(1, module("(isInfrared=1)"), &conf.st);
    EXPECT_EQ(styleFile(conf.st), "Style_dome.xml");
    // The condition is longer than a log text: the console shows it whole.
    EXPECT_THAT(takeConsole(), HasSubstr(std::string(kDeviceTypeCheck) + "   ~~~Assertion failed.\n"));
    EXPECT_THAT(errorLog(), HasSubstr("machineinfo, devicetype(7) error, must be 1 or 4 or 8 or 9 or 13\n"));
}

// No machine information is written here, so two checks fail in a row: the parse itself, and then
// the device type check, because the type stays 0. Type 0 ends at the dome style just as the
// unaccepted type 7 does.
TEST_F(SysConfTest, MissingMachineInfoIsReportedAndUsesTheDomeStyle) {
    writeStyleFiles();
    SysConf conf;
    initSysConf(1, module(""), &conf.st);
    EXPECT_EQ(conf.st.nDeviceType, 0);
    EXPECT_EQ(styleFile(conf.st), "Style_dome.xml");
    EXPECT_EQ(timesReported("SystemInfoParser::parseMachineInfo(\"/mnt/mtd/code/factory_setting/machineinfo.ini\", "
                            "machineInfo)"),
              1);
    EXPECT_THAT(takeConsole(), HasSubstr(std::string(kDeviceTypeCheck) + "   ~~~Assertion failed.\n"));
}

TEST_F(SysConfTest, ModuleConfigurationIsCopiedAndTheTableLeftEmpty) {
    writeStyleFiles();
    writeMachineInfo(1);
    SysConf conf;
    // Every pointer in the record is now garbage. initSysConf must overwrite them without freeing
    // them first, and the destructor depends on this too: a pointer left at the fill pattern would
    // be passed to uinitSysConf.
    memset(&conf.st, 0x5A, sizeof(conf.st));  // whatever the record held is dropped
    ModuleConfigure objModule = module("(max_scheme=3)(isInfrared=1)", "(sensor=IMX385)", 42);
    initSysConf(1, objModule, &conf.st);
    const ModuleConfig& m = conf.st.moduleConfig;
    EXPECT_STREQ(m.szReserved1, "xxx");
    EXPECT_STREQ(m.szReserved2, "xxx");
    EXPECT_STREQ(m.szDetail, "(max_scheme=3)(isInfrared=1)");
    EXPECT_EQ(conf.st.nSchemeSum, 3u);
    // initSysConf leaves the UI file table empty. Count and pointer have to agree, since a count
    // above zero with a null table would send readers of the table through a null pointer.
    EXPECT_EQ(conf.st.nUIFileSum, 0u);
    EXPECT_EQ(conf.st.pstUIFile, nullptr);
    // Going back through the setters and comparing with the source object checks id, parameters
    // and detail together, so the copy must keep enough to rebuild the module.
    ModuleConfigure rebuilt;
    rebuilt.setModuleId(m.nModuleId);
    rebuilt.setParameters(m.szParameters);
    rebuilt.setDetail(m.szDetail);
    EXPECT_TRUE(rebuilt == objModule);
}

// Without max_scheme the count is 4. A value that is not a number gives 0 and passes the check.
// 255 is the largest accepted count; 256 is reported and falls back to 4. So is -1, although the
// check is only an upper bound: taken as u32 it is 4294967295.
TEST_F(SysConfTest, SchemeCountFromTheDetailText) {
    writeStyleFiles();
    writeMachineInfo(1);
    struct Case {
        const char* detail;
        u32 schemes;
        bool reported;
    } cases[] = {
        {"(isInfrared=1)", 4, false},     {"(max_scheme=2)", 2, false},  {"(max_scheme=x)", 0, false},
        {"(max_scheme=255)", 255, false}, {"(max_scheme=256)", 4, true}, {"(max_scheme=-1)", 4, true},
    };
    for (const Case& c : cases) {
        testsupport::clearErrorLog();
        SysConf conf;
        initSysConf(1, module(c.detail), &conf.st);
        EXPECT_EQ(conf.st.nSchemeSum, c.schemes) << c.detail;
        // An exact count is compared, so a check that fires twice for one bad value fails the test
        // as well.
        EXPECT_EQ(timesReported("p_stSysConf->nSchemeSum <= 255"), c.reported ? 1 : 0) << c.detail;
    }
}

TEST_F(SysConfTest, OverlongModuleTextsAreCutAndReported) {
    writeStyleFiles();
    writeMachineInfo(1);
    SysConf conf;
    // The setting stands at the front on purpose. The whole text has 14 + 600 = 614 characters and
    // only the first 511 survive, so max_scheme is still readable after the cut and the scheme
    // count is 2.
    std::string detail = "(max_scheme=2)" + std::string(600, 'd');
    initSysConf(1, module(detail, std::string(300, 'p')), &conf.st);
    // The cut leaves room for the terminating null: 511 characters of detail and 255 of
    // parameters. Each overlong text is reported once, and initialisation continues with the
    // shortened text.
    EXPECT_EQ(std::string(conf.st.moduleConfig.szDetail), detail.substr(0, 511));
    EXPECT_EQ(std::string(conf.st.moduleConfig.szParameters), std::string(255, 'p'));
    EXPECT_EQ(conf.st.nSchemeSum, 2u);
    EXPECT_EQ(timesReported("strlen(detail) < sizeof(szDetail)"), 1);
    EXPECT_EQ(timesReported("strlen(parameters) < sizeof(szParameters)"), 1);
}

TEST_F(SysConfTest, MissingStyleFilesAreReported) {
    writeMachineInfo(1);
    {
        // The inner block releases this record before the second half of the test sets up its own.
        SysConf conf;
        initSysConf(1, module("(isInfrared=1)"), &conf.st);
        // A missing style file leaves an allocated empty text and not a null pointer.
        ASSERT_NE(conf.st.szUIStyle, nullptr);
        EXPECT_STREQ(conf.st.szUIStyle, "");
    }
    // The expected text is the source form of the checked expression, so renaming a variable
    // inside initSysConf changes the message and breaks this expectation.
    EXPECT_EQ(timesReported("loadFromFile(strStyleFileName.c_str(), p_stSysConf->szUIStyle, "
                            "getFileLen(strStyleFileName.c_str())) > 0"),
              1);
    EXPECT_EQ(timesReported("loadFromFile(strStyleDivFileName.c_str(), ui_styleDiversity, "
                            "getFileLen(strStyleDivFileName.c_str())) > 0"),
              1);
    EXPECT_THAT(errorLog(), HasSubstr("file_name(/hd1/moduleConfig/sensorConfig/style/Style.xml)"));

    // A style without its diversity document is still merged (unchanged).
    writeStyleFiles();
    // Drops the reports of the first half; the count of 0 at the end would otherwise include them.
    testsupport::clearErrorLog();
    // Device type 1 on channel 1 uses the plain variant, so removing this one document is enough.
    // With no Delete entry to apply, the tab "gone" stays in the style.
    std::filesystem::remove(testsupport::hostPath(std::string(kDiversityDir) + "StyleDiversity.xml"));
    SysConf conf;
    initSysConf(1, module("(isInfrared=1)"), &conf.st);
    EXPECT_EQ(XmlView(conf.st.szUIStyle).tabs(), "kept,gone");
    EXPECT_EQ(timesReported("loadFromFile(strStyleFileName.c_str(), p_stSysConf->szUIStyle, "
                            "getFileLen(strStyleFileName.c_str())) > 0"),
              0);
}

TEST_F(SysConfTest, ReleaseFreesTheTextsAndClearsThePointers) {
    SysConfig st;
    memset(&st, 0, sizeof(st));
    uinitSysConf(&st);  // nothing to release
    EXPECT_EQ(st.szUIStyle, nullptr);

    st.szUIStyle = styletest::heapText("<style/>");
    st.nUIFileSum = 2;
    // calloc leaves pstUIFile[1].szCommonFile null, so the release also meets a record that holds
    // only one of its two texts.
    st.pstUIFile = static_cast<UIFileInfo*>(calloc(2, sizeof(UIFileInfo)));
    st.pstUIFile[0].szCommonFile = styletest::heapText("common");
    st.pstUIFile[0].szLanguageFile = styletest::heapText("language");
    st.pstUIFile[1].szLanguageFile = styletest::heapText("language 2");
    snprintf(st.moduleConfig.szDetail, sizeof(st.moduleConfig.szDetail), "(max_scheme=2)");
    st.nSchemeSum = 2;
    uinitSysConf(&st);  // the sanitizer build shows a leak or a double release
    EXPECT_EQ(st.szUIStyle, nullptr);
    EXPECT_EQ(st.pstUIFile, nullptr);
    EXPECT_EQ(st.nUIFileSum, 0u);
    // Release resets only the pointers and the table count. The module texts and the scheme count
    // lie in the record itself and stay readable afterwards.
    EXPECT_STREQ(st.moduleConfig.szDetail, "(max_scheme=2)");
    EXPECT_EQ(st.nSchemeSum, 2u);
    // Repeating the call works because the first release set the pointers to null and the count to
    // 0; freeing without clearing them would release the same memory twice.
    uinitSysConf(&st);  // a second release finds nothing
}

// ---- The sample device tree -------------------------------------------------------------------

std::string sampleDevice() {
    // Goes up twice from this source file, out of the tests directory, and then down to
    // examples/device. If the compiler was given a relative path, the result is relative too and
    // depends on the working directory.
    return std::filesystem::path(__FILE__).parent_path().parent_path().string() + "/examples/device";
}

class SampleDeviceTest : public StyleTest {
protected:
    // The base set-up runs first because the sample is copied into m_strRoot. overwrite_existing
    // lets the sample replace files already there; without it the copy would throw on the first
    // one. The sensor model is loaded last, since it is part of the copied tree.
    void SetUp() override {
        StyleTest::SetUp();
        std::filesystem::copy(
            sampleDevice(), m_strRoot,
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(host::loadSensorModel("/sensor_model.xml"));
        m_bBeaway = g_bShoWBeawayFalg.load();
    }
    // The flag is a global that outlives the fixture, so it is put back to keep one test from
    // changing the result of the next.
    void TearDown() override {
        setshowBeawayFalg(m_bBeaway);
        StyleTest::TearDown();
    }
    // The module configuration of the sample's hardware, as start-up reads it.
    ModuleConfigure sampleModule(const std::string& p_strHardwareModel) {
        std::list<ModuleConfigure> modules;
        EXPECT_TRUE(
            ModuleConfigureParser::parse("/hd1/moduleConfig/moduleConfig.xml", p_strHardwareModel, "", modules));
        EXPECT_FALSE(modules.empty());
        // Calling front() on an empty list is undefined, so a failed lookup returns a default
        // module. The expectation above has already recorded the failure.
        return modules.empty() ? ModuleConfigure() : modules.front();
    }
    // The initial value matters when the sensor model fails to load: SetUp then returns before
    // saving the flag, but TearDown still runs and restores this value.
    bool m_bBeaway = true;
};

TEST_F(SampleDeviceTest, CameraStyleIsMergedTrimmedAndGivesTheFactoryList) {
    MachineInfo info;
    ASSERT_TRUE(SystemInfoParser::parseMachineInfo(kMachineInfo, info));
    ASSERT_EQ(info.getDeviceType(), 1);
    SysConf conf;
    initSysConf(1, sampleModule(info.getHardwareModel()), &conf.st);
    EXPECT_EQ(conf.st.nSchemeSum, 4u);

    // Merge: the model's help tab after exposure; no stitching or thermal page.
    EXPECT_EQ(XmlView(conf.st.szUIStyle).tabs(), "scheme,image,exposure,lowlight,wb,daynight,light,nr,wdr,lens,offset");

    // Trimming to the sample sensor.
    setshowBeawayFalg(false);
    std::string trimmed;
    EXPECT_EQ(getDnaStyle(1, conf.st.szUIStyle, trimmed, false), SNS_SUCCESS);
    XmlView view(trimmed);
    ASSERT_TRUE(view.ok());
    EXPECT_EQ(view.options(49), "1,2,3,4,5,6,7,8");  // style value 3 is offered: kept
    EXPECT_EQ(view.value(49), "3");
    EXPECT_EQ(view.value(50), "4");  // style value 100: the sensor's default
    EXPECT_EQ(view.value(1537), "2");
    EXPECT_EQ(view.options(1537), "1,2,3,4");
    EXPECT_EQ(view.options(2497), "25,30");
    EXPECT_EQ(view.value(2321), "60");
    EXPECT_EQ(view.options(2528), "0,1,2");
    EXPECT_EQ(view.value(2528), "2");
    EXPECT_EQ(view.options(34), "");  // not listed by the sensor: as the style has it
    EXPECT_EQ(view.value(34), "50");
    EXPECT_EQ(view.byId(10).size(), 1u);
    EXPECT_EQ(view.byId(11).size(), 1u);

    // Factory list: every setting of the trimmed style, scheme keys first, no key twice.
    setshowBeawayFalg(true);
    KeyVal list[ISensorController::kFactoryCapacity];
    u32 count = 0;
    EXPECT_EQ(getFctData(1, conf.st.szUIStyle, list, &count, true), SNS_SUCCESS);
    ASSERT_GE(count, 5u);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(list[i].key, 8000 + i);
    std::set<u32> keys;
    for (u32 i = 0; i < count; ++i) keys.insert(list[i].key);
    EXPECT_EQ(keys.size(), count);
    EXPECT_EQ(count, testsupport::kKeyCmdMapRows - 30u - 9u - 2u);  // no stitching, no thermal, no ids 10 and 11
    EXPECT_EQ(keys.count(10), 0u);
    EXPECT_EQ(keys.count(11), 0u);
    EXPECT_EQ(keys.count(9000), 0u);
    EXPECT_EQ(keys.count(1536), 1u);
    auto valueOf = [&](u32 key) {
        for (u32 i = 0; i < count; ++i)
            if (list[i].key == key) return list[i].value;
        return -12345;
    };
    EXPECT_EQ(valueOf(49), 3);
    EXPECT_EQ(valueOf(50), 4);
    EXPECT_EQ(valueOf(2321), 60);
    EXPECT_EQ(valueOf(8003), 18);
    EXPECT_FALSE(anyCheckReported()) << errorLog();
}

TEST_F(SampleDeviceTest, EveryStyleOfTheTreeMergesAndTrimsCleanly) {
    struct Case {
        int channel;
        int deviceType;
        const char* hardwareModel;
        const char* tabs;
    } cases[] = {
        {1, 1, "Hi3516AV200", "scheme,image,exposure,lowlight,wb,daynight,light,nr,wdr,lens,offset"},
        {1, 4, "Hi3516AV200", "scheme,image,lens,exposure,wb,daynight,light,nr,wdr,offset"},
        {2, 13, "Hi3516AV200Thermal", "scheme,thermal,image,nr,exposure,daynight,wdr,offset"},
    };
    for (const Case& c : cases) {
        // Called by its qualified name because the local helper always writes Hi3516AV200, while
        // the third case needs the thermal model. The same model string selects the module
        // configuration, so the two must agree.
        testsupport::writeMachineInfo(c.deviceType, c.hardwareModel, "");
        SysConf conf;
        initSysConf(c.channel, sampleModule(c.hardwareModel), &conf.st);
        EXPECT_EQ(XmlView(conf.st.szUIStyle).tabs(), c.tabs) << c.deviceType;
        KeyVal list[ISensorController::kFactoryCapacity];
        u32 count = 0;
        getFctData(c.channel, conf.st.szUIStyle, list, &count, false);
        ASSERT_GE(count, 5u);
        for (u32 i = 0; i < 5; ++i) EXPECT_EQ(list[i].key, 8000 + i) << c.deviceType;
        std::set<u32> keys;
        for (u32 i = 0; i < count; ++i) keys.insert(list[i].key);
        EXPECT_EQ(keys.size(), count) << c.deviceType;
    }
    // The log is not cleared between cases, so this one check after the loop covers all three of
    // them.
    EXPECT_FALSE(anyCheckReported()) << errorLog();
}

TEST_F(SampleDeviceTest, ThermalChannelTrimsWithTheThermalSensor) {
    // Only the device type matters here: the thermal module is picked by the model name passed to
    // sampleModule, not by the one in the machine information.
    writeMachineInfo(13);
    SysConf conf;
    initSysConf(2, sampleModule("Hi3516AV200Thermal"), &conf.st);
    EXPECT_EQ(conf.st.nSchemeSum, 2u);
    std::string trimmed;
    getDnaStyle(2, conf.st.szUIStyle, trimmed, false);
    XmlView view(trimmed);
    EXPECT_EQ(view.options(8000), "0,1");  // two schemes: no day/night scheme choice
    EXPECT_EQ(view.options(8208), "0,1,2");
    EXPECT_EQ(view.value(8208), "2");
    EXPECT_EQ(view.value(8204), "1");
    EXPECT_EQ(view.byId(160).size(), 0u);  // no lamps on the thermal channel
    // Camera channels count from 1 and ISP channels from 0, so camera channel 2 must reach the
    // sensor as channel 1. A call on channel 0 would mean the ranges came from the wrong sensor.
    for (const host::TraceEvent& e : host::ispCalls()) EXPECT_EQ(e.channel, 1);
}

}  // namespace
