// sensorctl, run as a program: scripts on a small device tree and their result
// lines, -e commands on camera 2, leaving on SIGTERM, the default working copy
// of the sample device, the help text and the version; the controls by name on
// the sample device, validation warnings and --strict, JSON output parsed back,
// option forms, the manual page in step with --help, the live trace, zero bytes
// and colour escapes, the prompt driven through a pseudo-terminal, and the
// journal of switches and the decision (text and JSON).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "Console.h"
#include "DeviceFiles.h"
#include "DeviceRoot.h"
#include "HostControls.h"
#include "ManualPage.h"

using ::testing::HasSubstr;

namespace fs = std::filesystem;

namespace {

#ifdef SENSORCTL_PATH
const char* const kTool = SENSORCTL_PATH;
const char* const kEmulator = SENSORCTL_EMULATOR;
const char* const kManPage = SENSORCTL_MANPAGE;
#else
const char* const kTool = nullptr;
const char* const kEmulator = "";
const char* const kManPage = "";
#define SENSORDLL_VERSION ""
#endif

// The tool's command line, under the emulator in a cross build.
std::vector<std::string> toolArgv(const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    if (kEmulator[0] != '\0') argv.push_back(kEmulator);
    argv.push_back(kTool);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

[[noreturn]] void execTool(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<std::string> argv = toolArgv(args);
    std::vector<char*> cargv;
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    execvp(cargv[0], cargv.data());
    _exit(127);
}

// A child process of the tool with pipes on its standard input and output;
// standard error goes with the output, or to the file p_strErrorFile.
class ToolProcess {
public:
    ToolProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::string& p_strErrorFile = "") {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            const int err =
                p_strErrorFile.empty() ? out[1] : open(p_strErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            execTool(args, env);
        }
        close(in[0]);
        close(out[1]);
        m_nIn = in[1];
        m_nOut = out[0];
    }
    ~ToolProcess() {
        closeInput();
        if (m_nOut >= 0) close(m_nOut);
        if (m_pid > 0 && !m_bReaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    bool started() const { return m_pid > 0; }
    void write(const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(m_nIn, text.data() + done, text.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    void closeInput() {
        if (m_nIn >= 0) close(m_nIn);
        m_nIn = -1;
    }
    // Reads until the output holds the text, or until the output ends.
    bool readUntil(const std::string& text) {
        while (m_strOut.find(text) == std::string::npos) {
            if (!readSome()) return false;
        }
        return true;
    }
    void signal(int sig) { kill(m_pid, sig); }
    // Reads to the end of the output and returns the exit status (-1 when killed by a signal).
    int finish() {
        while (readSome()) {
        }
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_bReaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& output() const { return m_strOut; }

private:
    bool readSome() {
        char buffer[4096];
        ssize_t n;
        do {
            n = read(m_nOut, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return false;
        m_strOut.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t m_pid = -1;
    int m_nIn = -1;
    int m_nOut = -1;
    bool m_bReaped = false;
    std::string m_strOut;
};

// The lines of the output that start with one of the prefixes.
std::vector<std::string> linesStartingWith(const std::string& output, const std::vector<std::string>& prefixes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        for (const std::string& prefix : prefixes) {
            if (line.compare(0, prefix.size(), prefix) == 0) {
                lines.push_back(line);
                break;
            }
        }
        start = end + 1;
    }
    return lines;
}

// The tool's own lines: results ("=> ") and their continuation lines ("=| ").
std::vector<std::string> markedLines(const std::string& output) { return linesStartingWith(output, {"=> ", "=| "}); }

// A small device tree in the test's device root: a style with the scheme keys,
// brightness and saturation, and the shutter limit whose options the sensor
// model trims; a module configuration with two schemes.
class SensorctlTest : public testsupport::DeviceRootTest {
protected:
    void SetUp() override {
        if (kTool == nullptr) GTEST_SKIP() << "built without sensorctl";
        DeviceRootTest::SetUp();
        testsupport::writeDeviceFile(
            "/hd1/moduleConfig/sensorConfig/style/Style.xml",
            "<style><tab key=\"scheme\"><item id=\"8000\" value=\"0\"/><item id=\"8001\" value=\"0\"/>"
            "<item id=\"8002\" value=\"0\"/><item id=\"8003\" value=\"24\"/><item id=\"8004\" value=\"0\"/></tab>"
            "<tab key=\"image\"><item id=\"34\" value=\"50\"/><item id=\"2337\" value=\"55\"/>"
            "<item id=\"49\" value=\"100\"><option index=\"1\"/><option index=\"2\"/><option index=\"3\"/>"
            "<option index=\"4\"/></item></tab></style>\n");
        testsupport::writeDeviceFile("/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity.xml",
                                     "<entry nosuchfield=\"1\"/>\n");
        testsupport::writeMachineInfo(1);
        testsupport::writeDeviceFile("/hd1/moduleConfig/moduleConfig.xml",
                                     "<moduleConfig><module id=\"5\" parameters=\"p\" detail=\"(max_scheme=2)\"/>"
                                     "</moduleConfig>\n");
        testsupport::writeDeviceFile(
            "/sensor-model.xml",
            "<sensor><channel id=\"0\"><commands list=\"49\"/>"
            "<range cmd=\"49\" kind=\"0\" default=\"2\" items=\"1 2 4\"/></channel></sensor>\n");
    }

    // The child's temporary files go to the test's own temporary directory.
    std::vector<std::string> env() const { return {"TMPDIR=" + testsupport::processTempDir()}; }
};

TEST_F(SensorctlTest, ScriptOnADeviceTreeGivesItsResultLines) {
    ToolProcess tool({"--root", m_strRoot}, env());
    ASSERT_TRUE(tool.started());
    tool.write(
        "# start-up creates the scheme files\n"
        "files\n"
        "init\n"
        "files\n"
        "\n"
        "set (34,60)(2337,70)\n"
        "get 34\n"
        "gets (34,2337)\n"
        "flush\n"
        "records /mnt/mtd/code/config_file/sensor0.cfg\n"
        "hexdump /mnt/mtd/code/config_file/sensor0.cfg 16\n"
        "clear-trace\n"
        "scheme 1\n"
        "calls 0\n"
        "style 49\n"
        "reset\n"
        "scheme\n"
        "get 34\n");
    tool.closeInput();
    EXPECT_EQ(0, tool.finish()) << tool.output();

    std::vector<std::string> expected = {
        "=> files -> 0 file(s) in /mnt/mtd/code/config_file",
        "=> init -> true (module 5, detail (max_scheme=2); module configuration document)",
        "=> files -> 3 file(s) in /mnt/mtd/code/config_file",
        "=| sensor0.cfg 64",
        "=| sensor1.cfg 64",
        "=| snsversion.cfg 4",
        "=> set (34,60)(2337,70) -> 0",
        "=> get 34 -> KEY_BRIGHTNESS(34)=60",
        "=> gets (34,2337) -> true (34,60)(2337,70)",
        "=> flush -> 0",
        "=> records /mnt/mtd/code/config_file/sensor0.cfg -> 8 records",
        "=| (8000,0)(8001,0)(8002,0)(8003,24)(8004,0)(34,60)(2337,70)(49,2)",
        "=> hexdump /mnt/mtd/code/config_file/sensor0.cfg 16 -> 64 bytes",
        "=| 00000000  40 1f 00 00 00 00 00 00 41 1f 00 00 00 00 00 00",
        "=> clear-trace -> cleared",
        "=> scheme 1 -> true",
        "=> calls 0 -> 2 ISP call(s)",
        "=| isp ch=0 cmd=34 opt=0 rc=0 words=50",
        "=| isp ch=0 cmd=2337 opt=0 rc=0 words=55",
        "=> style 49 -> 1 element(s) with id 49",
        "=| <item id=\"49\" value=\"2\">",
        "=|   <option index=\"1\" />",
        "=|   <option index=\"2\" />",
        "=|   <option index=\"4\" />",
        "=| </item>",
        "=> reset -> true",
        "=> scheme -> true 0",
        "=> get 34 -> KEY_BRIGHTNESS(34)=50",
        "=> end (end of input) -> uinit",
    };
    EXPECT_EQ(expected, markedLines(tool.output()));
    EXPECT_TRUE(testsupport::deviceFileExists("/mnt/mtd/code/config_file/sensor1.cfg")) << "--root is used in place";
}

TEST_F(SensorctlTest, JournalAndWhyExplainATimeDrivenSwitch) {
    ToolProcess tool({"--root", m_strRoot}, env());
    ASSERT_TRUE(tool.started());
    tool.write(
        "init\n"
        "scheme 1\n"
        "set (8001,18)(8002,0)(8003,24)(8004,0)(34,70)\n"
        "flush\n"
        "scheme 0\n"
        "set (8001,6)(8002,0)(8003,18)(8004,0)\n"
        "clock 07:00\n"
        "set (8000,1)\n"
        "flush\n"
        "clock 20:00 frozen\n"
        "wait-scheme 1 30000\n"
        "journal\n"
        "journal --json\n"
        "why\n"
        "why --json\n"
        "journal 5\n");
    tool.closeInput();
    EXPECT_EQ(1, tool.finish()) << tool.output();  // the last command is refused

    const std::vector<std::string> lines = markedLines(tool.output());
    auto after = [&lines](const std::string& command) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].compare(0, 3 + command.size() + 4, "=> " + command + " -> ") == 0) return i;
        return lines.size();
    };
    // Start-up, the two client switches, then the thread's switch at 20:00.
    const size_t journal = after("journal");
    ASSERT_LT(journal + 4, lines.size());
    EXPECT_EQ("=> journal -> 4 switch(es), oldest first (the latest 64 are kept)", lines[journal]);
    // "=| #N YYYY-MM-DD HH:MM:SS rest": the number, the time of day and the rest.
    struct Stamped {
        std::string number, time, rest;
    };
    auto stamped = [](const std::string& line, Stamped& out) {
        if (line.compare(0, 4, "=| #") != 0) return false;
        size_t blank = line.find(' ', 4);
        if (blank == std::string::npos || line.size() < blank + 21 || line[blank + 11] != ' ' ||
            line[blank + 20] != ' ')
            return false;
        out.number = line.substr(4, blank - 4);
        out.time = line.substr(blank + 12, 8);
        out.rest = line.substr(blank + 21);
        return true;
    };
    const std::vector<std::string> expected = {
        "-1 -> 0 start-up init; mode fixed, normal, keys 3, ok",
        "0 -> 1 client setParamScheme(1); mode fixed, normal, keys 0, ok",
        "1 -> 0 client setParamScheme(0); mode fixed, normal, keys 1, ok",
        "0 -> 1 time-window clock 20:00 window 18:00-24:00; mode time, normal, keys 1, ok; simulated clock",
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        Stamped entry;
        ASSERT_TRUE(stamped(lines[journal + 1 + i], entry)) << lines[journal + 1 + i];
        EXPECT_EQ(std::to_string(i + 1), entry.number);
        EXPECT_EQ(expected[i], entry.rest);
    }
    Stamped timeDriven;
    ASSERT_TRUE(stamped(lines[journal + 4], timeDriven));
    EXPECT_EQ("20:00:00", timeDriven.time) << "the clock the thread read";

    // One JSON object per entry, the same facts.
    const size_t json = after("journal --json");
    ASSERT_LT(json + 4, lines.size());
    const nlohmann::json e = nlohmann::json::parse(lines[json + 4].substr(3));
    EXPECT_EQ(4, e["number"]);
    EXPECT_EQ(0, e["from"]);
    EXPECT_EQ(1, e["to"]);
    EXPECT_EQ("time-window", e["cause"]);
    EXPECT_EQ("20:00", e["clock"]);
    EXPECT_EQ("18:00-24:00", e["window"]);
    EXPECT_EQ(true, e["window_covers"]);
    EXPECT_TRUE(e["dn_state"].is_null());
    EXPECT_EQ("time", e["mode"]);
    EXPECT_EQ("normal", e["kind"]);
    EXPECT_EQ(1, e["keys_sent"]);
    EXPECT_EQ(0, e["result"]);
    EXPECT_EQ(true, e["simulated_clock"]) << "stamped after clock 07:00";
    EXPECT_EQ(1, nlohmann::json::parse(lines[json + 2].substr(3))["requested"]);
    EXPECT_EQ(false, nlohmann::json::parse(lines[json + 2].substr(3))["simulated_clock"]) << "the machine's clock";

    const size_t why = after("why");
    ASSERT_LT(why + 4, lines.size());
    const std::vector<std::string> whyLines(lines.begin() + static_cast<long>(why),
                                            lines.begin() + static_cast<long>(why) + 5);
    const std::vector<std::string> whyExpected = {
        "=> why -> no switch: scheme 1 is in force",
        "=| scheme mode time, automatic switching on (mode 1), LPR off, 2 user schemes, scheme 1 in force",
        "=| scheme 0 window 06:00-18:00 does not cover the clock",
        "=| scheme 1 window 18:00-24:00 covers the clock",
        "=| chosen: scheme 1 (time-window, its window 18:00-24:00), already in force",
    };
    // The clock line carries today's date: checked apart.
    std::vector<std::string> withoutClock = whyLines;
    ASSERT_EQ(0u, withoutClock[2].find("=| clock 20:00 (")) << withoutClock[2];
    withoutClock.erase(withoutClock.begin() + 2);
    withoutClock.push_back(lines[why + 5]);
    EXPECT_EQ(whyExpected, withoutClock);

    const size_t whyJson = after("why --json");
    ASSERT_LT(whyJson + 1, lines.size());
    const nlohmann::json d = nlohmann::json::parse(lines[whyJson + 1].substr(3));
    EXPECT_EQ(1, d["scheme"]);
    EXPECT_EQ(false, d["switch"]);
    EXPECT_EQ("20:00", d["clock"]);
    ASSERT_EQ(2u, d["windows"].size());
    EXPECT_EQ("18:00-24:00", d["windows"][1]["window"]);
    EXPECT_EQ(true, d["windows"][1]["covers"]);
    EXPECT_EQ(false, d["windows"][0]["covers"]);

    EXPECT_EQ("=> journal 5 -> error: expected [--json]", lines[after("journal 5")]);

    // With the tool's --json the results carry the entries and the decision. The
    // schemes saved above now start the channel by time: at 20:00 init's own
    // pass makes scheme 1 current.
    ToolProcess jsonTool(
        {"--root", m_strRoot, "--json", "-e", "clock 20:00", "-e", "init", "-e", "journal", "-e", "why"}, env());
    ASSERT_TRUE(jsonTool.started());
    jsonTool.closeInput();
    EXPECT_EQ(0, jsonTool.finish()) << jsonTool.output();
    std::vector<nlohmann::json> objects;
    std::istringstream out(jsonTool.output());
    std::string line;
    while (std::getline(out, line))
        if (!line.empty() && line[0] == '{') objects.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(5u, objects.size()) << jsonTool.output();
    ASSERT_EQ("journal", objects[2]["command"]);
    ASSERT_EQ(1u, objects[2]["entries"].size());
    const nlohmann::json& first = objects[2]["entries"][0];
    EXPECT_EQ(-1, first["from"]);
    EXPECT_EQ(1, first["to"]);
    EXPECT_EQ("time-window", first["cause"]);
    EXPECT_EQ("20:00", first["clock"]);
    EXPECT_EQ("18:00-24:00", first["window"]);
    EXPECT_EQ(true, first["simulated_clock"]) << "the clock was set before init";
    ASSERT_EQ("why", objects[3]["command"]);
    EXPECT_EQ(1, objects[3]["decision"]["scheme"]);
    EXPECT_EQ("time", objects[3]["decision"]["mode"]);
    EXPECT_EQ(false, objects[3]["decision"]["switch"]);
}

TEST_F(SensorctlTest, CommandOptionsOnCameraTwoAndErrors) {
    ToolProcess tool({"--root", m_strRoot, "--channel", "2", "-e", "init", "-e", "channel", "-e", "files", "-e",
                      "set (34,1)(", "-e", "nosuch 1", "-e", "scheme 7", "-e", "get"},
                     env());
    ASSERT_TRUE(tool.started());
    tool.closeInput();
    EXPECT_EQ(1, tool.finish()) << "a command error makes the exit status 1";
    std::vector<std::string> lines = markedLines(tool.output());
    std::vector<std::string> expected = {
        "=> init -> true (module 5, detail (max_scheme=2); module configuration document)",
        "=> channel -> 2",
        "=> files -> 3 file(s) in /mnt/mtd/code/config_file",
        "=| sensor-thermal0.cfg 64",
        "=| sensor-thermal1.cfg 64",
        "=| snsversion.cfg 4",
        "=> set (34,1)( -> 0",
        "=> nosuch 1 -> error: unknown command \"nosuch\" (help lists them)",
        "=> scheme 7 -> error: schemes are 0..1",
        "=> get -> error: expected KEY|NAME ...",
        "=> end (end of input) -> uinit",
    };
    EXPECT_EQ(expected, lines);
}

// snapshot writes the simulated sensor's picture from the values in force: a
// live brightness change (not recorded) makes it brighter.
TEST_F(SensorctlTest, SnapshotWritesThePictureOfTheValuesInForce) {
    const std::string dark = m_strRoot + "/dark.png", bright = m_strRoot + "/bright.png";
    ToolProcess tool({"--root", m_strRoot, "-e", "init", "-e", "snapshot " + dark, "-e", "set1 34 90 0", "-e",
                      "snapshot " + bright, "-e", "snapshot " + m_strRoot + "/no/such/dir/x.png"},
                     env());
    ASSERT_TRUE(tool.started());
    tool.closeInput();
    EXPECT_EQ(1, tool.finish());
    std::vector<std::string> lines = markedLines(tool.output());
    ASSERT_EQ(6u, lines.size()) << tool.output();
    EXPECT_EQ("=> snapshot " + dark + " -> " + dark + " (640x360 PNG)", lines[1]);
    EXPECT_EQ(0u, lines[4].find("=> snapshot " + m_strRoot + "/no/such/dir/x.png -> error: cannot open")) << lines[4];
    auto meanLuma = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        host::Picture picture;
        EXPECT_TRUE(host::decodePng(png, picture)) << path;
        double sum = 0;
        for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
            sum += 0.299 * picture.rgb[i] + 0.587 * picture.rgb[i + 1] + 0.114 * picture.rgb[i + 2];
        return picture.rgb.empty() ? 0.0 : sum / (picture.rgb.size() / 3);
    };
    EXPECT_GT(meanLuma(bright), meanLuma(dark) + 20);
}

// File faults for every path ("") and for the steps after the write: the save
// fails and says so, the file keeps its content until the faults are cleared.
TEST_F(SensorctlTest, FileFaultsForEveryPathAndTheSyncSteps) {
    const char* const kNotWritten =
        "=! the scheme file was not written (a file fault, or the stored files are kept because the style did not "
        "parse at start-up)";
    ToolProcess tool({"--root", m_strRoot,        "-e", "init",        "-e", "set (34,61)", "-e", "flush",
                      "-e",     "file-fail \"\"", "-e", "set (34,62)", "-e", "flush",       "-e", "file-clear",
                      "-e",     "flush-fail 1",   "-e", "flush",       "-e", "file-clear",  "-e", "dirsync-fail \"\"",
                      "-e",     "set (34,63)",    "-e", "flush",       "-e", "file-clear",  "-e", "flush"},
                     env());
    ASSERT_TRUE(tool.started());
    tool.closeInput();
    EXPECT_EQ(1, tool.finish()) << "a failed save is a failed result: " << tool.output();
    std::vector<std::string> expected = {
        "=> init -> true (module 5, detail (max_scheme=2); module configuration document)",
        "=> set (34,61) -> 0",
        "=> flush -> 0",
        "=> file-fail \"\" -> open of \"\" fails",
        "=> set (34,62) -> 0",
        "=> flush -> -1",
        kNotWritten,
        "=> file-clear -> no file faults",
        "=> flush-fail 1 -> 1",
        "=> flush -> -1",
        kNotWritten,
        "=> file-clear -> no file faults",
        "=> dirsync-fail \"\" -> sync of \"\" fails",
        "=> set (34,63) -> 0",
        "=> flush -> -1",
        kNotWritten,
        "=> file-clear -> no file faults",
        "=> flush -> 0",
        "=> end (end of input) -> uinit",
    };
    EXPECT_EQ(expected, linesStartingWith(tool.output(), {"=> ", "=! "}));
}

TEST_F(SensorctlTest, CommandsBeforeInitAreRefusedNotRun) {
    ToolProcess tool({"--root", m_strRoot, "-e", "set (34,1)", "-e", "all", "-e", "scheme 1", "-e", "get Brightness",
                      "-e", "init", "-e", "init"},
                     env());
    ASSERT_TRUE(tool.started());
    tool.closeInput();
    EXPECT_EQ(1, tool.finish());
    std::vector<std::string> expected = {
        "=> set (34,1) -> error: the channel is not running (init first)",
        "=> all -> error: the channel is not running (init first)",
        "=> scheme 1 -> error: the channel is not running (init first)",
        "=> get Brightness -> error: the channel is not running (init first)",
        "=> init -> true (module 5, detail (max_scheme=2); module configuration document)",
        "=> init -> error: the channel is running already (uinit first)",
        "=> end (end of input) -> uinit",
    };
    EXPECT_EQ(expected, markedLines(tool.output()));
}

TEST_F(SensorctlTest, QuitAndSigtermLeaveThroughUinit) {
    {
        ToolProcess tool({"--root", m_strRoot}, env());
        ASSERT_TRUE(tool.started());
        tool.write("init\nquit\nget 34\n");
        EXPECT_EQ(0, tool.finish());
        std::vector<std::string> expected = {
            "=> init -> true (module 5, detail (max_scheme=2); module configuration document)",
            "=> quit -> bye",
            "=> end (quit) -> uinit",
        };
        EXPECT_EQ(expected, markedLines(tool.output())) << "nothing runs after quit";
    }
    {
        // The input stays open: only the signal ends the run.
        ToolProcess tool({"--root", m_strRoot}, env());
        ASSERT_TRUE(tool.started());
        tool.write("init\n");
        ASSERT_TRUE(tool.readUntil("=> init -> ")) << tool.output();
        tool.signal(SIGTERM);
        EXPECT_EQ(0, tool.finish());
        EXPECT_THAT(tool.output(), HasSubstr("=> end (signal 15) -> uinit\n"));
    }
}

// Every file of a tree with its content, for telling whether the tree changed.
std::vector<std::string> treeSnapshot(const fs::path& dir) {
    std::vector<std::string> out;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
        std::string entry = fs::relative(e.path(), dir).string();
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            entry += "\n" + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        out.push_back(entry);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(SensorctlTest, DefaultTreeIsATemporaryCopyOfTheSample) {
    // The sample's place, as the help text names it.
    ToolProcess help({"--help"}, env());
    ASSERT_TRUE(help.started());
    help.finish();
    const std::string marker = "(default: ";
    ASSERT_THAT(help.output(), HasSubstr(marker));
    size_t at = help.output().find(marker) + marker.size();
    const fs::path sample = help.output().substr(at, help.output().find(')', at) - at);
    ASSERT_TRUE(fs::is_directory(sample)) << sample;
    const std::vector<std::string> before = treeSnapshot(sample);

    ToolProcess tool({"-e", "root", "-e", "init", "-e", "set (34,61)", "-e", "flush", "-e", "reset"}, env());
    ASSERT_TRUE(tool.started());
    tool.closeInput();
    EXPECT_EQ(0, tool.finish()) << tool.output();
    std::vector<std::string> lines = markedLines(tool.output());
    ASSERT_GE(lines.size(), 2u);
    const std::string prefix = "=> root -> ";
    ASSERT_EQ(0u, lines[0].compare(0, prefix.size(), prefix));
    std::string copy = lines[0].substr(prefix.size());
    EXPECT_EQ(0u, copy.compare(0, testsupport::processTempDir().size(), testsupport::processTempDir()))
        << "the copy lives under TMPDIR: " << copy;
    EXPECT_EQ(0u, lines[1].find("=> init -> true")) << lines[1];
    EXPECT_FALSE(fs::exists(copy)) << "the working copy is removed at the end";
    EXPECT_EQ(before, treeSnapshot(sample)) << "the sample is never changed";
}

TEST_F(SensorctlTest, VersionIsTheProjectVersion) {
    ToolProcess tool({"--version"}, env());
    ASSERT_TRUE(tool.started());
    tool.closeInput();
    EXPECT_EQ(0, tool.finish());
    EXPECT_EQ(0u, tool.output().find("sensorctl " SENSORDLL_VERSION "\nlibsensordll " SENSORDLL_VERSION " ("))
        << tool.output();
}

TEST_F(SensorctlTest, HelpListsTheCommands) {
    ToolProcess tool({"--help"}, env());
    ASSERT_TRUE(tool.started());
    tool.closeInput();
    EXPECT_EQ(0, tool.finish());
    for (const char* name :
         {"--root DIR", "--trace", "init", "uinit", "reset", "getAllParameters", "setParamScheme",
          "resetToLastParameters", "getSensorParamRange", "shutterUp", "getUIStyleFile", "getUILanguageFile", "clock",
          "daynight", "waits", "fail CMD", "zoom/focus lock", "streams", "quit"})
        EXPECT_THAT(tool.output(), HasSubstr(name)) << name;
}

// ---- The controls by name, on the sample device -------------------------------------

// sensorctl on a fresh working copy of the sample device.
class SampleSensorctlTest : public testsupport::DeviceRootTest {
protected:
    void SetUp() override {
        if (kTool == nullptr) GTEST_SKIP() << "built without sensorctl";
        DeviceRootTest::SetUp();
    }
    // Runs the commands with the options; the exit status in m_nStatus.
    std::string run(const std::vector<std::string>& options, const std::vector<std::string>& commands) {
        std::vector<std::string> args = options;
        for (const std::string& c : commands) {
            args.push_back("-e");
            args.push_back(c);
        }
        ToolProcess tool(args, {"TMPDIR=" + testsupport::processTempDir()});
        EXPECT_TRUE(tool.started());
        tool.closeInput();
        m_nStatus = tool.finish();
        return tool.output();
    }
    int m_nStatus = -1;
};

const char kSampleInit[] =
    "=> init -> true (module 3, detail (max_scheme=4)(isInfrared=1)(model=BX330)(panorama=0)(thermal=0); module "
    "configuration document)";

// A row of "list": the id right-aligned in six columns, then the name.
bool isListRow(const std::string& line) {
    return line.size() > 11 && line.compare(0, 3, "=| ") == 0 && isdigit(static_cast<unsigned char>(line[8])) &&
           line.compare(9, 2, "  ") == 0;
}

// The lines that follow the list row of a key, up to the next row.
std::vector<std::string> linesUnderRow(const std::vector<std::string>& lines, uint32_t key) {
    char head[16];
    snprintf(head, sizeof head, "=| %6u  ", key);
    std::vector<std::string> under;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].compare(0, strlen(head), head) != 0) continue;
        for (size_t j = i + 1; j < lines.size() && lines[j].compare(0, 3, "=| ") == 0 && !isListRow(lines[j]); ++j)
            under.push_back(lines[j]);
    }
    return under;
}

TEST_F(SampleSensorctlTest, ControlsByNameListShowGetAndRange) {
    std::string out =
        run({}, {"init", "list", "dump 4", "get Brightness key_gamma SENSORFRAMERATE 2337", "get 34",
                 "range Brightness", "range maxshutter", "range Gamma", "range 34", "get NoSuch", "show"});
    EXPECT_EQ(1, m_nStatus) << "the unknown name is an error";
    std::vector<std::string> lines = markedLines(out);

    // Every key of the factory list, in its order: the rows against the factory slot's pairs.
    std::vector<uint32_t> rowKeys, factoryKeys;
    bool inDump = false;
    for (const std::string& line : lines) {
        if (line.compare(0, 3, "=> ") == 0) inDump = line.compare(0, 10, "=> dump 4 ") == 0;
        if (isListRow(line)) rowKeys.push_back(static_cast<uint32_t>(std::stoul(line.substr(3, 6))));
        if (inDump && line.compare(0, 3, "=| ") == 0) {
            std::istringstream in(line.substr(3));
            char open = 0, comma = 0, close = 0;
            long key = 0, value = 0;
            while (in >> open >> key >> comma >> value >> close) factoryKeys.push_back(static_cast<uint32_t>(key));
        }
    }
    ASSERT_GT(factoryKeys.size(), 90u);
    EXPECT_EQ(rowKeys, factoryKeys);
    const std::string count = std::to_string(rowKeys.size());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "=> list -> " + count + " controls, scheme 0"), lines.end());

