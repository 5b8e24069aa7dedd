// The tools' common layer at the edges a tool relies on: a short option with an
// optional value, a file that grows while it is read, control names compared
// without their word breaks, command 0 (no key's), and the library's lines
// taken through a LogCapture and given back when it goes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BoundedFile.h"
#include "DeviceRoot.h"
#include "DeviceTree.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "LogCapture.h"
#include "StdoutCapture.h"
#include "ToolChannel.h"
#include "ToolNames.h"
#include "ToolOptions.h"
#include "ia_ioctrl.h"

namespace {

using sensortools::ToolOption;

// "-v" takes an optional value, joined only ("-vfull"); anything else is positional.
TEST(ToolCommonOptions, AShortOptionalValueIsJoinedNeverTheNextArgument) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> values;  // "-" for none
        std::vector<std::string> positional;
    };
    const std::vector<Case> cases = {
        {{"-v", "next"}, {"-"}, {"next"}},
        {{"-vfull", "next"}, {"full"}, {"next"}},
        {{"next", "-v"}, {"-"}, {"next"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> values, positional;
        const std::vector<ToolOption> table = {
            {nullptr, 'v', ToolOption::kOptional, [&values](const std::string* value, std::string&) {
                 values.push_back(value != nullptr ? *value : "-");
                 return true;
             }}};
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "tool");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        std::string error;
        ASSERT_TRUE(sensortools::parseToolOptions(
            static_cast<int>(argv.size()), argv.data(), table,
            [&positional](const std::string& arg, std::string&) {
                positional.push_back(arg);
                return true;
            },
            error))
            << error;
        EXPECT_EQ(c.values, values) << c.args[0];
        EXPECT_EQ(c.positional, positional) << c.args[0];
    }
}

// A file of /proc shows size 0 and reads as more: it grew past the size seen.
TEST(ToolCommonFiles, AFileThatGrowsWhileReadIsRefused) {
    std::string bytes = "left over", error;
    EXPECT_FALSE(boundedfile::readRegularFile("/proc/version", 1 << 20, bytes, error));
    EXPECT_EQ("/proc/version: grew past 0 bytes while read", error);
    EXPECT_EQ("", bytes);
}

TEST(ToolCommonNames, ControlNamesIgnoreCaseBlanksAndUnderscores) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"White Balance", "white_balance", true},
        {"WhiteBalance", "white balance", true},
        {"key_gamma", "KEY_GAMMA", true},
        {"White Balance", "WhiteBalanceMode", false},
        {"Gamma", "Gamma2", false},
        {"Gam-ma", "Gamma", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.same, toolnames::sameControlName(c.a, c.b)) << c.a << " / " << c.b;
}

TEST(ToolCommonNames, CommandZeroIsNoKeys) {
    uint32_t key = 12345;
    EXPECT_FALSE(toolnames::keyOfCommand(0, key));
    EXPECT_EQ(12345u, key);
    // A key that sends a command is found by it.
    size_t count = 0;
    const toolnames::ListedKey* keys = toolnames::listedKeys(count);
    for (size_t i = 0; i < count; ++i) {
        if (keys[i].nCmd == 0) continue;
        ASSERT_TRUE(toolnames::keyOfCommand(keys[i].nCmd, key)) << keys[i].szName;
        EXPECT_EQ(keys[i].nKey, key);
        break;
    }
}

TEST(ToolCommonNames, OwnCommandsAreFoundByTheirNumberOnly) {
    const uint32_t kNone = 0xFFFFFFF0u;
    EXPECT_EQ(nullptr, toolnames::ownCommand(kNone));
    EXPECT_EQ(nullptr, toolnames::ownCommand(0));
    const toolnames::OwnCommand* state = toolnames::ownCommand(IA_CMD_DN_STATE);
    ASSERT_NE(nullptr, state);
    EXPECT_STREQ("DayNightState", state->szName);
    const toolnames::OwnCommand* list = toolnames::ownCommand(IA_CMD_DYNAMIC_PARAMS_CMDS_GET);
    ASSERT_NE(nullptr, list);
    EXPECT_STREQ("CommandList", list->szName);
}

// What the standard-error handler writes for a group, with standard error in a file.
std::string writtenToStandardError(const std::string& p_strText) {
    const std::string file = testsupport::processTempDir() + "/logcapture-stderr.txt";
    fflush(stderr);
    const int saved = dup(fileno(stderr));
    FILE* out = fopen(file.c_str(), "w+");
    if (out == nullptr || saved < 0) return "<cannot redirect>";
    dup2(fileno(out), fileno(stderr));
    sensortools::LogLine line{0, "", "f.cpp", 1, p_strText};
    sensortools::toStandardError()(line);
    fflush(stderr);
    dup2(saved, fileno(stderr));
    close(saved);
    std::string text;
    rewind(out);
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
    fclose(out);
    remove(file.c_str());
    return text;
}

