// sensor-lint at the edges of its findings: which module is named as shadowed,
// a link to a sibling whose name starts with the tree's, the reason a rule was
// skipped, and where a finding without a line points.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "DeviceRoot.h"
#include "Lint.h"
#include "LintReport.h"

using ::testing::HasSubstr;
namespace fs = std::filesystem;
using sensorlint::Finding;
using sensorlint::Report;

namespace {

const char* const kSample = SENSOR_SAMPLE_DEVICE;
const char* const kModuleConfig = "hd1/moduleConfig/moduleConfig.xml";
const char* const kMachineInfo = "mnt/mtd/code/factory_setting/machineinfo.ini";
const char* const kModel = "sensor_model.xml";

std::string readText(const std::string& p_strPath) {
    std::ifstream in(p_strPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeText(const std::string& p_strPath, const std::string& p_strText) {
    std::ofstream out(p_strPath, std::ios::binary | std::ios::trunc);
    out << p_strText;
}

// A copy of the sample tree beside the test's device root; the checker's
// private roots go to the test's temporary directory.
class LintFindingsTest : public testsupport::DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        setenv("TMPDIR", testsupport::processTempDir().c_str(), 1);
        m_strTree = m_strRoot + "-t";
        fs::remove_all(m_strTree);
        fs::copy(kSample, m_strTree, fs::copy_options::recursive);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_strTree, ec);
        fs::remove_all(m_strTree + "2", ec);
        DeviceRootTest::TearDown();
    }
    std::string path(const std::string& p_strRel) const { return m_strTree + "/" + p_strRel; }
    void replace(const std::string& p_strRel, const std::string& p_strFrom, const std::string& p_strTo) {
        std::string text = readText(path(p_strRel));
        ASSERT_NE(std::string::npos, text.find(p_strFrom)) << p_strRel;
        text.replace(text.find(p_strFrom), p_strFrom.size(), p_strTo);
        writeText(path(p_strRel), text);
    }
    Report lintTree() {
        Report report;
        std::string error;
        EXPECT_TRUE(sensorlint::lintTree({m_strTree, {}}, report, error)) << error;
        return report;
    }
    std::string m_strTree;
};

// Open, fully named, half named: the fully named module is the one the open one shadows.
TEST_F(LintFindingsTest, TheShadowedModuleIsTheOneNamingMostOfTheMachine) {
    const std::string detail = "detail=\"(max_scheme=4)(isInfrared=1)(model=BX330)(panorama=0)(thermal=0)\"/>\n    ";
    replace(kModuleConfig, "<module id=\"3\"",
            "<module id=\"9\" parameters=\"\" " + detail +
                "<module id=\"5\" hardwareModel=\"Hi3516AV200\" hardwareCode=\"BX330-A\" parameters=\"\" " + detail +
                "<module id=\"3\"");
    const Report report = lintTree();
    const std::vector<Finding>& w = report.rule("module-for-hardware").findings;
    ASSERT_EQ(1u, w.size()) << sensorlint::formatText(report);
    EXPECT_THAT(w[0].reason, HasSubstr("comes before module 5, written for this machine's hardwareModel "
                                       "'Hi3516AV200' and hardwareCode 'BX330-A'"));
    EXPECT_THAT(w[0].reason, HasSubstr("never with module 5"));
}

// The tree "...-t" and its sibling "...-t2": a link into the sibling leads out of the tree.
TEST_F(LintFindingsTest, ALinkToASiblingNamedLikeTheTreeIsOutOfIt) {
    const std::string sibling = m_strTree + "2";
    fs::create_directories(sibling);
    fs::copy_file(path(kModuleConfig), sibling + "/moduleConfig.xml");
    fs::remove(path(kModuleConfig));
    fs::create_symlink(sibling + "/moduleConfig.xml", path(kModuleConfig));
    const Report report = lintTree();
    const std::vector<Finding>& f = report.rule("tree-files").findings;
    ASSERT_EQ(1u, f.size()) << sensorlint::formatText(report);
    EXPECT_EQ(path(kModuleConfig), f[0].file);
    EXPECT_THAT(f[0].reason, HasSubstr("a symbolic link out of the tree (to "));
    EXPECT_THAT(f[0].reason, HasSubstr("-t2/moduleConfig.xml): not read"));
}