    // The menus trimmed to what the simulated sensor offers, the current item marked.
    EXPECT_EQ(
        linesUnderRow(lines, 2528),
        (std::vector<std::string>{"=|           0 Gamma1.6", "=|           1 Gamma1.8", "=|         * 2 Gamma2.0"}));
    EXPECT_EQ(linesUnderRow(lines, 2497), (std::vector<std::string>{"=|         * 25 25fps", "=|           30 30fps"}));
    const std::vector<std::string> shutter = linesUnderRow(lines, 49);
    ASSERT_FALSE(shutter.empty());
    EXPECT_EQ(shutter.back(), "=|           isp range 1 2 3 4 5 6 7 8, default 2");
    EXPECT_TRUE(linesUnderRow(lines, 34).empty());

    for (const char* expected : {
             "=> get Brightness key_gamma SENSORFRAMERATE 2337 -> Brightness(34)=50 Gamma(2528)=2 [Gamma2.0] "
             "SensorFrameRate(2497)=25 [25fps] Saturation(2337)=50",
             "=> get 34 -> Brightness(34)=50",
             "=> range Brightness -> Brightness(34) style: 0..100",
             "=> range maxshutter -> MaxShutter(49) isp: default 2 range \"1 2 3 4 5 6 7 8\"",
             "=> range Gamma -> Gamma(2528) style: menu 0 Gamma1.6, 1 Gamma1.8, 2 Gamma2.0",
             "=> range 34 -> Brightness(34) style: 0..100",
             "=> get NoSuch -> error: no control named \"NoSuch\" (list shows them)",
             "=| Brightness(34)=50",
             "=| Gamma(2528)=2 [Gamma2.0]",
             "=| SchemeMode(8000)=0 [Fixed]",
         }) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "=> show -> " + count + " values, scheme 0"), lines.end());
}

