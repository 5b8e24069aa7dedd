// sensor-lint at the edges of its findings: which module is named as shadowed,
// a link to a sibling whose name starts with the tree's, the reason a rule was
// skipped, and where a finding without a line points.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