TEST(ToolCommonStandardError, GetsWholeLines) {
    EXPECT_EQ("abc\n", writtenToStandardError("abc"));
    EXPECT_EQ("abc\n", writtenToStandardError("abc\n"));
    EXPECT_EQ("a\nb\n", writtenToStandardError("a\nb"));
    EXPECT_EQ("", writtenToStandardError(""));
}

// Once a capture is gone the library's lines are on standard output again and
// its handler is never called.
class ToolCommonLogCapture : public testsupport::DeviceRootTest {};

TEST_F(ToolCommonLogCapture, AGoneCaptureGetsNoLines) {
    int calls = 0;
    ISensorController controller;
    keycmd row{};
    // A look-up that finds nothing logs a debug line at the highest level.
    testsupport::setDebugSign("9\n0\n");
    {
        sensortools::LogCapture capture([&calls](const sensortools::LogLine&) { ++calls; });
        testsupport::StdoutCapture console;
        console.start();
        controller.findFromKeyCmdMap(nullptr, 999999, row);
        EXPECT_EQ("", console.stop());
    }
    ASSERT_GT(calls, 0) << "the look-up logs through the sink";
    const int before = calls;
    testsupport::StdoutCapture console;
    console.start();
    controller.findFromKeyCmdMap(nullptr, 999999, row);
    EXPECT_NE("", console.stop());
    testsupport::removeDebugSign();
    EXPECT_EQ(before, calls);
}

// A capture without a handler takes the lines and drops them.
TEST_F(ToolCommonLogCapture, ACaptureWithoutAHandlerDropsTheLines) {
    ISensorController controller;
    keycmd row{};
    testsupport::setDebugSign("9\n0\n");
    testsupport::StdoutCapture console;
    console.start();
    {
        sensortools::LogCapture capture{sensortools::LogCapture::Handler()};
        controller.findFromKeyCmdMap(nullptr, 999999, row);
    }
    EXPECT_EQ("", console.stop());
    testsupport::removeDebugSign();
}

// ---- A device directory's listing ----

class ToolCommonDeviceDir : public testsupport::DeviceRootTest {};

// Regular files by name with their sizes; hidden files and directories are not listed.
TEST_F(ToolCommonDeviceDir, ListsTheVisibleRegularFiles) {
    const std::string dir = host::hostPath("/hd1/listed");
    ASSERT_EQ(0, system(("mkdir -p '" + dir + "/sub'").c_str()));
    const struct {
        const char* name;
        const char* bytes;
    } kFiles[] = {{"b.xml", "12345"}, {"a.txt", "abc"}, {".hidden", "x"}, {".a.swp", "xy"}};
    for (const auto& f : kFiles) {
        FILE* out = fopen((dir + "/" + f.name).c_str(), "w");
        ASSERT_NE(nullptr, out);
        fputs(f.bytes, out);
        fclose(out);
    }
    std::vector<std::string> lines;
    ASSERT_TRUE(devicetree::listDeviceDir("/hd1/listed", lines));
    EXPECT_EQ((std::vector<std::string>{"a.txt 3", "b.xml 5"}), lines);
    lines.clear();
    EXPECT_FALSE(devicetree::listDeviceDir("/hd1/none", lines));
}

// ---- The tools' default wait scale ----

TEST(ToolCommonWaitScale, TheDefaultWaitScaleGivesWayOnlyToAScaleGiven) {
    const char* saved = getenv("SENSOR_SIM_TIME_SCALE");
    const std::string before = saved != nullptr ? saved : "";
    const struct {
        const char* env;  // nullptr: not set
        double scale;     // the scale in force after applyDefaultWaitScale(0.25)
    } kRows[] = {{nullptr, 0.25}, {"", 0.25}, {"3", 7}};
    for (const auto& row : kRows) {
        if (row.env != nullptr) {
            setenv("SENSOR_SIM_TIME_SCALE", row.env, 1);
        } else {
            unsetenv("SENSOR_SIM_TIME_SCALE");
        }
        host::setWaitScale(7);
        sensortools::applyDefaultWaitScale(0.25);
        EXPECT_EQ(row.scale, host::waitScale()) << (row.env != nullptr ? row.env : "(not set)");
    }
    if (saved != nullptr) {
        setenv("SENSOR_SIM_TIME_SCALE", before.c_str(), 1);
    } else {
        unsetenv("SENSOR_SIM_TIME_SCALE");
    }
    host::setWaitScale(0);
}

}  // namespace