TEST_F(SampleSensorctlTest, SetWarnsOfEachRefusedPairAndStrictSendsNothing) {
    std::string out =
        run({}, {"init", "set (34,999)(2528,7)garbage,(2497,27)(34,60", "get 34",
                 "set --force (34,999)(2528,7)garbage,(2497,27)(34,60", "get 34", "set --strict Brightness=70 Gamma=7",
                 "get 34", "set --strict brightness=70 gamma=Gamma1.8 1", "get brightness gamma", "set (12,1)",
                 "set Gamma=Sepia", "set NoSuch=1"});
    EXPECT_EQ(1, m_nStatus);
    std::vector<std::string> expected = {
        kSampleInit,
        "=> set (34,999)(2528,7)garbage,(2497,27)(34,60 -> error: refused: 3 of 5 outside the range or menu, nothing "
        "sent (set --force sends them)",
        "=! outside the range: (34,999): Brightness(34) takes 0..100",
        "=! outside the menu: (2528,7): Gamma(2528) offers 0 Gamma1.6, 1 Gamma1.8, 2 Gamma2.0",
        "=! malformed: \"garbage\"",
        "=! outside the menu: (2497,27): SensorFrameRate(2497) offers 25 25fps, 30 30fps; the ISP corrects it to 25 "
        "[25fps]",
        "=! malformed: \"(34,60\"",
        "=> get 34 -> Brightness(34)=50",
        "=> set --force (34,999)(2528,7)garbage,(2497,27)(34,60 -> 0",
        "=! outside the range: (34,999): Brightness(34) takes 0..100",
        "=! outside the menu: (2528,7): Gamma(2528) offers 0 Gamma1.6, 1 Gamma1.8, 2 Gamma2.0",
        "=! malformed: \"garbage\"",
        "=! outside the menu: (2497,27): SensorFrameRate(2497) offers 25 25fps, 30 30fps; the ISP corrects it to 25 "
        "[25fps]",
        "=! malformed: \"(34,60\"",
        "=> get 34 -> Brightness(34)=999",
        "=> set --strict Brightness=70 Gamma=7 -> error: refused: 1 of 2 not accepted, nothing sent",
        "=! outside the menu: (2528,7): Gamma(2528) offers 0 Gamma1.6, 1 Gamma1.8, 2 Gamma2.0",
        "=> get 34 -> Brightness(34)=999",
        "=> set --strict brightness=70 gamma=Gamma1.8 1 -> 0",
        "=> get brightness gamma -> Brightness(34)=70 Gamma(2528)=1 [Gamma1.8]",
        "=> set (12,1) -> 0",
        "=! unknown key: (12,1): no control 12 on this channel",
        "=> set Gamma=Sepia -> error: the value of Gamma(2528) is neither a number nor one of its menu items: "
        "\"Sepia\"",
        "=> set NoSuch=1 -> error: no control named \"NoSuch\" (list shows them)",
        "=> end (end of input) -> uinit",
    };
    EXPECT_EQ(expected, linesStartingWith(out, {"=> ", "=! "}));
}

