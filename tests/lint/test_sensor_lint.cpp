// sensor-lint: the sample tree passes; a small broken tree per rule fails
// exactly that rule; faults of one file do not hide each other; scheme files
// made by init pass and their corruptions fail; the program's text, JSON,
// single-file mode and exit status.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "Console.h"
#include "DeviceRoot.h"
#include "DeviceTree.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "Lint.h"
#include "LintReport.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "TreeFiles.h"
#include "VideoStreamModule.h"
#include "XmlFile.h"

using ::testing::AnyOf;
using ::testing::HasSubstr;

namespace fs = std::filesystem;
using sensorlint::Finding;
using sensorlint::Report;
using sensorlint::RuleResult;

namespace {

const char* const kSample = SENSOR_SAMPLE_DEVICE;
const char* const kStyle = "hd1/moduleConfig/sensorConfig/style/Style.xml";
const char* const kDiversity = "hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity.xml";
const char* const kModuleConfig = "hd1/moduleConfig/moduleConfig.xml";
const char* const kMachineInfo = "mnt/mtd/code/factory_setting/machineinfo.ini";
const char* const kModel = "sensor_model.xml";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::set<std::string> rulesWith(const Report& report, const char* status) {
    std::set<std::string> names;
    for (const RuleResult& r : report.rules())
        if (std::string(r.status()) == status) names.insert(r.name);
    return names;
}

std::string describe(const Report& report) { return sensorlint::formatText(report); }

// A copy of the sample tree, a device root of its own, and TMPDIR inside the
// test's temporary directory (the checker's working copies go there).
class SensorLintTest : public testsupport::DeviceRootTest {
public:
    void SetUp() override {
        DeviceRootTest::SetUp();
        setenv("TMPDIR", testsupport::processTempDir().c_str(), 1);
        m_strTree = m_strRoot + "-tree";
        fs::remove_all(m_strTree);
        fs::copy(kSample, m_strTree, fs::copy_options::recursive);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_strTree, ec);
        DeviceRootTest::TearDown();
    }

    std::string path(const std::string& rel) const { return m_strTree + "/" + rel; }
    // A directory outside the tree.
    const std::string& root() const { return m_strRoot; }

    // Replaces the first occurrence of a text in a file of the tree; the text must be there.
    void replace(const std::string& rel, const std::string& from, const std::string& to) {
        std::string text = readFile(path(rel));
        ASSERT_THAT(text, HasSubstr(from)) << rel;
        text.replace(text.find(from), from.size(), to);
        writeFile(path(rel), text);
    }

    Report lint(const sensorlint::LintInput& input) {
        Report report;
        std::string error;
        EXPECT_TRUE(sensorlint::lintTree(input, report, error)) << error;
        EXPECT_EQ(host::deviceRoot(), m_strRoot) << "the device root is set back";
        return report;
    }
    Report lintTree() { return lint({m_strTree, {}}); }

    // Scheme files and the version file, as init writes them on a first start of the tree.
    void startOnce() {
        host::setDeviceRoot(m_strTree);
        ASSERT_TRUE(host::loadSensorModel(path(kModel)));
        {
            MachineInfo info;
            std::list<ModuleConfigure> modules;
            devicetree::machineModules(info, modules);
            ASSERT_FALSE(modules.empty());
            VideoStreamModule video;
            ISensorController controller;
            controller.setChannelID(1);
            controller.setVideoStreamModule(&video);
            testsupport::StdoutCapture console;  // the library's own lines
            console.start();
            controller.init(modules.front());
            controller.uinit();
            console.stop();
        }
        host::resetSimulation();
        host::setDeviceRoot(m_strRoot);
        ASSERT_TRUE(fs::exists(path("mnt/mtd/code/config_file/sensor3.cfg")));
    }

    // Sets the value of record i of a scheme file.
    void setRecordValue(const std::string& rel, size_t record, int32_t value) {
        std::string bytes = readFile(path(rel));
        ASSERT_LE(record * 8 + 8, bytes.size());
        for (int b = 0; b < 4; ++b)
            bytes[record * 8 + 4 + b] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * b)) & 0xFF);
        writeFile(path(rel), bytes);
    }
    void setWindow(const std::string& rel, int startHour, int startMinute, int endHour, int endMinute) {
        setRecordValue(rel, 1, startHour);
        setRecordValue(rel, 2, startMinute);
        setRecordValue(rel, 3, endHour);
        setRecordValue(rel, 4, endMinute);
    }

    std::string m_strTree;
};

TEST_F(SensorLintTest, SampleTreePassesEveryRuleInTableOrder) {
    Report report = lintTree();
    EXPECT_FALSE(report.failed()) << describe(report);
    EXPECT_EQ(0u, report.warnings()) << describe(report);
    ASSERT_EQ(sensorlint::ruleTable().size(), report.rules().size());
    for (size_t i = 0; i < report.rules().size(); ++i)
        EXPECT_EQ(sensorlint::ruleTable()[i].name, report.rules()[i].name);
    EXPECT_TRUE(fs::exists(path(kStyle))) << "the tree itself is left as it was";
    EXPECT_EQ(readFile(std::string(kSample) + "/" + kStyle), readFile(path(kStyle)));
}

// One broken tree per rule (and the cases the checker exists for): each fails
// exactly the rules named, with a finding in the file named, whose reason
// holds the text given.
struct BrokenTree {
    const char* name;
    std::function<void(SensorLintTest&)> edit;
    std::set<std::string> failing;
    const char* file;    // a finding of the first failing rule is in this file (suffix)
    const char* reason;  // ... and its reason holds this text
    int line;            // ... at this line (0: not checked)
};

class BrokenTreeTest : public SensorLintTest, public ::testing::WithParamInterface<size_t> {};

std::string bigDetail() {
    return "(max_scheme=4)(isInfrared=1)(model=BX330)(panorama=0)(thermal=0)(pad=" + std::string(480, 'x') + ")";
}

