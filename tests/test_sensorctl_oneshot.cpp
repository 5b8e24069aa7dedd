// sensorctl's one-shot options as a v4l2-ctl user meets them: the answers in
// that tool's forms on standard output, errors on standard error and in the
// exit status, sets kept on an explicit tree, and the library's own lines
// only when asked for.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceFiles.h"
#include "DeviceRoot.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

namespace {

#ifdef SENSORCTL_PATH
const char* const kTool = SENSORCTL_PATH;
const char* const kEmulator = SENSORCTL_EMULATOR;
#else
const char* const kTool = nullptr;
const char* const kEmulator = "";
#endif

// What one run of the tool left: its standard output, standard error and exit status.
struct ToolRun {
    std::string out;
    std::string err;
    int status = -1;
};

std::string readAll(int p_nFd) {
    std::string text;
    char buffer[4096];
    while (true) {
        const ssize_t n = read(p_nFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// Runs the tool with p_strInput on its standard input; standard error goes to a file.
ToolRun runTool(const std::vector<std::string>& p_vecArgs, const std::string& p_strInput = "",
                const std::vector<std::string>& p_vecEnv = {}) {
    ToolRun run;
    const std::string errFile = testsupport::processTempDir() + "/oneshot-stderr";
    const std::string inFile = testsupport::processTempDir() + "/oneshot-stdin";
    std::ofstream(inFile) << p_strInput;
    int out[2];
    if (pipe(out) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(inFile.c_str(), O_RDONLY);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(err, 2);
        close(out[0]);
        close(out[1]);
        putenv(strdup(("TMPDIR=" + testsupport::processTempDir()).c_str()));
        for (const std::string& e : p_vecEnv) putenv(strdup(e.c_str()));
        std::vector<std::string> argv;
        if (kEmulator[0] != '\0') argv.push_back(kEmulator);
        argv.push_back(kTool);
        argv.insert(argv.end(), p_vecArgs.begin(), p_vecArgs.end());
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(&a[0]);
        cargv.push_back(nullptr);
        execvp(cargv[0], cargv.data());
        _exit(127);
    }
    close(out[1]);
    run.out = readAll(out[0]);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream errIn(errFile);
    run.err.assign(std::istreambuf_iterator<char>(errIn), std::istreambuf_iterator<char>());
    return run;
}

// The sample tree copied into the test's device root, to be named with --root.
class OneShotTest : public testsupport::DeviceRootTest {
protected:
    void SetUp() override {
        if (kTool == nullptr) GTEST_SKIP() << "built without sensorctl";
        DeviceRootTest::SetUp();
        m_strTree = m_strRoot + "/tree";
        fs::copy(SENSORCTL_SAMPLE_TREE, m_strTree, fs::copy_options::recursive);
    }
    std::string m_strTree;
};

TEST_F(OneShotTest, AnIdNoControlHasIsAnError) {
    for (const char* id : {"-2147483648", "99999"}) {
        const ToolRun run = runTool({"--root", m_strTree, std::string("--get-ctrl=") + id});
        EXPECT_EQ(1, run.status) << id << "\n" << run.out << run.err;
        EXPECT_THAT(run.out + run.err, HasSubstr(std::string("no control ") + id + " on this channel"));
        EXPECT_THAT(run.out, Not(HasSubstr(std::string(id) + "=")));  // no value made up for it
        EXPECT_THAT(run.out, Not(HasSubstr(std::string(id) + ": ")));
    }
}

}  // namespace

// set's two options exclude each other: a value in range is not sent either.
TEST_F(OneShotTest, StrictAndForceTogetherAreRefusedAndSendNothing) {
    const ToolRun run = runTool({"--root", m_strTree, "-e", "init", "-e", "set --strict --force Brightness=61", "-e",
                                 "set --force --strict (34,61)", "-e", "get Brightness"});
    EXPECT_EQ(1, run.status) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("=> set --strict --force Brightness=61 -> error: --strict and --force exclude each "
                                   "other"));
    EXPECT_THAT(run.out,
                HasSubstr("=> set --force --strict (34,61) -> error: --strict and --force exclude each other"));
    EXPECT_THAT(run.out, HasSubstr("=> get Brightness -> Brightness(34)=50"));
}

// With -v the library's lines go to standard error (under --json too), without those of the
// tool's own look-ups (the catalogue a name is resolved from).
TEST_F(OneShotTest, JsonLeavesTheLookupsLibraryLinesOut) {
    const ToolRun run =
        runTool({"--root", m_strTree, "--json", "-v", "-e", "init", "-e", "debug 6", "-e", "set Brightness=50"});
    EXPECT_EQ(0, run.status) << run.out << run.err;
    EXPECT_THAT(run.err, HasSubstr("fun:setParameters")) << "the set's own lines are there";
    EXPECT_THAT(run.err, Not(HasSubstr("SensorDnaStyle.cpp"))) << "the catalogue's are not";
    EXPECT_THAT(run.err, Not(HasSubstr("fun:doIaCmd")));
}

// The factory slot past the user schemes is not a scheme a user selects, and
// set1 checks its value as set does.
TEST_F(OneShotTest, SchemesOutsideTheUserSchemesAndSet1OutsideTheRangeAreRefused) {
    const ToolRun run = runTool({"--root", m_strTree, "-e", "init", "-e", "scheme 4", "-e", "scheme -1", "-e",
                                 "scheme 3", "-e", "set1 34 999", "-e", "set1 34 100", "-e", "get 34"});
    EXPECT_EQ(1, run.status) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("=> scheme 4 -> error: schemes are 0..3\n"));
    EXPECT_THAT(run.out, HasSubstr("=> scheme -1 -> error: schemes are 0..3\n"));
    EXPECT_THAT(run.out, HasSubstr("=> scheme 3 -> true\n"));
    EXPECT_THAT(run.out, HasSubstr("=> set1 34 999 -> error: refused: outside the range or menu, nothing sent"));
    EXPECT_THAT(run.out, HasSubstr("=! outside the range: (34,999): Brightness(34) takes 0..100\n"));
    EXPECT_THAT(run.out, HasSubstr("=> set1 34 100 -> 0\n"));
    EXPECT_THAT(run.out, HasSubstr("=> get 34 -> Brightness(34)=100"));
}

// --version names the libraries too, the shared library by the file this run loaded.
TEST_F(OneShotTest, VersionNamesTheLibraries) {
    const ToolRun run = runTool({"--version"});
    EXPECT_EQ(0, run.status);
    EXPECT_THAT(run.out, HasSubstr(std::string("sensorctl ") + SENSORDLL_VERSION + "\n"));
    EXPECT_THAT(run.out, HasSubstr(std::string("libsensordll ") + SENSORDLL_VERSION + " (/"));
    EXPECT_THAT(run.out, HasSubstr("libsensordll.so." + std::string(SENSORDLL_VERSION) + ")\n"));
    EXPECT_THAT(run.out, HasSubstr("TinyXML "));
    EXPECT_THAT(run.out, HasSubstr("nlohmann_json 3."));
}

// The library's console lines (the style trimming's at init, debug lines) are
// shown only with -v, and then on standard error, never among the results.
TEST_F(OneShotTest, LibraryLinesOnlyWithVerboseAndOnStandardError) {
    const std::vector<std::string> script = {"-e", "init", "-e", "debug 6", "-e", "get 34"};
    std::vector<std::string> args = {"--root", m_strTree};
    args.insert(args.end(), script.begin(), script.end());
    const ToolRun quiet = runTool(args);
    EXPECT_EQ(0, quiet.status) << quiet.out << quiet.err;
    EXPECT_THAT(quiet.out, HasSubstr("=> get 34 -> Brightness(34)=50\n"));
    for (const std::string& stream : {quiet.out, quiet.err}) {
        EXPECT_THAT(stream, Not(HasSubstr("dnaCmdList")));
        EXPECT_THAT(stream, Not(HasSubstr("[sensor dbg]")));
    }
    args.push_back("--verbose");
    const ToolRun verbose = runTool(args);
    EXPECT_EQ(0, verbose.status);
    EXPECT_EQ(quiet.out, verbose.out) << "standard output holds the results alone";
    EXPECT_THAT(verbose.err, HasSubstr("dnaCmdList"));
    EXPECT_THAT(verbose.err, HasSubstr("[sensor dbg] file:ParamText.cpp fun:getParameter"));
}

// A one-shot set on a tree of the user's is recorded and saved, as the camera
// application keeps what it sets; on the temporary copy the tool says it goes.
TEST_F(OneShotTest, SetIsSavedOnAnExplicitTreeAndSaidLostOnTheCopy) {
    const ToolRun set = runTool({"--root", m_strTree, "--set-ctrl=Brightness=61,gamma=Gamma1.8"});
    EXPECT_EQ(0, set.status) << set.err;
    EXPECT_EQ("", set.out) << "a set says nothing when it worked";
    const ToolRun get = runTool({"--root", m_strTree, "-C", "brightness,gamma"});
    EXPECT_EQ(0, get.status) << get.err;
    EXPECT_EQ("brightness: 61\ngamma: 1\n", get.out);
    const ToolRun shortSet = runTool({"--root", m_strTree, "-c", "brightness=62"});
    EXPECT_EQ(0, shortSet.status) << shortSet.err;
    EXPECT_EQ("brightness: 62\n", runTool({"--root", m_strTree, "--get-ctrl=Brightness"}).out);

    const ToolRun onCopy = runTool({"-c", "brightness=63"});
    EXPECT_EQ(0, onCopy.status);
    EXPECT_THAT(onCopy.err, HasSubstr("the values set are not kept: the tree is a temporary copy"));
}

// A pair without its value is an error, and nothing of the option is set.
TEST_F(OneShotTest, MalformedSetCtrlIsAnErrorAndSetsNothing) {
    for (const char* pairs : {"brightness", "brightness=61,gamma", "=61", "brightness="}) {
        const ToolRun run = runTool({"--root", m_strTree, std::string("--set-ctrl=") + pairs});
        EXPECT_EQ(1, run.status) << pairs << "\n" << run.out << run.err;
        EXPECT_THAT(run.err, HasSubstr("is not NAME=VALUE; nothing was set")) << pairs;
    }
    EXPECT_EQ("brightness: 50\n", runTool({"--root", m_strTree, "--get-ctrl=brightness"}).out);
    // In a script's form (with --json) the same refusal is a result that is not ok.
    const ToolRun json = runTool({"--root", m_strTree, "--json", "--set-ctrl=brightness"});
    EXPECT_EQ(1, json.status);
    EXPECT_THAT(json.out, HasSubstr("\"ok\":false"));
    EXPECT_THAT(json.out, Not(HasSubstr("\"sent\":true")));
}

// --get-ctrl answers "name: value", one a line and nothing else; a control
// that fails gets its error on standard error and the others still come.
TEST_F(OneShotTest, GetCtrlAnswersInV4l2FormsWithPartialErrors) {
    const ToolRun run = runTool({"--root", m_strTree, "--get-ctrl=brightness,nosuch,KEY_GAMMA,2337"});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("brightness: 50\ngamma: 2\nsaturation: 50\n", run.out);
    EXPECT_THAT(run.err, HasSubstr("sensorctl: nosuch: no control named \"nosuch\""));
    EXPECT_THAT(run.err, Not(HasSubstr("brightness")));
}

// -l lists the controls under the headings of the style's tabs, each row with
// its step; the long aliases give the same; -L adds the menu items.
TEST_F(OneShotTest, ListIsGroupedUnderTheTabsWithTheStep) {
    const ToolRun list = runTool({"--root", m_strTree, "-l"});
    EXPECT_EQ(0, list.status) << list.err;
    const size_t scheme = list.out.find("\nScheme Controls\n\n");
    const size_t image = list.out.find("\nImage Controls\n\n");
    ASSERT_NE(std::string::npos, scheme) << list.out;
    ASSERT_NE(std::string::npos, image) << list.out;
    EXPECT_LT(scheme, image) << "the tabs in the style's order";
    const size_t row = list.out.find(
        "                     brightness 0x00000022 (int)   : min=0 max=100 step=1 "
        "default=50 value=50\n");
    ASSERT_NE(std::string::npos, row) << list.out;
    EXPECT_GT(row, image) << "brightness is on the image tab";
    EXPECT_THAT(list.out, Not(HasSubstr("=> ")));
    EXPECT_THAT(list.out, Not(HasSubstr("Gamma2.0")));
    EXPECT_EQ(list.out, runTool({"--root", m_strTree, "--list-ctrls"}).out);

    const ToolRun menus = runTool({"--root", m_strTree, "--list-ctrls-menus"});
    EXPECT_EQ(0, menus.status);
    EXPECT_THAT(menus.out, HasSubstr("gamma 0x000009e0 (menu)  : min=0 max=2 default=2 value=2\n\t\t\t\t0: Gamma1.6\n"
                                     "\t\t\t\t1: Gamma1.8\n\t\t\t\t2: Gamma2.0\n"));
    EXPECT_EQ(menus.out, runTool({"--root", m_strTree, "-L"}).out);
}

// --snapshot writes the picture as a one-shot; --list-devices shows the
// machine, its modules and cameras without starting the channel.
TEST_F(OneShotTest, SnapshotAndListDevices) {
    const std::string picture = m_strRoot + "/shot.png";
    const ToolRun shot = runTool({"--root", m_strTree, "--snapshot=" + picture});
    EXPECT_EQ(0, shot.status) << shot.err;
    EXPECT_EQ(picture + " (640x360 PNG)\n", shot.out);
    EXPECT_TRUE(fs::is_regular_file(picture));
    EXPECT_EQ(1, runTool({"--root", m_strTree, "--snapshot=" + m_strRoot + "/shot.jpg"}).status);

    const ToolRun devices = runTool({"--root", m_strTree, "--list-devices"});
    EXPECT_EQ(0, devices.status) << devices.err;
    EXPECT_THAT(devices.out, HasSubstr("(hardware code BX330-A, device type 1):\n"));
    EXPECT_THAT(devices.out, HasSubstr("\tmodule 3 (max_scheme=4)"));
    EXPECT_THAT(devices.out, HasSubstr("(in use: init starts from it)\n"));
    EXPECT_THAT(devices.out, HasSubstr("\tcameras: 1 (visible)\n"));
}

// A value sent without being recorded stays in force across a switch (which
// compares records): get and show say so, by key.
TEST_F(OneShotTest, ValuesInForceButNotRecordedAreNamed) {
    const ToolRun run = runTool({"--root", m_strTree, "-e", "init", "-e", "set Brightness=80 0", "-e", "scheme 1", "-e",
                                 "get Brightness Saturation", "-e", "show", "-e", "set Brightness=80", "-e", "show"});
    EXPECT_EQ(0, run.status) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("=> get Brightness Saturation -> Brightness(34)=50 (ISP 80: in force, not "
                                   "recorded) Saturation(2337)=50\n"));
    EXPECT_THAT(run.out, HasSubstr("=| Brightness(34)=50 (ISP 80: in force, not recorded)\n"));
    const size_t warning = run.out.find("=! 1 in force but not recorded (a switch keeps them): Brightness(34)\n");
    ASSERT_NE(std::string::npos, warning) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("in force but not recorded", warning + 10))
        << "once recorded, nothing to say";
}

