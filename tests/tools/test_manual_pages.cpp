// The manual pages of sensor-lint and sensor-workbench in step with their
// --help: the same options, in the same order.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "ManualPage.h"

namespace {

struct Tool {
    const char* name;   // for the case's name
    const char* title;  // of the page's .TH line
    const char* program;
    const char* page;
};

const Tool kTools[] = {
    {"SensorLint", "SENSOR-LINT", SENSOR_LINT_PATH, SENSOR_LINT_MANPAGE},
    {"SensorWorkbench", "SENSOR-WORKBENCH", SENSOR_WORKBENCH_PATH, SENSOR_WORKBENCH_MANPAGE},
};

// A case is shown by its tool's name.
void PrintTo(const Tool& p_stTool, std::ostream* p_pOut) { *p_pOut << p_stTool.name; }

// What the program prints for --help (under the emulator in a cross build).
std::string helpOf(const std::string& p_strProgram) {
    const std::string emulator = SENSOR_TOOLS_EMULATOR;
    const std::string command = (emulator.empty() ? "" : emulator + " ") + p_strProgram + " --help";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

class ManualPageTest : public ::testing::TestWithParam<Tool> {};

TEST_P(ManualPageTest, ListsTheOptionsOfTheHelp) {
    std::ifstream file(GetParam().page);
    ASSERT_TRUE(file.good()) << GetParam().page;
    const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::vector<std::string> options = testsupport::helpOptions(helpOf(GetParam().program));
    ASSERT_GT(options.size(), 5u) << "the help lists its options";
    EXPECT_EQ(testsupport::manOptions(page), options);
    EXPECT_NE(page.find(std::string(".TH ") + GetParam().title + " 1 "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Tools, ManualPageTest, ::testing::ValuesIn(kTools),
                         [](const ::testing::TestParamInfo<Tool>& p_stInfo) {
                             return std::string(p_stInfo.param.name);
                         });

}  // namespace