const std::vector<BrokenTree>& brokenTrees() {
    static const std::vector<BrokenTree> cases = {
        {"StyleMissing",
         [](SensorLintTest& t) { fs::remove(t.path(kDiversity)); },
         {"tree-files"},
         "StyleDiversity.xml",
         "missing",
         0},
        {"StyleCutAtATab",
         [](SensorLintTest& t) { t.replace(kStyle, "</tab>", "</tabx>"); },
         {"xml-well-formed"},
         "Style.xml",
         "Error reading end tag",
         14},
        {"StyleWithAZeroByte",
         [](SensorLintTest& t) {
             t.replace(kStyle, "<tab key=\"image\"", std::string("\0", 1) + "<tab key=\"image\"");
         },
         {"xml-well-formed"},
         "Style.xml",
         "zero byte",
         15},
        {"StyleEmpty",
         [](SensorLintTest& t) { writeFile(t.path(kStyle), ""); },
         {"xml-well-formed"},
         "Style.xml",
         "",
         0},
        {"ModuleConfigNestedTooDeep",
         [](SensorLintTest& t) {
             std::string deep;
             for (int i = 0; i < 100000; ++i) deep += "<a>";
             writeFile(t.path(kModuleConfig), deep);
         },
         {"xml-well-formed"},
         "moduleConfig.xml",
         "nested deeper than 128",
         0},
        // TinyXML checks each attribute against all before it: thousands take minutes.
        {"ItemWithTooManyAttributes",
         [](SensorLintTest& t) {
             std::string many;
             for (int i = 0; i < 1000; ++i) many += " a" + std::to_string(i) + "=\"1\"";
             t.replace(kStyle, "<item id=\"2353\"", "<item" + many + " id=\"2353\"");
         },
         {"xml-well-formed"},
         "Style.xml",
         "an element with more than 64 attributes",
         18},
        {"UnknownDeviceType",
         [](SensorLintTest& t) { t.replace(kMachineInfo, "deviceType=1", "deviceType=7"); },
         {"machine-device-type"},
         "machineinfo.ini",
         "device type 7",
         3},
        {"MachineInfoGarbage",
         [](SensorLintTest& t) { writeFile(t.path(kMachineInfo), std::string("\x01\xff\0[x", 5)); },
         {"machine-device-type", "module-for-hardware"},
         "machineinfo.ini",
         "no deviceType",
         0},
        {"NoModuleForTheHardware",
         [](SensorLintTest& t) {
             t.replace(kModuleConfig, "hardwareModel=\"Hi3516AV200\"", "hardwareModel=\"Hi3519\"");
         },
         {"module-for-hardware"},
         "moduleConfig.xml",
         "no module for hardwareModel 'Hi3516AV200'",
         3},
        {"MaxSchemeNotANumber",
         [](SensorLintTest& t) { t.replace(kModuleConfig, "max_scheme=4", "max_scheme=x"); },
         {"module-max-scheme"},
         "moduleConfig.xml",
         "max_scheme=x gives 0 user schemes",
         4},
        {"DetailTooLong",
         [](SensorLintTest& t) {
             t.replace(kModuleConfig, "(max_scheme=4)(isInfrared=1)(model=BX330)(panorama=0)(thermal=0)", bigDetail());
         },
         {"module-text-sizes"},
         "moduleConfig.xml",
         "detail text of 550 bytes; the record holds 511",
         4},
        {"TabWithoutKey",
         [](SensorLintTest& t) { t.replace(kStyle, "<tab key=\"wb\" name", "<tab name"); },
         {"style-shape"},
         "Style.xml",
         "has no key",
         115},
        {"OptionWithoutIndex",
         [](SensorLintTest& t) {
             t.replace(kStyle, "<option index=\"4\" name=\"Gamma2.4\"/>", "<option name=\"Gamma2.4\"/>");
         },
         {"style-shape"},
         "Style.xml",
         "the trimming of command 2528 stops at it",
         25},
        {"UnknownControlType",
         [](SensorLintTest& t) {
             t.replace(kStyle, "type=\"switch\" name=\"Freeze\"", "type=\"toggle\" name=\"Freeze\"");
         },
         {"item-type"},
         "Style.xml",
         "type 'toggle' of setting 2512 (KEY_FREEZE)",
         39},
        {"IdNotInTheKeyMap",
         [](SensorLintTest& t) { t.replace(kStyle, "id=\"2512\"", "id=\"2513\""); },
         {"item-ids-known"},
         "Style.xml",
         "id 2513 is not a key",
         39},
        {"DuplicateId",
         [](SensorLintTest& t) { t.replace(kStyle, "id=\"2353\"", "id=\"34\""); },
         {"item-ids-unique"},
         "Style.xml",
         "id 34 (KEY_BRIGHTNESS) twice",
         18},
        {"ComboValueNotAnIndex",
         [](SensorLintTest& t) { t.replace(kStyle, "name=\"Gamma\" value=\"1\"", "name=\"Gamma\" value=\"7\""); },
         {"combo-options"},
         "Style.xml",
         "value 7 of combo 2528 (KEY_GAMMA) is not one of its option indexes (0..4)",
         20},
        {"ComboWithoutOptions",
         [](SensorLintTest& t) {
             t.replace(kStyle,
                       "name=\"Scene\" value=\"1\">\n            <option index=\"0\" name=\"Indoor\"/>\n            "
                       "<option index=\"1\" name=\"Outdoor\"/>\n        </item>",
                       "name=\"Scene\" value=\"1\"/>");
         },
         {"combo-options"},
         "Style.xml",
         "combo 176 (KEY_IN_OUT_SIDE) has no options",
         50},
        {"SliderMinAboveMax",
         [](SensorLintTest& t) {
             t.replace(kStyle, "name=\"MaxGain\" min=\"0\" max=\"100\"", "name=\"MaxGain\" min=\"200\" max=\"100\"");
         },
         {"slider-range"},
         "Style.xml",
         "min 200 of slider 65 (KEY_MAX_GAIN) is above its max 100",
         91},
        {"SpinStepZero",
         [](SensorLintTest& t) {
             t.replace(kStyle, "name=\"SwitchDelay\" min=\"1\" max=\"60\" step=\"1\"",
                       "name=\"SwitchDelay\" min=\"1\" max=\"60\" step=\"0\"");
         },
         {"slider-range"},
         "Style.xml",
         "step 0 of spin 147 (KEY_DELAY) is not above 0",
         141},
        {"ScheduleOutOfPlace",
         [](SensorLintTest& t) {
             t.replace(kStyle,
                       "        <item id=\"8001\" type=\"spin\" name=\"SchemeStartHour\" min=\"0\" max=\"23\" "
                       "step=\"1\" value=\"6\"/>\n",
                       "");
             t.replace(kStyle, "    <tab key=\"image\" name=\"Image\">\n",
                       "    <tab key=\"image\" name=\"Image\">\n        <item id=\"8001\" type=\"spin\" "
                       "name=\"SchemeStartHour\" min=\"0\" max=\"23\" step=\"1\" value=\"6\"/>\n");
         },
         {"factory-list"},
         "Style.xml",
         "position 1 of the factory list holds 8002 (KEY_SCHEME_START_MIN)",
         10},
        {"StyleLongerThanTheFactoryBuffer",
         [](SensorLintTest& t) {
             std::string text = readFile(t.path(kStyle));
             size_t from = text.find("    <tab key=\"panorama\"");
             size_t to = text.find("</style>");
             std::string copy = text.substr(from, to - from);
             copy.replace(copy.find("key=\"panorama\""), 14, "key=\"panorama2\"");
             text.insert(to, copy);
             writeFile(t.path(kStyle), text);
         },
         {"factory-list", "item-ids-unique"},
         "Style.xml",
         "168 entries, the factory buffer holds 150",
         0},
        {"OperationOnNoTab",
         [](SensorLintTest& t) { t.replace(kDiversity, "<Delete tab_key=\"lens\"/>", "<Delete tab_key=\"lense\"/>"); },
         {"diversity-operations"},
         "StyleDiversity.xml",
         "tab_key 'lense' names no tab",
         35},
        {"OperationNameInLowerCase",
         [](SensorLintTest& t) { t.replace(kDiversity, "<Delete tab_key=\"lens\"/>", "<delete tab_key=\"lens\"/>"); },
         {"diversity-operations"},
         "StyleDiversity.xml",
         "<delete> is not Modify, AddAfter or Delete",
         35},
        {"AddAfterWithoutTab",
         [](SensorLintTest& t) {
             t.replace(kDiversity,
                       "<AddAfter tab_key=\"exposure\">\n        <tab key=\"lowlight\" name=\"LowLight\">\n            "
                       "<label name=\"StarlightHint\" text=\"LowLightTips\"/>\n        </tab>\n    </AddAfter>",
                       "<AddAfter tab_key=\"exposure\"/>");
         },
         {"diversity-operations"},
         "StyleDiversity.xml",
         "AddAfter carries no tab to put in",
         39},
        {"ConditionOnNoField",
         [](SensorLintTest& t) { t.replace(kDiversity, "<diversity panorama=\"0\">", "<diversity panoramic=\"0\">"); },
         {"diversity-conditions"},
         "StyleDiversity.xml",
         "condition panoramic",
         46},
        // Valid in the diversity document alone, but the merged page holds id 34 twice.
        {"EntryBreaksTheMergedPage",
         [](SensorLintTest& t) {
             t.replace(kDiversity, "<label name=\"StarlightHint\" text=\"LowLightTips\"/>",
                       "<item id=\"34\" type=\"slider\" name=\"NightBrightness\" min=\"0\" max=\"100\" step=\"1\" "
                       "value=\"50\"/>");
         },
         {"item-ids-unique"},
         "StyleDiversity.xml",
         "module 3, camera 1, after entry <diversity model=\"BX330,BL330\">: id 34 (KEY_BRIGHTNESS) twice",
         38},
        // The same page through a Modify that moves the schedule out of its positions.
        {"EntryMovesTheSchedule",
         [](SensorLintTest& t) {
             t.replace(kModuleConfig, "max_scheme=4", "max_scheme=1");
             t.replace(kDiversity,
                       "            <item id=\"8001\" type=\"spin\" name=\"SchemeStartHour\" min=\"0\" max=\"23\" "
                       "step=\"1\" value=\"6\"/>\n"
                       "            <item id=\"8002\" type=\"spin\" name=\"SchemeStartMinute\" min=\"0\" max=\"59\" "
                       "step=\"1\" value=\"0\"/>\n",
                       "            <item id=\"8002\" type=\"spin\" name=\"SchemeStartMinute\" min=\"0\" max=\"59\" "
                       "step=\"1\" value=\"0\"/>\n"
                       "            <item id=\"8001\" type=\"spin\" name=\"SchemeStartHour\" min=\"0\" max=\"23\" "
                       "step=\"1\" value=\"6\"/>\n");
         },
         {"factory-list"},
         "StyleDiversity.xml",
         "module 3, camera 1, after entry <diversity max_scheme=\"1\">: position 1 of the factory list holds 8002",
         4},
        {"ModelDefaultNotAnItem",
         [](SensorLintTest& t) {
             t.replace(kModel, "<range cmd=\"16\" kind=\"0\" default=\"0\"",
                       "<range cmd=\"16\" kind=\"0\" default=\"9\"");
         },
         {"model-ranges"},
         "sensor_model.xml",
         "command 16: default 9 is not among its items (0..3)",
         8},
        {"ModelUnknownElement",
         [](SensorLintTest& t) { t.replace(kModel, "<dnstate v=\"0\"/>", "<daynight v=\"0\"/>"); },
         {"model-ranges"},
         "sensor_model.xml",
         "refuses the model: unknown element <daynight>",
         23},
        {"ModelListedCommandWithoutRange",
         [](SensorLintTest& t) {
             t.replace(kModel, "<range cmd=\"129\" kind=\"0\" default=\"0\" items=\"0 1 2\"/>", "");
         },
         {"model-ranges"},
         "sensor_model.xml",
         "command 129 is listed without a range",
         7},
        {"ModelItemTheStyleLacks",
         [](SensorLintTest& t) {
             t.replace(kModel, "<range cmd=\"768\" kind=\"0\" default=\"0\" items=\"0 1 2 3\"/>",
                       "<range cmd=\"768\" kind=\"0\" default=\"0\" items=\"0 1 2 3 7\"/>");
         },
         {"model-items-offered"},
         "sensor_model.xml",
         "module 3, camera 1: items 7 of command 768",
         15},
        // The same gap made on the style's side: reported at the style's element too, by its control.
        {"OptionDeletedFromTheStyle",
         [](SensorLintTest& t) { t.replace(kStyle, "            <option index=\"2\" name=\"Indoor\"/>\n", ""); },
         {"model-items-offered"},
         "Style.xml",
         "module 3, camera 1: combo 768 (KEY_WB_MODE) 'WhiteBalanceMode' has no option for items 2 that the sensor "
         "lists for command 768 (",
         116},
        {"ModelItemsNoneOffered",
         [](SensorLintTest& t) {
             t.replace(kModel, "<range cmd=\"161\" kind=\"0\" default=\"0\" items=\"0 1\"/>",
                       "<range cmd=\"161\" kind=\"0\" default=\"5\" items=\"5 6\"/>");
         },
         {"model-items-offered"},
         "sensor_model.xml",
         "the trimming leaves an empty menu",
         14},
    };
    return cases;
}

