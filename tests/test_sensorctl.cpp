// sensorctl, run as a program: scripts on a small device tree and their result
// lines, -e commands on camera 2, leaving on SIGTERM, the default working copy
// of the sample device, the help text and the version.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DeviceRoot.h"
#include "HostControls.h"

namespace fs = std::filesystem;

namespace {

#ifdef SENSORCTL_PATH
const char* const kTool = SENSORCTL_PATH;
const char* const kEmulator = SENSORCTL_EMULATOR;
#else
const char* const kTool = nullptr;
const char* const kEmulator = "";
#define SENSORDLL_VERSION ""
#endif

// A child process of the tool with pipes on its standard input and output.
class ToolProcess {
public:
    ToolProcess(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        std::vector<std::string> argv;
        if (kEmulator[0] != '\0') argv.push_back(kEmulator);
        argv.push_back(kTool);
        argv.insert(argv.end(), args.begin(), args.end());
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            for (const std::string& e : env) putenv(strdup(e.c_str()));
            std::vector<char*> cargv;
            for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
            cargv.push_back(nullptr);
            execvp(cargv[0], cargv.data());
            _exit(127);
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

// The tool's own lines: results ("=> ") and their continuation lines ("=| ").
std::vector<std::string> markedLines(const std::string& output) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        if (line.compare(0, 3, "=> ") == 0 || line.compare(0, 3, "=| ") == 0) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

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
        testsupport::writeDeviceFile("/mnt/mtd/code/factory_setting/machineinfo.ini",
                                     "[machine]\ndeviceType=1\nhardwareModel=HostCam\nhardwareCode=HC1\n");
        testsupport::writeDeviceFile("/hd1/moduleConfig/moduleConfig.xml",
                                     "<moduleConfig><module id=\"5\" parameters=\"p\" detail=\"(max_scheme=2)\"/>"
                                     "</moduleConfig>\n");
        testsupport::writeDeviceFile("/sensor-model.xml",
                                     "<sensor><channel id=\"0\"><commands list=\"49\"/>"
                                     "<range cmd=\"49\" kind=\"0\" default=\"2\" items=\"1 2 4\"/></channel></sensor>\n");
    }

    // The child's temporary files go to the test's own temporary directory.
    std::vector<std::string> env() const { return {"TMPDIR=" + testsupport::processTempDir()}; }
};

TEST_F(SensorctlTest, ScriptOnADeviceTreeGivesItsResultLines) {
    ToolProcess tool({"--root", m_strRoot}, env());
    ASSERT_TRUE(tool.started());
    tool.write("# start-up creates the scheme files\n"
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
        "=> get 34 -> true 60",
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
        "=> get 34 -> true 50",
        "=> end (end of input) -> uinit",
    };
    EXPECT_EQ(expected, markedLines(tool.output()));
    EXPECT_TRUE(testsupport::deviceFileExists("/mnt/mtd/code/config_file/sensor1.cfg")) << "--root is used in place";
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
        "=> scheme 7 -> false",
        "=> get -> error: expected KEY",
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
    ToolProcess tool({"--root", m_strRoot, "-e", "init", "-e", "set (34,61)", "-e", "flush", "-e", "file-fail \"\"",
                      "-e", "set (34,62)", "-e", "flush", "-e", "file-clear", "-e", "flush-fail 1", "-e", "flush",
                      "-e", "file-clear", "-e", "dirsync-fail \"\"", "-e", "set (34,63)", "-e", "flush", "-e",
                      "file-clear", "-e", "flush"},
                     env());
    ASSERT_TRUE(tool.started());
    tool.closeInput();
    EXPECT_EQ(0, tool.finish()) << tool.output();
    std::vector<std::string> expected = {
        "=> init -> true (module 5, detail (max_scheme=2); module configuration document)",
        "=> set (34,61) -> 0",
        "=> flush -> 0",
        "=> file-fail \"\" -> open of \"\" fails",
        "=> set (34,62) -> 0",
        "=> flush -> -1",
        "=> file-clear -> no file faults",
        "=> flush-fail 1 -> 1",
        "=> flush -> -1",
        "=> file-clear -> no file faults",
        "=> dirsync-fail \"\" -> sync of \"\" fails",
        "=> set (34,63) -> 0",
        "=> flush -> -1",
        "=> file-clear -> no file faults",
        "=> flush -> 0",
        "=> end (end of input) -> uinit",
    };
    EXPECT_EQ(expected, markedLines(tool.output()));
}

TEST_F(SensorctlTest, CommandsBeforeInitAreRefusedNotRun) {
    ToolProcess tool({"--root", m_strRoot, "-e", "set (34,1)", "-e", "all", "-e", "scheme 1", "-e", "init", "-e",
                      "init"},
                     env());
    ASSERT_TRUE(tool.started());
    tool.closeInput();
    EXPECT_EQ(1, tool.finish());
    std::vector<std::string> expected = {
        "=> set (34,1) -> error: the channel is not running (init first)",
        "=> all -> error: the channel is not running (init first)",
        "=> scheme 1 -> error: the channel is not running (init first)",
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
        EXPECT_NE(std::string::npos, tool.output().find("=> end (signal 15) -> uinit\n")) << tool.output();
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
    size_t at = help.output().find(marker);
    ASSERT_NE(std::string::npos, at);
    at += marker.size();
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
    EXPECT_EQ("sensorctl " SENSORDLL_VERSION "\n", tool.output());
}

TEST_F(SensorctlTest, HelpListsTheCommands) {
    ToolProcess tool({"--help"}, env());
    ASSERT_TRUE(tool.started());
    tool.closeInput();
    EXPECT_EQ(0, tool.finish());
    for (const char* name : {"--root DIR", "--trace", "init", "uinit", "reset", "getAllParameters", "setParamScheme",
                             "resetToLastParameters", "getSensorParamRange", "shutterUp", "getUIStyleFile",
                             "getUILanguageFile", "clock", "daynight", "waits", "fail CMD", "zoom/focus lock",
                             "streams", "quit"})
        EXPECT_NE(std::string::npos, tool.output().find(name)) << name;
}

}  // namespace