// Without a sensor model and without machine information the page rule could
// not run for two reasons: the first one met (the model) is its note.
TEST_F(LintFindingsTest, ARuleSkippedTwiceKeepsTheFirstReason) {
    fs::remove(path(kModel));
    fs::remove(path(kMachineInfo));
    const Report report = lintTree();
    EXPECT_STREQ("SKIP", report.rule("model-items-offered").status());
    EXPECT_EQ("no sensor model", report.rule("model-items-offered").note);
    EXPECT_EQ("no page: the machine information does not give a device type", report.rule("scheme-files").note);
}

// A finding about a whole file shows the file alone, as text; JSON gives line 0.
TEST_F(LintFindingsTest, AFindingWithoutALineShowsTheFileAlone) {
    fs::remove(path(kModuleConfig));
    const Report report = lintTree();
    const std::vector<Finding>& f = report.rule("tree-files").findings;
    ASSERT_EQ(1u, f.size()) << sensorlint::formatText(report);
    EXPECT_EQ(0, f[0].line);
    EXPECT_EQ(path(kModuleConfig), sensorlint::formatLocation(f[0]));
    EXPECT_THAT(sensorlint::formatText(report),
                HasSubstr("test tree-files: FAIL (" + path(kModuleConfig) + ": missing"));
    EXPECT_THAT(sensorlint::formatJson(report, m_strTree), HasSubstr("\"line\": 0,"));
}

}  // namespace