TEST_P(BrokenTreeTest, FailsExactlyItsRule) {
    const BrokenTree& c = brokenTrees()[GetParam()];
    c.edit(*this);
    if (HasFatalFailure()) return;
    Report report = lintTree();
    EXPECT_EQ(c.failing, rulesWith(report, "FAIL")) << describe(report);
    const RuleResult& first = report.rule(c.failing.begin()->c_str());
    bool found = false;
    for (const Finding& f : first.findings) {
        const std::string file = f.file;
        bool bFile =
            file.size() >= strlen(c.file) && file.compare(file.size() - strlen(c.file), std::string::npos, c.file) == 0;
        if (bFile && f.reason.find(c.reason) != std::string::npos && (c.line == 0 || f.line == c.line)) found = true;
    }
    EXPECT_TRUE(found) << "no finding in " << c.file << " at line " << c.line << " with: " << c.reason << "\n"
                       << describe(report);
}

INSTANTIATE_TEST_SUITE_P(PerRule, BrokenTreeTest, ::testing::Range<size_t>(0, brokenTrees().size()),
                         [](const ::testing::TestParamInfo<size_t>& p_info) {
                             return brokenTrees()[p_info.param].name;
                         });

// Every rule of the table is made to fail by at least one broken tree, or warns.
TEST(SensorLintTable, EveryRuleHasABrokenTree) {
    std::set<std::string> covered = {"scheme-files", "scheme-windows"};  // SchemeFilesTest below
    for (const BrokenTree& c : brokenTrees()) covered.insert(c.failing.begin(), c.failing.end());
    for (const sensorlint::RuleInfo& rule : sensorlint::ruleTable())
        EXPECT_EQ(1u, covered.count(rule.name)) << rule.name;
}