TEST_F(SampleSensorctlTest, JsonResultsParseBack) {
    std::string out = run({"--json"}, {"init", "list", "get Brightness 2337", "set --force (34,999)",
                                       "set --strict (34,999)", "get 34", "nosuch"});
    std::vector<nlohmann::json> objects;
    for (const std::string& line : linesStartingWith(out, {"{", "=> ", "=| ", "=! "})) {
        ASSERT_EQ(line[0], '{') << "only JSON lines: " << line;
        objects.push_back(nlohmann::json::parse(line));
    }
    ASSERT_EQ(objects.size(), 8u) << out;
    EXPECT_EQ(objects[0]["command"], "init");
    EXPECT_EQ(objects[0]["ok"], true);

    const nlohmann::json& list = objects[1];
    EXPECT_EQ(list["scheme"], 0);
    EXPECT_EQ(list["schemes"], 4);
    ASSERT_TRUE(list["controls"].is_array());
    EXPECT_EQ(list["result"], std::to_string(list["controls"].size()) + " controls, scheme 0");
    nlohmann::json gamma, brightness;
    for (const nlohmann::json& c : list["controls"]) {
        if (c["id"] == 2528) gamma = c;
        if (c["id"] == 34) brightness = c;
    }
    ASSERT_TRUE(gamma.is_object());
    EXPECT_EQ(gamma["key"], "KEY_GAMMA");
    EXPECT_EQ(gamma["name"], "Gamma");
    EXPECT_EQ(gamma["menu"], nlohmann::json::parse(R"([{"index":0,"name":"Gamma1.6"},{"index":1,"name":"Gamma1.8"},)"
                                                   R"({"index":2,"name":"Gamma2.0"}])"));
    EXPECT_EQ(gamma["target"], "isp");
    EXPECT_EQ(brightness["min"], 0);
    EXPECT_EQ(brightness["max"], 100);
    EXPECT_EQ(brightness["schemes"], nlohmann::json::parse("[50,50,50,50]"));
    EXPECT_TRUE(brightness["isp_range"].is_null());

    EXPECT_EQ(objects[2]["result"], "Brightness(34)=50 Saturation(2337)=50");
    EXPECT_EQ(objects[2]["values"][0], nlohmann::json::parse(R"({"id":34,"name":"Brightness","ok":true,"value":50})"));
    EXPECT_EQ(objects[3]["sent"], true);
    EXPECT_EQ(objects[3]["rc"], 0);
    EXPECT_EQ(objects[3]["checks"][0]["verdict"], "outside the range");
    EXPECT_EQ(objects[3]["warnings"].size(), 1u);
    EXPECT_EQ(objects[4]["ok"], false);
    EXPECT_EQ(objects[4]["sent"], false);
    EXPECT_EQ(objects[5]["result"], "Brightness(34)=999");
    EXPECT_EQ(objects[5]["values"][0]["value"], 999);
    EXPECT_EQ(objects[6]["ok"], false);
    EXPECT_EQ(objects[7], nlohmann::json::parse(R"({"end":"end of input","result":"uinit"})"));

    // list --json without --json: each row one object on its own line.
    out = run({}, {"init", "list --json"});
    size_t rows = 0;
    for (const std::string& line : linesStartingWith(out, {"=| "})) {
        nlohmann::json row = nlohmann::json::parse(line.substr(3));
        EXPECT_TRUE(row.contains("id") && row.contains("menu") && row.contains("current")) << line;
        ++rows;
    }
    EXPECT_EQ(rows, list["controls"].size());
}