// A switch makes its scheme current before it sends the values and journals
// itself: wait-scheme waits for the whole switch. The switch of the sensor
// thread is held inside the ISP (brightness differs between the schemes), so
// the half-done switch is there to see, whatever the machine's load; the
// scheme it leaves is not current any more, though the journal's newest entry
// ends in it.
TEST_F(OneShotTest, WaitSchemeWaitsUntilTheSwitchIsJournalled) {
    const ToolRun run = runTool({"--root", m_strTree,
                                 "-e",     "init",
                                 "-e",     "scheme 1",
                                 "-e",     "set (8001,18)(8002,0)(8003,24)(8004,0)(34,70)",
                                 "-e",     "flush",
                                 "-e",     "scheme 0",
                                 "-e",     "set (8001,6)(8002,0)(8003,18)(8004,0)",
                                 "-e",     "clock 07:00",
                                 "-e",     "set (8000,1)",
                                 "-e",     "flush",
                                 "-e",     "isp-hold 34",
                                 "-e",     "clock 20:00 frozen",
                                 "-e",     "wait-scheme 1 300",
                                 "-e",     "wait-scheme 0 300",
                                 "-e",     "isp-release",
                                 "-e",     "wait-scheme 1 30000",
                                 "-e",     "journal"});
    EXPECT_EQ(0, run.status) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("\n=> wait-scheme 1 300 -> false scheme ")) << "not over while its values wait";
    EXPECT_THAT(run.out, HasSubstr("\n=> wait-scheme 0 300 -> false scheme 1\n"))
        << "the scheme left is no longer current, though the journal's newest entry still ends in it";
    EXPECT_THAT(run.out, HasSubstr("\n=> wait-scheme 1 30000 -> true scheme 1\n"));
    EXPECT_THAT(run.out, HasSubstr("\n=> journal -> 4 switch(es)"));
    EXPECT_THAT(run.out,
                HasSubstr(" 0 -> 1 time-window clock 20:00 window 18:00-24:00; mode time, normal, keys 1, ok"));
}

// ---- The name and type of each listed control ----

// -l names a control by its display name, or by its key name without "KEY_"
// when the style gives none, and types a slider or a spin as int.
TEST_F(OneShotTest, ListNamesAndTypesEveryKindOfControl) {
    const fs::path style = fs::path(m_strTree) / "hd1/moduleConfig/sensorConfig/style/Style.xml";
    std::ifstream in(style);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::string named = "<item id=\"34\" type=\"slider\" name=\"Brightness\"";
    const size_t at = text.find(named);
    ASSERT_NE(std::string::npos, at);
    text.replace(at, named.size(), "<item id=\"34\" type=\"slider\"");
    std::ofstream(style) << text;

    const ToolRun list = runTool({"--root", m_strTree, "-l"});
    ASSERT_EQ(0, list.status) << list.err;
    const char* const kRows[] = {
        " brightness 0x00000022 (int)   : min=0 max=100 step=1",        // no display name: the key's
        " scheme_start_hour 0x00001f41 (int)   : min=0 max=23 step=1",  // a spin
        " gamma 0x000009e0 (menu)  : min=0 max=2",                      // a combo
    };
    for (const char* row : kRows) EXPECT_THAT(list.out, HasSubstr(row)) << list.out;
}