TEST_F(SensorLintTest, SeveralFaultsOfOneFileAreEachReported) {
    replace(kStyle, "id=\"2353\"", "id=\"34\"");
    replace(kStyle, "type=\"switch\" name=\"Freeze\"", "type=\"toggle\" name=\"Freeze\"");
    replace(kStyle, "name=\"MaxGain\" min=\"0\" max=\"100\"", "name=\"MaxGain\" min=\"200\" max=\"100\"");
    replace(kStyle, "name=\"FixedGain\" min=\"0\" max=\"100\"", "name=\"FixedGain\" min=\"200\" max=\"100\"");
    replace(kStyle, "name=\"Gamma\" value=\"1\"", "name=\"Gamma\" value=\"7\"");
    replace(kStyle, "id=\"2400\"", "id=\"2999\"");
    Report report = lintTree();
    const std::set<std::string> failing = {"item-ids-unique", "item-type", "slider-range", "combo-options",
                                           "item-ids-known"};
    EXPECT_EQ(failing, rulesWith(report, "FAIL")) << describe(report);
    // One finding per fault, in Style.xml, at the fault's line; none again for the module's page.
    const std::vector<std::pair<const char*, int>> expected = {{"item-ids-unique", 18}, {"item-type", 39},
                                                               {"slider-range", 91},    {"slider-range", 92},
                                                               {"combo-options", 20},   {"item-ids-known", 46}};
    size_t nFindings = 0;
    for (const RuleResult& r : report.rules()) nFindings += r.findings.size();
    EXPECT_EQ(expected.size(), nFindings) << describe(report);
    for (const auto& e : expected) {
        bool found = false;
        for (const Finding& f : report.rule(e.first).findings)
            found = found || (f.line == e.second && f.file == path(kStyle));
        EXPECT_TRUE(found) << e.first << " at line " << e.second << "\n" << describe(report);
    }
}