TEST_F(SampleSensorctlTest, TraceNamesKeysSummarisesRecordsAndLeavesOutTheToolsOwnLookups) {
    std::string out = run({"--trace"}, {"init", "set Brightness=60", "range MaxShutter", "set --force (2497,27)",
                                        "calls 3", "trace full", "range 49", "trace off", "set (34,61)"});
    EXPECT_EQ(0, m_nStatus) << out;
    std::vector<std::string> trace = linesStartingWith(out, {"~ "});
    auto has = [&](const std::string& line) { return std::find(trace.begin(), trace.end(), line) != trace.end(); };
    EXPECT_TRUE(has("~ isp set Brightness(34)=60"));
    // One name a key, from the start: init's lines wait for the names too.
    EXPECT_TRUE(has("~ isp set Brightness(34)=50")) << "init's start-up value";
    for (const std::string& line : trace) EXPECT_EQ(line.find("KEY_"), std::string::npos) << line;
    EXPECT_TRUE(has("~ isp set WhiteLightNear(172) via command 170=50")) << "a key by its own id";
    EXPECT_TRUE(has("~ isp range MaxShutter(49) -> kind 0 default 2 items 1 2 3 4 5 6 7 8"));
    EXPECT_TRUE(has("~ isp set SensorFrameRate(2497) via command 2464=27")) << "key 2497 sends command 2464";
    EXPECT_FALSE(has("~ isp set Brightness(34)=61")) << "the trace is off";
    for (const std::string& line : trace) EXPECT_EQ(line.find("isp correct"), std::string::npos) << line;
    std::vector<std::string> lines = markedLines(out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "=> calls 3 -> 1 ISP call(s)"), lines.end())
        << "the check's correction is recorded, not traced";

    const std::string full = "~ isp range MaxShutter(49) -> kind 0 default 2 items 1 2 3 4 5 6 7 8 ch=0 opt=2 words=";
    std::string words;
    for (const std::string& line : trace)
        if (line.compare(0, full.size(), full) == 0) words = line.substr(full.size());
    EXPECT_EQ(std::count(words.begin(), words.end(), ','), 68) << "every word of the 69-word record: " << words;
    EXPECT_EQ(words.compare(0, 24, "0,2,0,0,8,1,2,3,4,5,6,7,"), 0) << words;

    // After the start, the tool's own look-ups print nothing of the library's.
    const size_t started = out.find(kSampleInit);
    ASSERT_NE(started, std::string::npos);
    EXPECT_EQ(out.find("dnaCmdList.cmd_list", started), std::string::npos);
}

TEST_F(SampleSensorctlTest, QuietPollLeavesOutTheSensorThreadsReads) {
    const std::vector<std::string> commands = {"init", "set SchemeMode=ByDayNight", "mode 1", "sleep 300", "dnstate"};
    auto polls = [](const std::string& out) {
        std::vector<std::string> trace = linesStartingWith(out, {"~ isp get command DayNightState(153)"});
        return trace.size();
    };
    EXPECT_GT(polls(run({"--trace"}, commands)), 2u);
    EXPECT_EQ(polls(run({"--trace", "--trace-quiet-poll"}, commands)), 1u) << "only the dnstate command's read";
}

// ---- What scripts rely on: failed results, JSON alone, refused nonsense ----------------

