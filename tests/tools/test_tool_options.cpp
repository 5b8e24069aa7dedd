// The tools' one option parser: its forms and its messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolChannel.h"
#include "ToolOptions.h"

namespace {

using sensortools::ToolOption;

// What a command line made of the options of the table below.
struct Parsed {
    bool ok = false;
    std::string error;
    int channel = 1;
    bool keep = false;
    bool traced = false, full = false;
    std::vector<std::string> commands, positional;
    sensortools::TreeOptions tree;
};

Parsed parse(std::vector<std::string> args) {
    Parsed p;
    std::vector<ToolOption> table = sensortools::treeOptions(p.tree);
    table.push_back(sensortools::channelOption(p.channel));
    table.push_back(sensortools::flagOption("keep", 'k', p.keep));
    table.push_back({"trace", 0, ToolOption::kOptional, [&p](const std::string* value, std::string&) {
                         p.traced = true;
                         p.full = value != nullptr && *value == "full";
                         return true;
                     }});
    table.push_back({nullptr, 'e', ToolOption::kRequired, [&p](const std::string* value, std::string&) {
                         p.commands.push_back(*value);
                         return true;
                     }});
    args.insert(args.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    const sensortools::PositionalArgument positional = [&p](const std::string& arg, std::string&) {
        p.positional.push_back(arg);
        return true;
    };
    p.ok = sensortools::parseToolOptions(static_cast<int>(argv.size()), argv.data(), table, positional, p.error);
    return p;
}

TEST(ToolOptionsTest, ValuesFollowOrAreJoined) {
    const Parsed p = parse({"--channel=2", "--root", "/r", "-e", "init", "-eget 34", "-k", "--trace", "--sample=/s",
                            "tree", "--", "--keep"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(2, p.channel);
    EXPECT_EQ("/r", p.tree.root);
    EXPECT_EQ("/s", p.tree.sample);
    EXPECT_EQ((std::vector<std::string>{"init", "get 34"}), p.commands);
    EXPECT_TRUE(p.keep);
    EXPECT_TRUE(p.traced);
    EXPECT_FALSE(p.full) << "an optional value only after =";
    EXPECT_EQ((std::vector<std::string>{"tree", "--keep"}), p.positional) << "-- ends the options";
    EXPECT_TRUE(parse({"--trace=full"}).full);
}

TEST(ToolOptionsTest, RefusalsNameTheOption) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--nosuch"}, "unknown option --nosuch"},
        {{"--nosuch=1"}, "unknown option --nosuch"},
        {{"-x"}, "unknown option -x"},
        {{"--channel"}, "--channel needs a value"},
        {{"-e"}, "-e needs a value"},
        {{"--channel=3"}, "--channel takes 1 or 2"},
        {{"--keep=yes"}, "--keep takes no value"},
        {{"-kx"}, "-k takes no value"},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_FALSE(p.ok) << c.args[0];
        EXPECT_EQ(c.error, p.error) << c.args[0];
    }
    EXPECT_EQ("sensor-lint: unknown option --x (sensor-lint --help lists the options)",
              sensortools::optionError("sensor-lint", "unknown option --x"));
}

// ---- Arguments that look like options ----

TEST(ToolOptionsTest, ALoneDashIsAnArgument) {
    const Parsed p = parse({"-", "-k", "-"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.keep);
    EXPECT_EQ((std::vector<std::string>{"-", "-"}), p.positional);
}

}  // namespace