// TinyXML does not read back what it writes of some attribute values with bytes
// that are no UTF-8: each save and read adds a level of escaping. The
// page's merge saves once; a fault of the style itself is its own, once, and
// no diversity entry's (above all not one that does not apply to the module).
TEST_F(SensorLintTest, AStyleFaultTheMergeDoesNotTouchIsReportedOnceAtTheStyle) {
    // Bytes that are no UTF-8, then a quote TinyXML takes into the value.
    replace(kStyle, "<option index=\"1\" name=\"Horizontal\"/>",
            "<option index=\"\xcf\xdd\xdf\x91\x9e\x92\x9a\xc9\"Horizontal\"/>");
    Report report = lintTree();
    size_t nShape = 0;
    for (const Finding& f : report.rule("style-shape").findings) {
        EXPECT_EQ(path(kStyle), f.file) << describe(report);
        nShape += f.reason.find("2384 (KEY_MIRROR)") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(1u, nShape) << describe(report);
}

TEST_F(SensorLintTest, SchemeFilesMadeByInitPassAndTheirCorruptionsFail) {
    startOnce();
    if (HasFatalFailure()) return;
    Report report = lintTree();
    EXPECT_FALSE(report.failed()) << describe(report);
    EXPECT_EQ(0u, report.warnings()) << describe(report);
    EXPECT_EQ("", report.rule("scheme-files").note) << "the files were judged";

    // A record cut off, two records swapped: each file fails on its own.
    std::string s1 = readFile(path("mnt/mtd/code/config_file/sensor1.cfg"));
    writeFile(path("mnt/mtd/code/config_file/sensor1.cfg"), s1.substr(0, s1.size() - 4));
    std::string s2 = readFile(path("mnt/mtd/code/config_file/sensor2.cfg"));
    std::string swapped = s2.substr(0, 40) + s2.substr(48, 8) + s2.substr(40, 8) + s2.substr(56);
    writeFile(path("mnt/mtd/code/config_file/sensor2.cfg"), swapped);
    report = lintTree();
    EXPECT_EQ(std::set<std::string>({"scheme-files"}), rulesWith(report, "FAIL")) << describe(report);
    const std::vector<Finding>& findings = report.rule("scheme-files").findings;
    ASSERT_EQ(3u, findings.size()) << describe(report);
    EXPECT_THAT(findings[0].reason, HasSubstr("772 bytes: not a whole number of 8-byte records"));
    EXPECT_THAT(findings[1].reason, HasSubstr("96 records where the factory list has 97"));
    EXPECT_THAT(findings[2].reason, HasSubstr("record 5 (byte 40) holds key 2337 (KEY_SATURATION) where "
                                              "the factory list has 34 (KEY_BRIGHTNESS)"));
    EXPECT_THAT(findings[2].file, HasSubstr("sensor2.cfg"));
}

TEST_F(SensorLintTest, SchemeFilesWithoutTheVersionAreOnlyAWarning) {
    startOnce();
    if (HasFatalFailure()) return;
    writeFile(path("mnt/mtd/code/config_file/sensor1.cfg"), "garbage");
    fs::remove(path("mnt/mtd/code/config_file/snsversion.cfg"));
    Report report = lintTree();
    EXPECT_FALSE(report.failed()) << describe(report);
    EXPECT_EQ(std::set<std::string>({"scheme-files"}), rulesWith(report, "WARN")) << describe(report);
    EXPECT_THAT(report.rule("scheme-files").findings[0].reason, HasSubstr("deletes them all at start"));
}

TEST_F(SensorLintTest, TimeWindowsAreJudgedAsTheSensorThreadDoes) {
    startOnce();
    if (HasFatalFailure()) return;
    const std::string dir = "mnt/mtd/code/config_file/";
    setRecordValue(dir + "sensor0.cfg", 0, 1);  // scheme 0: schemes by time
    setWindow(dir + "sensor0.cfg", 7, 0, 19, 0);
    setWindow(dir + "sensor1.cfg", 22, 0, 6, 0);
    setWindow(dir + "sensor2.cfg", 6, 0, 8, 0);
    setWindow(dir + "sensor3.cfg", 19, 0, 24, 0);
    Report report = lintTree();
    EXPECT_FALSE(report.failed()) << describe(report);
    const std::vector<Finding>& w = report.rule("scheme-windows").findings;
    ASSERT_EQ(2u, w.size()) << describe(report);
    EXPECT_EQ(sensorlint::Severity::Warn, w[0].severity);
    EXPECT_THAT(w[0].reason, HasSubstr("scheme 1: window 22:00-06:00 never applies"));
    EXPECT_THAT(w[0].reason, HasSubstr("split it (22:00-24:00 and 00:00-06:00"));
    EXPECT_THAT(w[0].file, HasSubstr("sensor1.cfg"));
    EXPECT_THAT(w[1].reason, HasSubstr("scheme 2 loses 07:00-08:00 to scheme 0"));

    // A window that starts where it ends never applies either.
    setWindow(dir + "sensor3.cfg", 19, 0, 19, 0);
    report = lintTree();
    ASSERT_EQ(3u, report.rule("scheme-windows").findings.size()) << describe(report);
    EXPECT_THAT(report.rule("scheme-windows").findings[1].reason,
                HasSubstr("scheme 3: window 19:00-19:00 never applies"));

    // Not time-driven: the same windows are not used.
    setRecordValue(dir + "sensor0.cfg", 0, 2);
    report = lintTree();
    EXPECT_EQ(0u, report.warnings()) << describe(report);
}

TEST_F(SensorLintTest, ConditionValuesLongerThanTheComparisonWarn) {
    replace(kDiversity, "<diversity model=\"BL220,BL230\">", "<diversity model=\"BL220X,BL230\">");
    Report report = lintTree();
    EXPECT_FALSE(report.failed()) << describe(report);
    EXPECT_EQ(std::set<std::string>({"diversity-conditions"}), rulesWith(report, "WARN")) << describe(report);
    const std::vector<Finding>& w = report.rule("diversity-conditions").findings;
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ(34, w[0].line);
    EXPECT_THAT(w[0].reason, HasSubstr("value 'BL220X' of condition model is compared over its first 5 "
                                       "characters only"));
}

// A module that fits any hardware, listed before the machine's own module,
// is the one the channel starts with: a warning at it, naming both.
TEST_F(SensorLintTest, AModuleForAnyHardwareBeforeTheMachinesOwnWarns) {
    const std::string detail = "detail=\"(max_scheme=4)(isInfrared=1)(model=BX330)(panorama=0)(thermal=0)\"/>\n    ";
    const struct {
        const char* name;
        std::string before;  // put before module 3
        std::string after;   // put after module 7
        const char* reason;  // "" for no warning
    } cases[] = {
        {"catch-all first", "<module id=\"9\" hardwareModel=\"\" parameters=\"\" " + detail, "",
         "module 9 fits any hardwareModel and hardwareCode and comes before module 3, written for this machine's "
         "hardwareModel 'Hi3516AV200': the camera application starts the channel with module 9, never with "
         "module 3"},
        {"a later module names the code too", "",
         "\n    <module id=\"5\" hardwareModel=\"Hi3516AV200\" hardwareCode=\"BX330-A\" parameters=\"\" " + detail,
         "module 3 fits any hardwareCode and comes before module 5, written for this machine's hardwareModel "
         "'Hi3516AV200' and hardwareCode 'BX330-A'"},
        {"catch-all last", "", "\n    <module id=\"9\" parameters=\"\" " + detail, ""},
    };
    const std::string original = readFile(path(kModuleConfig));
    for (const auto& c : cases) {
        writeFile(path(kModuleConfig), original);
        if (!c.before.empty()) replace(kModuleConfig, "<module id=\"3\"", c.before + "<module id=\"3\"");
        if (!c.after.empty())
            replace(kModuleConfig, "(model=TD610)(panorama=0)\"/>", "(model=TD610)(panorama=0)\"/>" + c.after);
        Report report = lintTree();
        EXPECT_FALSE(report.failed()) << c.name << "\n" << describe(report);
        const std::vector<Finding>& w = report.rule("module-for-hardware").findings;
        if (*c.reason == '\0') {
            EXPECT_EQ(0u, w.size()) << c.name << "\n" << describe(report);
            continue;
        }
        ASSERT_EQ(1u, w.size()) << c.name << "\n" << describe(report);
        EXPECT_EQ(sensorlint::Severity::Warn, w[0].severity);
        EXPECT_THAT(w[0].reason, HasSubstr(c.reason)) << c.name;
        EXPECT_EQ(4, w[0].line) << c.name;  // the first module of the document
    }
}

// A rule that could not run for want of its input is SKIP, counted apart from
// OK; one that had nothing to check (no scheme files) stays OK.
TEST_F(SensorLintTest, RulesThatCouldNotRunAreSkippedAndCountedApart) {
    fs::remove(path(kMachineInfo));
    Report report = lintTree();
    const std::set<std::string> skipped = {"machine-device-type", "module-for-hardware", "model-items-offered",
                                           "scheme-files", "scheme-windows"};
    EXPECT_EQ(skipped, rulesWith(report, "SKIP")) << describe(report);
    EXPECT_EQ("no machine information", report.rule("machine-device-type").note);
    const std::string text = sensorlint::formatText(report);
    EXPECT_THAT(text, HasSubstr("test machine-device-type: SKIP (no machine information)\n"));
    EXPECT_THAT(text, HasSubstr("Total: 19 tests, 13 OK, 0 WARN, 1 FAIL, 5 SKIP (1 failures, 0 warnings)\n"));
    nlohmann::json doc = nlohmann::json::parse(sensorlint::formatJson(report, m_strTree));
    EXPECT_EQ("SKIP", doc["tests"][2]["result"]);
    EXPECT_EQ(5, doc["totals"]["skip"]);
    EXPECT_EQ(13, doc["totals"]["ok"]);

    writeFile(path(kMachineInfo), readFile(std::string(kSample) + "/" + kMachineInfo));
    report = lintTree();
    EXPECT_EQ(std::set<std::string>(), rulesWith(report, "SKIP")) << describe(report);
    EXPECT_EQ("OK", std::string(report.rule("scheme-files").status()));
    EXPECT_EQ("no scheme files in the tree", report.rule("scheme-files").note);
}

// The rules' bounds, each on both sides where it has two: a passing edit
// leaves every rule without a failure, a failing one fails exactly its rule
// with a finding in the file named, at the line named (0: not checked).
struct BoundaryCase {
    const char* name;
    std::function<void(SensorLintTest&)> edit;
    const char* failing;  // "" when the tree passes
    const char* file;
    const char* reason;
    int line;
};

class BoundaryTest : public SensorLintTest, public ::testing::WithParamInterface<size_t> {};

std::string withCommands(int count) {
    std::string list = "16 49 50 96 129 144 161 768 1537 2321 2368 2384 2497 2528", ranges;
    for (int i = 14; i < count; ++i) {
        list += " " + std::to_string(9000 + i);
        ranges += "<range cmd=\"" + std::to_string(9000 + i) + "\" kind=\"0\" default=\"0\" items=\"0 1\"/>";
    }
    return "<commands list=\"" + list + "\"/>" + ranges;
}

const char* const kSampleCommands = "<commands list=\"16 49 50 96 129 144 161 768 1537 2321 2368 2384 2497 2528\"/>";

// A parameters text of n bytes in all.
std::string parametersOf(size_t n) { return "parameters=\"(pad=" + std::string(n - 6, 'x') + ")\""; }
const char* const kSampleParameters = "parameters=\"(sensor=IMX385)(lens=motorised)\"";

const std::vector<BoundaryCase>& boundaryCases() {
    static const std::vector<BoundaryCase> cases = {
        {"MaxScheme255", [](SensorLintTest& t) { t.replace(kModuleConfig, "max_scheme=4", "max_scheme=255"); }, "", "",
         "", 0},
        {"MaxScheme256", [](SensorLintTest& t) { t.replace(kModuleConfig, "max_scheme=4", "max_scheme=256"); },
         "module-max-scheme", "moduleConfig.xml", "module 3: max_scheme=256 gives 256 user schemes", 4},
        {"ParametersOneByteShortOfTheRecord",
         [](SensorLintTest& t) { t.replace(kModuleConfig, kSampleParameters, parametersOf(255)); }, "", "", "", 0},
        {"ParametersOfTheRecordsSize",
         [](SensorLintTest& t) { t.replace(kModuleConfig, kSampleParameters, parametersOf(256)); }, "module-text-sizes",
         "moduleConfig.xml", "module 3: parameters text of 256 bytes; the record holds 255", 4},
        {"DeviceTypeBeforeAnySection",
         [](SensorLintTest& t) { t.replace(kMachineInfo, "[machine]\ndeviceType=1", "deviceType=7\n[machine]"); },
         "machine-device-type", "machineinfo.ini", "device type 7 is not one the library accepts", 2},
        // 100, "the sensor's default", is kept on the page when the sensor does not list the command.
        {"SensorDefaultOnAPageWithoutTheCommand", [](SensorLintTest& t) { t.replace(kModel, " 49 50 96 ", " 49 96 "); },
         "combo-options", "sensor_model.xml",
         "value 100 of combo 50 (KEY_FIX_SHUTTER) is not one of its option indexes (1..12): 100 stands for the "
         "sensor's default only while the sensor lists the command",
         0},
        {"SliderMinEqualToMax",
         [](SensorLintTest& t) {
             t.replace(kStyle, "name=\"Brightness\" min=\"0\" max=\"100\"",
                       "name=\"Brightness\" min=\"50\" max=\"50\"");
         },
         "", "", "", 0},
        {"ModelWith16Commands", [](SensorLintTest& t) { t.replace(kModel, kSampleCommands, withCommands(16)); }, "", "",
         "", 0},
        {"ModelWith17Commands", [](SensorLintTest& t) { t.replace(kModel, kSampleCommands, withCommands(17)); },
         "model-ranges", "sensor_model.xml", "17 commands listed, the ISP reports the first 16: 9016 are never trimmed",
         7},
    };
    return cases;
}

TEST_P(BoundaryTest, PassesOrFailsExactlyItsRule) {
    const BoundaryCase& c = boundaryCases()[GetParam()];
    c.edit(*this);
    if (HasFatalFailure()) return;
    Report report = lintTree();
    if (*c.failing == '\0') {
        EXPECT_EQ(std::set<std::string>(), rulesWith(report, "FAIL")) << describe(report);
        return;
    }
    EXPECT_EQ(std::set<std::string>({c.failing}), rulesWith(report, "FAIL")) << describe(report);
    bool found = false;
    for (const Finding& f : report.rule(c.failing).findings)
        found = found || (f.file.size() >= strlen(c.file) &&
                          f.file.compare(f.file.size() - strlen(c.file), std::string::npos, c.file) == 0 &&
                          f.reason.find(c.reason) != std::string::npos && (c.line == 0 || f.line == c.line));
    EXPECT_TRUE(found) << "no finding in " << c.file << " at line " << c.line << " with: " << c.reason << "\n"
                       << describe(report);
}

INSTANTIATE_TEST_SUITE_P(Bounds, BoundaryTest, ::testing::Range<size_t>(0, boundaryCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& p_info) {
                             return boundaryCases()[p_info.param].name;
                         });

// The attribute bound: at most kMaxXmlAttributes on one element; "=" in values,
// comments and CDATA does not count.
TEST(SensorLintXml, AttributesPerElementAreBounded) {
    auto attributes = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += " a" + std::to_string(i) + "=\"1\"";
        return text;
    };
    const std::string equals(200, '=');
    const struct {
        std::string text;
        bool wellFormed;
    } cases[] = {
        {"<s><i" + attributes(sensorlint::kMaxXmlAttributes) + "/></s>", true},
        {"<s><i" + attributes(sensorlint::kMaxXmlAttributes + 1) + "/></s>", false},
        {"<s><i a=\"" + equals + ">\" b='" + equals + "'/><!--" + equals + "--><![CDATA[" + equals + "]]></s>", true},
        {"<s><i a=1" + attributes(sensorlint::kMaxXmlAttributes) + "/></s>", false},  // unquoted values count too
    };
    for (const auto& c : cases) {
        sensorlint::XmlFile file;
        file.parse(c.text, "doc.xml");
        EXPECT_EQ(c.wellFormed, file.wellFormed()) << c.text.substr(0, 80) << ": " << file.error().reason;
        if (!c.wellFormed) {
            EXPECT_EQ(1, file.error().line);
            EXPECT_EQ(4, file.error().column);
        }
    }
}