// The file's content (for standard error sent to a file).
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A failed result keeps its line, says what it means, is ok:false in JSON, and
// counts in the exit status of -e runs and of scripts with --strict only.
TEST_F(SampleSensorctlTest, FailedResultsSayWhatTheyMeanAndSetTheExitStatus) {
    const std::vector<std::string> window = {"init", "set (8001,22)(8002,0)(8003,6)(8004,0)", "param-check", "flush"};
    std::string out = run({}, window);
    EXPECT_EQ(1, m_nStatus) << "a failed result in a -e run";
    const std::vector<std::string> expected = {
        kSampleInit,
        "=> set (8001,22)(8002,0)(8003,6)(8004,0) -> 0",
        "=> param-check -> 507",
        "=! the window 22:00-06:00 never applies: its start is not before its end",
        "=> flush -> 507",
        "=! the window 22:00-06:00 never applies: its start is not before its end; nothing was saved",
        "=> end (end of input) -> uinit",
    };
    EXPECT_EQ(expected, linesStartingWith(out, {"=> ", "=! "}));

    out = run({"--json"}, window);
    nlohmann::json flush;
    for (const std::string& line : linesStartingWith(out, {"{"})) {
        const nlohmann::json object = nlohmann::json::parse(line);
        if (object.value("command", "") == "flush") flush = object;
    }
    EXPECT_EQ(false, flush["ok"]) << out;
    EXPECT_EQ("507", flush["result"]);
    EXPECT_THAT(flush.value("meaning", ""), HasSubstr("22:00-06:00 never applies"));

    // The same from standard input: counted with --strict only; a refused command always.
    struct Case {
        std::vector<std::string> options;
        std::string script;
        int status;
    };
    const std::vector<Case> cases = {
        {{}, "init\nset (8001,22)(8002,0)(8003,6)(8004,0)\nflush\n", 0},
        {{"--strict"}, "init\nset (8001,22)(8002,0)(8003,6)(8004,0)\nflush\n", 1},
        {{"--strict"}, "init\nflush\n", 0},
        {{}, "init\nnosuch\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ToolProcess tool(c.options, {"TMPDIR=" + testsupport::processTempDir()});
        ASSERT_TRUE(tool.started());
        tool.write(c.script);
        tool.closeInput();
        EXPECT_EQ(c.status, tool.finish()) << tool.output();
    }
}

// With --json standard output is JSON, line by line, and nothing else: the
// library's lines (the start-up's command list dump, debug lines, failed
// checks) go to standard error.
TEST_F(SampleSensorctlTest, JsonOutputCarriesOnlyJson) {
    const std::string errors = testsupport::processTempDir() + "/json-stderr.txt";
    ToolProcess tool({"--json", "-v", "-e", "init", "-e", "debug 6", "-e", "get Brightness", "-e", "fail 12 1 -5", "-e",
                      "gets (12)", "-e", "get 12"},
                     {"TMPDIR=" + testsupport::processTempDir()}, errors);
    ASSERT_TRUE(tool.started());
    tool.closeInput();
    EXPECT_EQ(1, tool.finish()) << "get of 12, no control of the channel";
    std::istringstream out(tool.output());
    size_t objects = 0;
    for (std::string line; std::getline(out, line); ++objects)
        EXPECT_TRUE(nlohmann::json::accept(line)) << "not JSON: " << line;
    EXPECT_EQ(7u, objects) << tool.output();
    const std::string library = fileText(errors);
    EXPECT_THAT(library, HasSubstr("dnaCmdList.cmd_list"));
    EXPECT_THAT(library, HasSubstr("[sensor dbg]"));
    EXPECT_THAT(library, HasSubstr("[sensor assert]"));
}

// Values and inputs that make no sense are refused with the reason, and the
// session goes on: the echo after each still runs.
TEST_F(SampleSensorctlTest, NonsenseIsRefusedAndTheSessionGoesOn) {
    const std::string dir = testsupport::processTempDir();
    const std::string fifo = dir + "/model.fifo", big = dir + "/big-model.xml";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::ofstream(big) << "<sensor>" << std::string(2u << 20, ' ') << "</sensor>\n";
    struct Case {
        std::string command, result;
    };
    const std::vector<Case> cases = {
        {"mode 5", "error: expected 0 (no automatic switching) or 1"},
        {"daynight 7", "error: expected 0 (day) or 1 (night)"},
        {"snapshot " + dir + "/x.jpg", "error: the picture is a PNG: name the file FILE.png"},
        {"waits nan", "error: expected a scale from 0 to 1000"},
        {"waits 1e308", "error: expected a scale from 0 to 1000"},
        {"hexdump /mnt/mtd", "error: cannot read /mnt/mtd: not a regular file"},
        {"records /", "error: cannot read /: not a regular file"},
        {"model " + fifo, "error: cannot load the sensor model " + fifo + ": not a regular file"},
        {"model " + big, "error: cannot load the sensor model " + big +
                             ": 2097170 bytes, more than the 1048576 a "
                             "sensor model may hold"},
    };
    std::vector<std::string> commands = {"init"}, expected = {kSampleInit};
    for (const Case& c : cases) {
        commands.push_back(c.command);
        commands.push_back("echo still here");
        expected.push_back("=> " + c.command + " -> " + c.result);
        expected.push_back("=> still here");
    }
    expected.push_back("=> end (end of input) -> uinit");
    const std::string out = run({}, commands);
    EXPECT_EQ(1, m_nStatus);
    EXPECT_EQ(expected, linesStartingWith(out, {"=> "}));
    EXPECT_FALSE(fs::exists(dir + "/x.jpg"));

    // At the start: one line that names the file, and the exit status 2.
    ToolProcess tool({"--model", "/dev/zero", "-e", "init"}, {"TMPDIR=" + dir});
    ASSERT_TRUE(tool.started());
    tool.closeInput();
    EXPECT_EQ(2, tool.finish());
    EXPECT_EQ("sensorctl: cannot load the sensor model /dev/zero: not a regular file\n", tool.output());
}

// The cases that the project's tests let through before: a value the ISP
// would correct under --strict, get of several controls and of a negative
// key, and why by day in day/night mode.
TEST_F(SampleSensorctlTest, StrictCorrectionsGetOfSeveralAndWhyByDay) {
    const std::string model = testsupport::processTempDir() + "/corrects-brightness.xml";
    std::ofstream(model) << "<sensor><channel id=\"0\"><commands list=\"34\"/>"
                            "<range cmd=\"34\" kind=\"0\" default=\"50\" items=\"0 50 100\" correct=\"nearest\"/>"
                            "</channel></sensor>\n";
    const std::string out =
        run({}, {"init", "model " + model, "set --strict Brightness=60", "get 34", "get 34 2337", "fail 12 1 -5",
                 "get 34 12", "get 34 -34", "set SchemeMode=ByDayNight", "mode 1", "daynight 0", "why"});
    const std::vector<std::string> expected = {
        kSampleInit,
        "=> model " + model + " -> loaded",
        "=> set --strict Brightness=60 -> error: refused: 1 of 1 not accepted, nothing sent",
        "=! corrected by the ISP: (34,60): Brightness(34) becomes 50",
        "=> get 34 -> Brightness(34)=50",
        "=> get 34 2337 -> Brightness(34)=50 Saturation(2337)=50",
        "=> fail 12 1 -5 -> cmd 12 fails with -5",
        "=> get 34 12 -> error: no control 12 on this channel (list shows them)",
        "=> get 34 -34 -> error: no control -34 on this channel (list shows them)",
        "=> set SchemeMode=ByDayNight -> 0",
        "=> mode 1 -> true",
        "=> daynight 0 -> state 0",
        "=> why -> no switch: scheme 0 is in force",
        "=> end (end of input) -> uinit",
    };
    EXPECT_EQ(expected, linesStartingWith(out, {"=> ", "=! "}));
}

// set refuses what its control does not take unless --force; get and show
// give the ISP's value beside the stored one where they differ.
TEST_F(SampleSensorctlTest, ForceSendsRefusedValuesAndGetShowsTheIspValue) {
    const std::string out = run({}, {"init", "set Brightness=101", "set --force Brightness=101", "set Brightness=60 0",
                                     "get Brightness", "show", "set brightness=40,white_balance_mode=1", "get 34 768"});
    const std::vector<std::string> lines = linesStartingWith(out, {"=> ", "=! "});
    for (const char* expected : {
             "=> set Brightness=101 -> error: refused: 1 of 1 outside the range or menu, nothing sent (set --force "
             "sends them)",
             "=> set --force Brightness=101 -> 0",
             "=> set Brightness=60 0 -> 0",
             "=> get Brightness -> Brightness(34)=101 (ISP 60: in force, not recorded)",
             "=> set brightness=40,white_balance_mode=1 -> 0",
             "=> get 34 768 -> Brightness(34)=40 WhiteBalanceMode(768)=1 [Manual]",
         }) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n" << out;
    }
    const std::vector<std::string> shown = markedLines(out);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "=| Brightness(34)=101 (ISP 60: in force, not recorded)"),
              shown.end())
        << out;
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "=! 1 in force but not recorded (a switch keeps them): Brightness(34)"),
        lines.end())
        << out;
    EXPECT_NE(std::find(shown.begin(), shown.end(), "=| Saturation(2337)=50"), shown.end()) << "equal: no ISP value";
}