namespace {

const char* const kStyle = "hd1/moduleConfig/sensorConfig/style/Style.xml";
const char* const kGammaOption = "<option index=\"1\" name=\"Gamma1.8\"/>";  // Style.xml:22

std::vector<std::string> notedRules(const Finding& p_stFinding) {
    std::vector<std::string> rules;
    for (const sensorlint::FindingNote& n : p_stFinding.notes) rules.push_back(n.rule);
    return rules;
}

// An option's index misspelt (or left out): one failure at the option, naming
// what it carries instead, with the menu's consequences as its notes; a fault
// of another control stays a finding of its own.
TEST_F(LintFindingsTest, AMissingIndexIsOneFindingWithItsConsequencesAsNotes) {
    const struct {
        const char* option;
        const char* says;  // in the reason, "" for nothing more than "has no index"
    } cases[] = {
        {"<option idx=\"1\" name=\"Gamma1.8\"/>", ", but an unknown attribute 'idx' (a misspelt index?)"},
        {"<option name=\"Gamma1.8\" Index=\"1\" lang=\"en\"/>",
         ", but unknown attributes 'Index', 'lang' (a misspelt index?)"},
        {"<option name=\"Gamma1.8\"/>", ""},
    };
    const std::string original = readText(path(kStyle));
    for (const auto& c : cases) {
        writeText(path(kStyle), original);
        replace(kStyle, kGammaOption, c.option);
        const Report report = lintTree();
        const std::string text = sensorlint::formatText(report);
        EXPECT_EQ(1u, report.failures()) << c.option << "\n" << text;
        const std::vector<Finding>& f = report.rule("style-shape").findings;
        ASSERT_EQ(1u, f.size()) << text;
        EXPECT_EQ(22, f[0].line);
        EXPECT_EQ(std::string("an option of setting 2528 (KEY_GAMMA) has no index") + c.says +
                      ": the trimming of command 2528 stops at it",
                  f[0].reason);
        EXPECT_EQ((std::vector<std::string>{"combo-options", "model-items-offered", "model-items-offered"}),
                  notedRules(f[0]))
            << text;
        EXPECT_EQ(20, f[0].notes[0].line) << "the combo's value, at the combo";
        EXPECT_THAT(f[0].notes[0].reason, HasSubstr("value 1 of combo 2528 (KEY_GAMMA) is not one of its option"));
        EXPECT_STREQ("OK", report.rule("combo-options").status());
        EXPECT_STREQ("OK", report.rule("model-items-offered").status());
        EXPECT_THAT(text, HasSubstr("\n  note: combo-options (" + path(kStyle) + ":20:9: value 1 of combo 2528"));
        EXPECT_THAT(text, HasSubstr("\n  note: model-items-offered (" + path(kModel) + ":"));
    }

    // The same with a fault of another combo beside it: that one is its own finding.
    writeText(path(kStyle), original);
    replace(kStyle, kGammaOption, "<option idx=\"1\" name=\"Gamma1.8\"/>");
    replace(kStyle, "name=\"SchemeMode\" value=\"0\"", "name=\"SchemeMode\" value=\"7\"");
    const Report report = lintTree();
    ASSERT_EQ(1u, report.rule("style-shape").findings.size());
    EXPECT_EQ(3u, report.rule("style-shape").findings[0].notes.size());
    EXPECT_EQ(1u, report.rule("combo-options").findings.size()) << sensorlint::formatText(report);
    EXPECT_EQ(std::string::npos, report.rule("combo-options").findings[0].reason.find("2528"));
    const std::string json = sensorlint::formatJson(report, m_strTree);
    EXPECT_THAT(json, HasSubstr("\"notes\": [\n            {\n              \"rule\": \"combo-options\",\n"));
    const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << json;
    const nlohmann::json& notes = doc["tests"][6]["findings"][0]["notes"];
    ASSERT_EQ(3u, notes.size()) << json;
    EXPECT_EQ("combo-options", notes[0]["rule"]);
    EXPECT_EQ(20, notes[0]["line"]);
    EXPECT_EQ("model-items-offered", notes[2]["rule"]);
    EXPECT_FALSE(doc["tests"][10]["findings"][0].contains("notes")) << "a finding without notes has no member";
}

// Without a sensor model: a warning that says what is not checked; a failure under --strict.
TEST_F(LintFindingsTest, AMissingSensorModelSaysWhatIsLostAndFailsWhenStrict) {
    fs::remove(path(kModel));
    for (bool bStrict : {false, true}) {
        sensorlint::LintInput input{m_strTree, {}};
        input.strict = bStrict;
        Report report;
        std::string error;
        ASSERT_TRUE(sensorlint::lintTree(input, report, error)) << error;
        const std::vector<Finding>& f = report.rule("tree-files").findings;
        ASSERT_EQ(1u, f.size()) << sensorlint::formatText(report);
        EXPECT_EQ(path(kModel), f[0].file);
        EXPECT_EQ(
            "no sensor model (sensor_model.xml): the pages cannot be trimmed to a sensor, so a menu offering "
            "items the sensor lacks goes unseen, and model-ranges and model-items-offered cannot run (a "
            "failure under --strict)",
            f[0].reason);
        EXPECT_EQ(bStrict ? sensorlint::Severity::Fail : sensorlint::Severity::Warn, f[0].severity);
        EXPECT_EQ(bStrict, report.failed());
        EXPECT_STREQ(bStrict ? "FAIL" : "WARN", report.rule("tree-files").status());
    }
}

// The program: --strict turns the warning into exit status 1.
TEST_F(LintFindingsTest, TheProgramFailsAMissingModelUnderStrict) {
    fs::remove(path(kModel));
    for (const char* option : {"", "--strict "}) {
        const std::string command =
            std::string(SENSOR_LINT_EMULATOR) + " " + SENSOR_LINT_PATH + " " + option + m_strTree + " >/dev/null 2>&1";
        const int rc = system(command.c_str());
        ASSERT_TRUE(WIFEXITED(rc)) << command;
        EXPECT_EQ(*option == '\0' ? 0 : 1, WEXITSTATUS(rc)) << command;
    }
}

// The version file is held to its own bound (4 KiB), not to that of an XML document.
TEST_F(LintFindingsTest, AVersionFileLargerThanADeviceHoldsIsRefused) {
    const std::string config = path("mnt/mtd/code/config_file/");
    writeText(config + "sensor0.cfg", std::string(8, '\0'));
    writeText(config + "snsversion.cfg", std::string(4097, '\0'));
    const Report report = lintTree();
    const std::vector<Finding>& f = report.rule("tree-files").findings;
    ASSERT_EQ(1u, f.size()) << sensorlint::formatText(report);
    EXPECT_EQ(config + "snsversion.cfg", f[0].file);
    EXPECT_THAT(f[0].reason, HasSubstr("4097 bytes, more than the 4096"));
}

// A rule's note is the first one given.
TEST(LintReportNotes, TheFirstNoteStays) {
    Report report;
    report.note("scheme-windows", "first");
    report.note("scheme-windows", "second");
    EXPECT_EQ("first", report.rule("scheme-windows").note);
}

// A file of the tree missing, with a name near its own beside it: the finding points to it.
TEST_F(LintFindingsTest, AMissingFilePointsToTheNearNameBesideIt) {
    const std::string styleDir = path("hd1/moduleConfig/sensorConfig/style/");
    const struct {
        const char* renamed;  // the style's new name
        const char* says;     // after "missing: the library reads it at every start"
    } cases[] = {
        {"style.xml",
         "; 'style.xml' beside it differs in case only (the camera's file system tells case apart: rename it "
         "'Style.xml')"},
        {"Styles.xml", "; is 'Styles.xml' beside it meant (the library reads 'Style.xml' only)?"},
        {"Stlye.XML", "; is 'Stlye.XML' beside it meant (the library reads 'Style.xml' only)?"},
        {"Sy.xml", ""},  // three edits away
        {"Default.xml", ""},
    };
    std::string current = "Style.xml";
    for (const auto& c : cases) {
        fs::rename(styleDir + current, styleDir + c.renamed);
        current = c.renamed;
        const Report report = lintTree();
        const std::vector<Finding>& f = report.rule("tree-files").findings;
        ASSERT_EQ(1u, f.size()) << sensorlint::formatText(report);
        EXPECT_EQ(path(kStyle), f[0].file);
        EXPECT_EQ(std::string("missing: the library reads it at every start") + c.says, f[0].reason) << c.renamed;
    }
}

// ---- Root causes and their consequences, on a hand-made report ----

// A cause (rule tree-files, subject given) names model-items-offered as its
// consequence rule; one finding of another rule decides by its rule and subject
// whether it becomes the cause's note or stays where it was found.
TEST(LintReportConsequences, OnlyTheNamedRulesAboutTheSameSubjectFollow) {
    const struct {
        const char* name;
        int64_t causeSubject;
        const char* rule;  // the other finding's rule
        int64_t subject;   // and its subject
        bool follows;
    } kRows[] = {
        {"same subject, a named rule", 7, "model-items-offered", 7, true},
        {"subject 0, a named rule", 0, "model-items-offered", 0, true},
        {"another subject", 7, "model-items-offered", 8, false},
        {"a rule the cause does not name", 7, "scheme-windows", 7, false},
        {"a cause without a subject", -1, "model-items-offered", -1, false},
    };
    for (const auto& row : kRows) {
        Report report;
        Finding cause;
        cause.file = "/a.xml";
        cause.reason = "the cause";
        cause.subject = row.causeSubject;
        cause.consequenceRules = {"model-items-offered"};
        report.add("tree-files", cause);
        Finding other;
        other.file = "/b.xml";
        other.reason = "what follows";
        other.subject = row.subject;
        report.add(row.rule, other);
        report.attachConsequences();
        const Finding& kept = report.rule("tree-files").findings.at(0);
        EXPECT_EQ(row.follows ? 1u : 0u, kept.notes.size()) << row.name;
        EXPECT_EQ(row.follows ? 0u : 1u, report.rule(row.rule).findings.size()) << row.name;
        if (row.follows && !kept.notes.empty()) {
            EXPECT_EQ("what follows", kept.notes[0].reason) << row.name;
        }
    }
}

}  // namespace