// ---- What the checker reads ------------------------------------------------------

// The private roots (sensor-lint.XXXXXX) left in the checker's temporary directory.
std::vector<std::string> leftRoots() {
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(testsupport::processTempDir()))
        if (e.path().filename().string().rfind("sensor-lint.", 0) == 0) left.push_back(e.path().string());
    return left;
}

// Makes a Unix socket named p_szName in a directory (bound from within it: a
// socket's address is shorter than the paths of a test's directories).
void makeSocket(const std::string& p_strDir, const char* p_szName) {
    const fs::path saved = fs::current_path();
    fs::current_path(p_strDir);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, p_szName, sizeof address.sun_path - 1);
    const int rc = sock >= 0 ? bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) : -1;
    if (sock >= 0) close(sock);
    fs::current_path(saved);
    ASSERT_EQ(0, rc);
}

// Entries of a tree the checker must not read as it is: each is a finding of
// tree-files in the file named (or none), and the check runs to its end.
struct HostileEntry {
    const char* name;
    std::function<void(SensorLintTest&)> edit;
    const char* file;    // the finding's file (suffix); "" for no finding at all
    const char* reason;  // ... and a text of its reason
};

const char* const kScheme0 = "mnt/mtd/code/config_file/sensor0.cfg";
const char* const kDomeStyle = "hd1/moduleConfig/sensorConfig/style/Style_dome.xml";