// The clock set runs on in real time unless frozen on purpose.
TEST_F(SampleSensorctlTest, TheClockRunsUnlessFrozen) {
    const std::string out = run({}, {"init", "set (8000,1)", "clock 10:00:00", "sleep 1100", "why",
                                     "clock 10:00:00 frozen", "sleep 1100", "why"});
    std::vector<std::string> clocks = linesStartingWith(out, {"=| clock 10:00 ("});
    ASSERT_EQ(2u, clocks.size()) << out;
    for (std::string& line : clocks) line = line.substr(line.size() - 9, 8);  // the time of "(DATE HH:MM:SS)"
    EXPECT_NE("10:00:00", clocks[0]) << "a second later the running clock is past the time set";
    EXPECT_EQ("10:00:00", clocks[1]);
    EXPECT_THAT(out, HasSubstr("\n=> clock 10:00:00 frozen -> 10:00:00 (frozen)\n"));
}

// The one-shot options with -e: each starts the channel first and answers in
// result lines, before the -e commands (alone they answer in v4l2-ctl's forms,
// test_sensorctl_oneshot).
TEST_F(SampleSensorctlTest, OneShotOptionsImplyInit) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> results;  // the result lines after init's
        bool menuItems;                    // the list shows menu items
    };
    const std::vector<Case> cases = {
        {{"-l", "-e", "echo done"}, {"=> list --brief -> 97 controls, scheme 0", "=> done"}, false},
        {{"--list-menus", "-e", "echo done"}, {"=> list -> 97 controls, scheme 0", "=> done"}, true},
        {{"--get-ctrl=Brightness,key_gamma", "-e", "echo done"},
         {"=> get Brightness key_gamma -> Brightness(34)=50 Gamma(2528)=2 [Gamma2.0]", "=> done"},
         false},
        {{"--set-ctrl=Brightness=60,Gamma=Gamma1.8", "-e", "get brightness gamma"},
         {"=> set Brightness=60,Gamma=Gamma1.8 -> 0",
          "=> get brightness gamma -> Brightness(34)=60 Gamma(2528)=1 [Gamma1.8]"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0]);
        const std::string out = run(c.options, {});
        EXPECT_EQ(0, m_nStatus) << out;
        std::vector<std::string> expected = {kSampleInit};
        expected.insert(expected.end(), c.results.begin(), c.results.end());
        expected.push_back("=> end (end of input) -> uinit");
        EXPECT_EQ(expected, linesStartingWith(out, {"=> "}));
        EXPECT_EQ(c.menuItems, out.find("=|         * 2 Gamma2.0") != std::string::npos);
    }
    const std::string all = run({"--all", "--json"}, {});
    EXPECT_EQ(0, m_nStatus);
    EXPECT_THAT(all, HasSubstr("{\"command\":\"status\",\"ok\":true,\"result\":\"inited=1 "));
    EXPECT_THAT(all, HasSubstr("\"command\":\"show\""));
}

// ---- Options, manual page, input bytes and the terminal -------------------------------

TEST_F(SensorctlTest, OptionFormsAndUnknownOptions) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string firstLine;
    };
    const std::vector<Case> cases = {
        {{"--root", m_strRoot, "--channel=2", "-e", "channel"}, 0, "=> channel -> 2"},
        {{"--root", m_strRoot, "--channel", "2", "-e", "channel"}, 0, "=> channel -> 2"},
        {{"--root=" + m_strRoot, "--json", "-e", "channel"}, 0, R"({"command":"channel","ok":true,"result":"1"})"},
        {{"--nosuch"}, 2, "sensorctl: unknown option --nosuch (sensorctl --help lists the options)"},
        {{"-x"}, 2, "sensorctl: unknown option -x (sensorctl --help lists the options)"},
        {{"--channel"}, 2, "sensorctl: --channel needs a value (sensorctl --help lists the options)"},
        {{"--channel=3"}, 2, "sensorctl: --channel takes 1 or 2 (sensorctl --help lists the options)"},
        {{"--trace=loud"},
         2,
         "sensorctl: --trace takes no value or =full, not \"loud\" (sensorctl --help lists the options)"},
        {{"stray"}, 2, "sensorctl: unexpected argument stray (sensorctl --help lists the options)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() > 2 ? 2 : 0]);
        ToolProcess tool(c.args, env());
        ASSERT_TRUE(tool.started());
        tool.closeInput();
        EXPECT_EQ(c.status, tool.finish());
        const std::string& out = tool.output();
        EXPECT_EQ(out.substr(0, out.find('\n')), c.firstLine);
        if (c.status == 2) {
            EXPECT_EQ(out, c.firstLine + "\n") << "one line only";
        }
    }
}

TEST_F(SensorctlTest, ManualPageIsInStepWithTheHelp) {
    std::ifstream file(kManPage);
    ASSERT_TRUE(file.good()) << kManPage;
    const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ToolProcess tool({"--help"}, env());
    ASSERT_TRUE(tool.started());
    tool.closeInput();
    ASSERT_EQ(0, tool.finish());

    // The help's commands ("  name args   text") and options ("  --name ...").
    std::vector<std::string> commands;
    std::istringstream in(tool.output());
    std::string line;
    bool inCommands = false;
    while (std::getline(in, line)) {
        if (line == "commands:")
            inCommands = true;
        else if (inCommands && line.compare(0, 2, "  ") == 0)
            commands.push_back(line.substr(2, line.find("  ", 2) - 2));
    }
    ASSERT_GT(commands.size(), 90u);
    EXPECT_EQ(testsupport::manEntries(page, "COMMANDS"), commands);
    EXPECT_EQ(testsupport::manOptions(page), testsupport::helpOptions(tool.output()));
}

TEST_F(SensorctlTest, ZeroByteLineIsRefusedWholeAndColoursAreLeftOutOfAPipe) {
    ToolProcess tool({"--root", m_strRoot, "-v"}, env());
    ASSERT_TRUE(tool.started());
    const char script[] = "init\nset (34,1)\0(2337,5)\nget 2337\ndebug 6\nget 34\n";
    tool.write(std::string(script, sizeof script - 1));
    tool.closeInput();
    EXPECT_EQ(1, tool.finish());
    std::vector<std::string> expected = {
        "=> init -> true (module 5, detail (max_scheme=2); module configuration document)",
        "=> set (34,1)\\0(2337,5) -> error: the line holds a zero byte; nothing of it was run",
        "=> get 2337 -> KEY_SATURATION(2337)=55",
        "=> debug 6 -> level 6 abort 0",
        "=> get 34 -> KEY_BRIGHTNESS(34)=50",
        "=> end (end of input) -> uinit",
    };
    EXPECT_EQ(expected, markedLines(tool.output()));
    EXPECT_NE(tool.output().find("[sensor dbg]"), std::string::npos) << "the library's debug lines are there";
    EXPECT_EQ(tool.output().find('\x1b'), std::string::npos) << "without their colour escapes";
}