const std::vector<HostileEntry>& hostileEntries() {
    static const std::vector<HostileEntry> cases = {
        {"ModuleConfigLinkedOutOfTheTree",
         [](SensorLintTest& t) {
             // A module configuration outside the tree with a fault of its own: never read.
             const std::string outside = t.root() + "/outside.xml";
             writeFile(outside, "<moduleConfig><module id=\"1\" detail=\"(max_scheme=x)\"/></moduleConfig>");
             fs::remove(t.path(kModuleConfig));
             fs::create_symlink(outside, t.path(kModuleConfig));
         },
         "moduleConfig.xml", "a symbolic link out of the tree (to "},
        {"DirectoryLinkedOutOfTheTree",
         [](SensorLintTest& t) {
             fs::copy(t.path("hd1"), t.root() + "/hd1", fs::copy_options::recursive);
             fs::remove_all(t.path("hd1"));
             fs::create_directory_symlink(t.root() + "/hd1", t.path("hd1"));
         },
         "moduleConfig.xml", "a symbolic link out of the tree"},
        {"SchemeFileIsAFifo", [](SensorLintTest& t) { ASSERT_EQ(0, mkfifo(t.path(kScheme0).c_str(), 0600)); },
         "sensor0.cfg", "a FIFO, not a regular file"},
        {"SchemeFileLinkedToDevZero", [](SensorLintTest& t) { fs::create_symlink("/dev/zero", t.path(kScheme0)); },
         "sensor0.cfg", "a symbolic link out of the tree (to /dev/zero)"},
        {"StyleInALoopOfLinks",
         [](SensorLintTest& t) {
             fs::remove(t.path(kDomeStyle));
             fs::create_symlink("Style_dome2.xml", t.path(kDomeStyle));
             fs::create_symlink("Style_dome.xml", t.path("hd1/moduleConfig/sensorConfig/style/Style_dome2.xml"));
         },
         "Style_dome.xml", "a loop of symbolic links"},
        {"StyleLinkedToNothing",
         [](SensorLintTest& t) {
             fs::remove(t.path(kDomeStyle));
             fs::create_symlink("Style_gone.xml", t.path(kDomeStyle));
         },
         "Style_dome.xml", "a symbolic link to nothing"},
        {"StyleLargerThanAnyDevicesFile", [](SensorLintTest& t) { fs::resize_file(t.path(kStyle), 1024 * 1024 + 1); },
         "Style.xml", "1048577 bytes, more than the 1048576"},
        {"MachineInfoLargerThanAnyDevicesFile",
         [](SensorLintTest& t) { fs::resize_file(t.path(kMachineInfo), 64 * 1024 + 1); }, "machineinfo.ini",
         "65537 bytes, more than the 65536"},
        // Entries at no path the rules read are not looked at.
        {"UnrelatedFifoSocketLoopAndLink",
         [](SensorLintTest& t) {
             ASSERT_EQ(0, mkfifo(t.path("fifo").c_str(), 0600));
             makeSocket(t.path(""), "sock");
             fs::create_symlink("loop", t.path("loop"));
             fs::create_directory_symlink("/usr", t.path("usr"));
         },
         "", ""},
        // A link within the tree is followed.
        {"StyleLinkedWithinTheTree",
         [](SensorLintTest& t) {
             fs::remove(t.path(kDomeStyle));
             fs::create_symlink("Style.xml", t.path(kDomeStyle));
         },
         "", ""},
    };
    return cases;
}

class HostileEntryTest : public SensorLintTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(HostileEntryTest, IsAFindingOfTreeFilesAndNothingIsLeftBehind) {
    const HostileEntry& c = hostileEntries()[GetParam()];
    // Scheme files with the version the library writes, so that the scheme file's path is read.
    writeFile(path("mnt/mtd/code/config_file/snsversion.cfg"), std::string("\x08\0\0\0", 4));
    c.edit(*this);
    if (HasFatalFailure()) return;
    Report report;
    std::string error;
    ASSERT_TRUE(sensorlint::lintTree({m_strTree, {}}, report, error)) << error;
    const std::vector<Finding>& findings = report.rule("tree-files").findings;
    if (*c.file == '\0') {
        EXPECT_EQ(0u, findings.size()) << describe(report);
        EXPECT_EQ(std::set<std::string>(), rulesWith(report, "FAIL")) << describe(report);
    } else {
        ASSERT_FALSE(findings.empty()) << describe(report);
        EXPECT_EQ(sensorlint::Severity::Fail, findings[0].severity);
        EXPECT_EQ(m_strTree + "/", findings[0].file.substr(0, m_strTree.size() + 1));
        EXPECT_THAT(findings[0].file, ::testing::EndsWith(c.file)) << describe(report);
        EXPECT_THAT(findings[0].reason, HasSubstr(c.reason));
        EXPECT_EQ(std::set<std::string>({"tree-files"}), rulesWith(report, "FAIL")) << describe(report);
    }
    EXPECT_EQ(std::vector<std::string>(), leftRoots());
}

INSTANTIATE_TEST_SUITE_P(TreeEntries, HostileEntryTest, ::testing::Range<size_t>(0, hostileEntries().size()),
                         [](const ::testing::TestParamInfo<size_t>& p_info) {
                             return hostileEntries()[p_info.param].name;
                         });

TEST_F(SensorLintTest, NamedFilesThatCannotBeReadAreNamedWithTheReason) {
    const std::string big = m_strRoot + "/BigStyle.xml";
    writeFile(big, "");
    fs::resize_file(big, 2 * 1024 * 1024);
    const std::string fifo = m_strRoot + "/fifo.xml";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const struct {
        std::string file;
        std::string error;
    } cases[] = {
        {big, big + ": 2097152 bytes, more than the 1048576"},
        {fifo, fifo + ": a FIFO, not a regular file"},
        {m_strRoot + "/none.xml", "no such file: " + m_strRoot + "/none.xml"},
    };
    for (const auto& c : cases) {
        Report report;
        std::string error;
        EXPECT_FALSE(sensorlint::lintTree({"", {{sensorlint::FileRole::Style, c.file}}}, report, error)) << c.file;
        EXPECT_THAT(error, HasSubstr(c.error));
    }
    EXPECT_EQ(std::vector<std::string>(), leftRoots());
}

// The private root goes also when a termination signal ends the process.
TEST(SensorLintPrivateRoot, IsRemovedWhenASignalEndsTheProcess) {
    setenv("TMPDIR", testsupport::processTempDir().c_str(), 1);
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            sensorlint::PrivateRoot root;
            std::string error;
            if (!root.create("sensor-lint", error) || !root.place("/hd1/moduleConfig/a/b.xml", "<a/>", error)) _exit(3);
            const std::string dir = root.dir() + "\n";
            if (write(fds[1], dir.data(), dir.size()) != static_cast<ssize_t>(dir.size())) _exit(4);
            raise(nSignal);
            _exit(5);  // not reached: the signal ends the process
        }
        close(fds[1]);
        std::string dir;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') dir += c;
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == nSignal)
            << "signal " << nSignal << ", status " << status;
        ASSERT_FALSE(dir.empty());
        EXPECT_FALSE(fs::exists(dir)) << dir;
    }
    EXPECT_EQ(std::vector<std::string>(), leftRoots());
}

// A signal the process ignores ends nothing: the root stays until the check ends.
TEST(SensorLintPrivateRoot, AnIgnoredSignalLeavesItInPlace) {
    setenv("TMPDIR", testsupport::processTempDir().c_str(), 1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGHUP, SIG_IGN);
        std::string dir;
        {
            sensorlint::PrivateRoot root;
            std::string error;
            if (!root.create("sensor-lint", error)) _exit(3);
            dir = root.dir();
            raise(SIGHUP);
            if (!fs::exists(dir + "/mnt/mtd/log")) _exit(4);
        }
        struct sigaction now;
        sigaction(SIGHUP, nullptr, &now);
        _exit(fs::exists(dir) ? 5 : now.sa_handler == SIG_IGN ? 0 : 6);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
}

// ---- The program -----------------------------------------------------------------

#ifdef SENSOR_LINT_PATH
const char* const kTool = SENSOR_LINT_PATH;
const char* const kEmulator = SENSOR_LINT_EMULATOR;
#endif

struct ToolRun {
    int status = -1;
    std::string out;
};

// Runs sensor-lint with arguments (paths without blanks or quotes), standard error to a file.
ToolRun runTool(const std::string& args, const std::string& errFile) {
    ToolRun run;
#ifdef SENSOR_LINT_PATH
    std::string command = std::string(kEmulator) + " " + kTool + " " + args + " 2>" + errFile;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    int rc = pclose(pipe);
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
#else
    (void)args;
    (void)errFile;
#endif
    return run;
}

class SensorLintProgramTest : public SensorLintTest {
protected:
    void SetUp() override {
#ifndef SENSOR_LINT_PATH
        GTEST_SKIP() << "sensor-lint is not built";
#endif
        SensorLintTest::SetUp();
    }
    std::string errFile() const { return m_strRoot + "/stderr.txt"; }
};

TEST_F(SensorLintProgramTest, TextLinesAndTotalsOnTheSampleTree) {
    ToolRun run = runTool(m_strTree, errFile());
    EXPECT_EQ(0, run.status) << run.out << readFile(errFile());
    for (const sensorlint::RuleInfo& rule : sensorlint::ruleTable()) {
        std::string line = "test " + std::string(rule.name) + ": OK";
        EXPECT_THAT(run.out, AnyOf(HasSubstr(line + "\n"), HasSubstr(line + " (")));
    }
    EXPECT_THAT(run.out, HasSubstr("Total: 19 tests, 19 OK, 0 WARN, 0 FAIL, 0 SKIP (0 failures, 0 warnings)\n"));
}

TEST_F(SensorLintProgramTest, JsonGivesTheSameResultsAndTheStatusTellsAFailure) {
    replace(kStyle, "</tab>", "</tabx>");
    ToolRun text = runTool(m_strTree, errFile());
    EXPECT_EQ(1, text.status);
    EXPECT_THAT(text.out, HasSubstr("test xml-well-formed: FAIL (" + path(kStyle) + ":14:10: Error reading end tag."));
    ToolRun json = runTool("--json " + m_strTree, errFile());
    EXPECT_EQ(1, json.status);
    nlohmann::json doc = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << json.out;
    EXPECT_EQ(m_strTree, doc["tree"]);
    ASSERT_EQ(sensorlint::ruleTable().size(), doc["tests"].size());
    for (size_t i = 0; i < doc["tests"].size(); ++i) {
        const nlohmann::json& t = doc["tests"][i];
        EXPECT_EQ(sensorlint::ruleTable()[i].name, t["name"]);
        // The page of a style that does not parse cannot be made: the rules on it could not run.
        const bool bOnPage =
            t["name"] == "model-items-offered" || t["name"] == "scheme-files" || t["name"] == "scheme-windows";
        EXPECT_EQ(t["name"] == "xml-well-formed" ? "FAIL" : bOnPage ? "SKIP" : "OK", t["result"]) << t.dump();
    }
    const nlohmann::json& finding = doc["tests"][1]["findings"][0];
    EXPECT_EQ(path(kStyle), finding["file"]);
    EXPECT_EQ(14, finding["line"]);
    EXPECT_EQ(10, finding["column"]);
    EXPECT_EQ(1, doc["totals"]["fail"]);
    EXPECT_EQ(15, doc["totals"]["ok"]);
    EXPECT_EQ(3, doc["totals"]["skip"]);
}

TEST_F(SensorLintProgramTest, SingleFilesAndUnreadableInput) {
    const std::string style = m_strRoot + "/MyStyle.xml";
    writeFile(style, readFile(path(kStyle)));
    replace(kStyle, "id=\"2353\"", "id=\"34\"");
    ToolRun good = runTool("--style " + style, errFile());
    EXPECT_EQ(0, good.status) << good.out << readFile(errFile());
    EXPECT_THAT(good.out, HasSubstr("test tree-files: SKIP (single files"));
    ToolRun bad = runTool("--style " + path(kStyle), errFile());
    EXPECT_EQ(1, bad.status) << bad.out;
    EXPECT_THAT(bad.out, HasSubstr("test item-ids-unique: FAIL (" + path(kStyle) + ":18:9: "));

    ToolRun missing = runTool(m_strRoot + "/no-such-tree", errFile());
    EXPECT_EQ(2, missing.status);
    EXPECT_THAT(readFile(errFile()), HasSubstr("sensor-lint: device tree not found"));
    ToolRun usage = runTool("--frobnicate", errFile());
    EXPECT_EQ(2, usage.status);
}

// ---- The cameras a device type has ----

// Thermal and dual-sensor types have a second camera, whose trimmed style is
// checked too (the sample's model leaves a finding there); other types have one.
TEST_F(SensorLintTest, OnlyTypesWithASecondCameraHaveItChecked) {
    const struct {
        int type;
        bool second;
    } kRows[] = {{1, false}, {9, false}, {13, true}, {14, true}, {17, true}, {19, true}};
    int previous = 1;
    for (const auto& row : kRows) {
        replace(kMachineInfo, "deviceType=" + std::to_string(previous), "deviceType=" + std::to_string(row.type));
        previous = row.type;
        const std::string text = sensorlint::formatText(lintTree());
        EXPECT_EQ(row.second, text.find("camera 2") != std::string::npos) << "device type " << row.type << "\n" << text;
    }
}

}  // namespace