// The tool on a pseudo-terminal: what it writes, read with a time limit.
class TerminalProcess {
public:
    TerminalProcess(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        m_pid = forkpty(&m_nFd, nullptr, nullptr, nullptr);
        if (m_pid == 0) execTool(args, env);
    }
    ~TerminalProcess() {
        if (m_nFd >= 0) close(m_nFd);
        if (m_pid > 0 && !m_bReaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool started() const { return m_pid > 0; }
    void type(const std::string& keys) {
        if (::write(m_nFd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) ADD_FAILURE() << "write";
    }
    // Waits until the text has appeared p_nTimes times in all; false when the
    // tool's side of the terminal closes first. What it waits on is the tool's
    // output, not a time: the guard of two minutes only turns a tool that hangs
    // into a failure that shows its output, far beyond what load makes of a wait.
    bool waitFor(const std::string& text, size_t times = 1) {
        const auto guard = std::chrono::steady_clock::now() + kGuard;
        while (occurrences(text) < times) {
            if (std::chrono::steady_clock::now() >= guard) return false;
            if (!readOutput(1000)) return occurrences(text) >= times;
        }
        return true;
    }
    // Waits until the terminal is in the tool's own mode between its lines:
    // out of the line mode (no ICANON) but not in the editor's key mode,
    // which also clears ECHOK; false once the text appears first.
    bool waitForSessionMode(const std::string& text) {
        const auto guard = std::chrono::steady_clock::now() + kGuard;
        while (occurrences(text) == 0 && std::chrono::steady_clock::now() < guard) {
            struct termios mode;
            if (tcgetattr(m_nFd, &mode) != 0) return false;
            if ((mode.c_lflag & ICANON) == 0 && (mode.c_lflag & ECHOK) != 0) return true;
            if (!readOutput(1)) return false;
        }
        return false;
    }
    int finish() {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_bReaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& output() const { return m_strOut; }

private:
    static constexpr std::chrono::minutes kGuard{2};

    // Reads what the tool has written within p_nWaitMs; false once its side
    // of the terminal is closed.
    bool readOutput(int p_nWaitMs) {
        struct pollfd in = {m_nFd, POLLIN, 0};
        if (poll(&in, 1, p_nWaitMs) <= 0 || (in.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            return true;  // nothing yet, or a signal: the caller looks again
        char buffer[4096];
        const ssize_t n = read(m_nFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) return true;
        if (n <= 0) return false;
        m_strOut.append(buffer, static_cast<size_t>(n));
        return true;
    }
    size_t occurrences(const std::string& text) const {
        size_t n = 0;
        for (size_t at = m_strOut.find(text); at != std::string::npos; at = m_strOut.find(text, at + 1)) ++n;
        return n;
    }
    pid_t m_pid = -1;
    int m_nFd = -1;
    bool m_bReaped = false;
    std::string m_strOut;
};

TEST_F(SampleSensorctlTest, PromptWithCompletionAndHistoryOnATerminal) {
    // The history file goes to a home directory of the test's own.
    const std::string home = testsupport::processTempDir() + "/home";
    fs::create_directories(home);
    const std::vector<std::string> env = {"TMPDIR=" + testsupport::processTempDir(), "TERM=vt100", "HOME=" + home};
    TerminalProcess tool({"-v"}, env);
    ASSERT_TRUE(tool.started());
    ASSERT_TRUE(tool.waitFor("sensorctl> ")) << tool.output();
    tool.type("init\r");
    ASSERT_TRUE(tool.waitFor(kSampleInit)) << tool.output();
    ASSERT_TRUE(tool.waitFor("sensorctl> ", 2)) << tool.output();

    // Tab completes the control name, which the command then resolves.
    const std::string result = "=> get Brightness -> Brightness(34)=50";
    tool.type("get Bri\t\r");
    ASSERT_TRUE(tool.waitFor(result)) << tool.output();
    // Each line is typed once its prompt is there, as a person would.
    ASSERT_TRUE(tool.waitFor("sensorctl> ", 3)) << tool.output();
    tool.type("sho\t\r");  // the only command that starts so
    ASSERT_TRUE(tool.waitFor("=> show -> ")) << tool.output();
    ASSERT_TRUE(tool.waitFor("sensorctl> ", 4)) << tool.output();
    // The arrow up brings back the command before it.
    tool.type("\x1b[A\x1b[A\r");
    ASSERT_TRUE(tool.waitFor(result, 2)) << tool.output();
    ASSERT_TRUE(tool.waitFor("sensorctl> ", 5)) << tool.output();

    // On a terminal the library's colours stay.
    tool.type("debug 6\r");
    ASSERT_TRUE(tool.waitFor("=> debug 6 -> level 6 abort 0")) << tool.output();
    ASSERT_TRUE(tool.waitFor("sensorctl> ", 6)) << tool.output();
    tool.type("get 34\r");
    ASSERT_TRUE(tool.waitFor("=> get 34 -> Brightness(34)=50")) << tool.output();
    EXPECT_NE(tool.output().find("\x1b[0m\x1b[0m[sensor dbg]"), std::string::npos);
    ASSERT_TRUE(tool.waitFor("sensorctl> ", 7)) << tool.output();
    tool.type("debug off\r");
    ASSERT_TRUE(tool.waitFor("sensorctl> ", 8)) << tool.output();

    // After "NAME=" Tab offers the control's menu items.
    tool.type("set Gamma=Gamma2\t\r");
    ASSERT_TRUE(tool.waitFor("=> set Gamma=Gamma2.0 -> 0")) << tool.output();
    ASSERT_TRUE(tool.waitFor("sensorctl> ", 9)) << tool.output();
    // Ctrl-C cancels the line being typed, not the session.
    tool.type("set Brightness=1");
    tool.type("\x03");
    ASSERT_TRUE(tool.waitFor("sensorctl> ", 10)) << tool.output();
    tool.type("help get\r");
    ASSERT_TRUE(tool.waitFor("=> help get -> get KEY|NAME ...")) << tool.output();
    ASSERT_TRUE(tool.waitFor("sensorctl> ", 11)) << tool.output();
    // Ctrl-C while a command waits ends the wait, and says so.
    tool.type("sleep 600000\r");
    ASSERT_TRUE(tool.waitFor("sleep 600000\r\n")) << tool.output();
    tool.type("\x03");
    ASSERT_TRUE(tool.waitFor("=> sleep 600000 -> cancelled")) << tool.output();
    ASSERT_TRUE(tool.waitFor("sensorctl> ", 12)) << tool.output();

    // Keys typed while a command runs wait for the prompt unchanged: Ctrl-D
    // typed then ends the input once the command is done.
    tool.type("sleep 300\r");
    ASSERT_TRUE(tool.waitFor("sleep 300\r\n")) << tool.output();
    EXPECT_TRUE(tool.waitForSessionMode("=> sleep 300 -> slept")) << "line mode while the command ran";
    tool.type("\x04");
    ASSERT_TRUE(tool.waitFor("=> sleep 300 -> slept")) << tool.output();
    ASSERT_TRUE(tool.waitFor("=> end (end of input) -> uinit")) << tool.output();
    EXPECT_EQ(0, tool.finish());
    EXPECT_EQ(tool.output().find("=> set Brightness=1"), std::string::npos) << "the cancelled line never ran";

    // The next session's arrow up reaches the last command of this one.
    TerminalProcess next({}, env);
    ASSERT_TRUE(next.started());
    ASSERT_TRUE(next.waitFor("sensorctl> ")) << next.output();
    next.type("\x1b[A\r");
    ASSERT_TRUE(next.waitFor("=> sleep 300 -> slept")) << next.output();
    ASSERT_TRUE(next.waitFor("sensorctl> ", 2)) << next.output();
    next.type("\x04");
    EXPECT_EQ(0, next.finish());
}

// ---- Simulation and wait commands: their arguments and a wait that ends unmet ----

TEST_F(SensorctlTest, HoldAndWaitRefuseWhatIsNoCommandOrTime) {
    ToolProcess tool({"--root", m_strRoot, "-e", "init", "-e", "isp-hold -1", "-e", "isp-hold x", "-e", "isp-hold",
                      "-e", "wait-scheme 1 -5", "-e", "wait-scheme 1 50", "-e", "isp-hold 34", "-e", "isp-release"},
                     env());
    ASSERT_TRUE(tool.started());
    tool.closeInput();
    EXPECT_EQ(1, tool.finish());
    const std::vector<std::string> lines = markedLines(tool.output());
    const std::vector<std::string> expected = {
        "=> isp-hold -1 -> error: expected CMD", "=> isp-hold x -> error: expected CMD",
        "=> isp-hold -> error: expected CMD",    "=> wait-scheme 1 -5 -> error: expected SCHEME [MS]",
        "=> wait-scheme 1 50 -> false scheme 0", "=> isp-hold 34 -> calls of cmd 34 wait for isp-release",
    };
    ASSERT_GE(lines.size(), expected.size() + 1) << tool.output();
    EXPECT_EQ(expected, std::vector<std::string>(lines.begin() + 1, lines.begin() + 1 + expected.size()));
}

}  // namespace
