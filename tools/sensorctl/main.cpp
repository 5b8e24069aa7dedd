// sensorctl: runs one camera channel of the library on the host platform and
// drives it with commands, one a line, from standard input or from -e options.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Console.h"
#include "DeviceTree.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "ToolChannel.h"
#include "VideoStreamModule.h"

namespace {

// Set by SIGINT/SIGTERM; the main loop leaves cleanly at the next command.
volatile sig_atomic_t g_nStopSignal = 0;

void onStopSignal(int p_nSignal) { g_nStopSignal = p_nSignal; }

// Longest time a stop signal waits to be noticed while the tool waits for input.
const int kStopPollMs = 100;

// Installed without SA_RESTART, so that a read of standard input returns at once.
void installStopHandlers() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Wait scale unless SENSOR_SIM_TIME_SCALE says otherwise: the sensor thread's
// one-second pass takes 10 ms, so init and scheme waits do not hold up a script.
const double kDefaultWaitScale = 0.01;

struct Options {
    std::string root;    // --root: work in this tree itself
    std::string sample;  // --sample: tree to copy (default: the project's sample device)
    std::string model;   // --model: sensor model to load
    int channel = 1;
    bool trace = false;
    bool keep = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> commands;  // -e
};

// The usage text, in two parts around the default sample tree.
const char* const kUsageHead =
    "usage: sensorctl [options] [< script]\n"
    "\n"
    "Runs one camera channel of libsensordll on the host platform. Commands are read\n"
    "one a line from standard input (or taken from -e options); each prints one result\n"
    "line that starts with \"=> \" (the command, \" -> \", its result; failures say\n"
    "\"error: \"), followed by any further lines of that result, which start with \"=| \".\n"
    "Every other line is the library's own output. Empty lines and lines starting with\n"
    "# are skipped. At the end of the input, on quit, and on SIGINT or SIGTERM the\n"
    "channel is stopped with uinit.\n"
    "\n"
    "options:\n"
    "  --root DIR      use DIR as the device tree itself (it is changed)\n"
    "  --sample DIR    copy DIR as the device tree (default: ";
const char* const kUsageTail =
    ")\n"
    "  --keep          keep the working copy and print where it is\n"
    "  --model FILE    load this sensor model (default: the tree's sensor_model.xml)\n"
    "  --channel N     camera number (setChannelID), default 1\n"
    "  --trace         print each ISP call and video notification as it happens (\"~ \")\n"
    "  -e COMMAND      run COMMAND (repeatable) instead of reading standard input\n"
    "  --help          this text and the command list\n"
    "  --version       the version (that of the project, its libraries and tools)\n"
    "\n"
    "Without --root the tree is a fresh temporary copy of the sample, removed at the\n"
    "end. Waits are scaled by 0.01 unless SENSOR_SIM_TIME_SCALE is set (waits 1 for\n"
    "real time).\n";

std::string usage(const std::string& p_strSample) {
    return kUsageHead + (p_strSample.empty() ? std::string("unknown, name one") : p_strSample) + kUsageTail;
}

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--keep") {
            options.keep = true;
        } else if (arg == "--root") {
            if (!value(options.root)) return false;
        } else if (arg == "--sample") {
            if (!value(options.sample)) return false;
        } else if (arg == "--model") {
            if (!value(options.model)) return false;
        } else if (arg == "-e") {
            if (!value(text)) return false;
            options.commands.push_back(text);
        } else if (arg == "--channel") {
            if (!value(text)) return false;
            char* end = nullptr;
            long n = strtol(text.c_str(), &end, 10);
            if (end == text.c_str() || *end != '\0' || n < 1 || n > 2) {
                error = "--channel takes 1 or 2";
                return false;
            }
            options.channel = static_cast<int>(n);
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

// Trimmed line; empty for blank lines and comments.
std::string commandText(const std::string& line) {
    size_t b = line.find_first_not_of(" \t\r\n");
    if (b == std::string::npos || line[b] == '#') return "";
    size_t e = line.find_last_not_of(" \t\r\n");
    return line.substr(b, e - b + 1);
}

// Runs one line; false when the run should end (quit or a stop signal).
bool runLine(sensorctl::Session& session, const std::string& line, int& errors) {
    std::string text = commandText(line);
    if (text.empty()) return true;
    sensorctl::Reply reply = session.execute(text);
    if (!reply.ok) ++errors;
    sensorctl::printReply(text, reply);
    return !session.quitRequested() && g_nStopSignal == 0;
}

// Lines of standard input. The wait for input is a poll with a short timeout,
// so that a stop signal ends it even when it lands just before the wait began.
class InputLines {
public:
    // Next line without its end; false at the end of the input, on a read error
    // or when a stop signal came. A last line without a line end still counts.
    bool next(std::string& line) {
        while (true) {
            size_t end = m_strPending.find('\n');
            if (end != std::string::npos) {
                line = m_strPending.substr(0, end);
                m_strPending.erase(0, end + 1);
                return true;
            }
            if (m_bEnded || g_nStopSignal != 0) break;
            struct pollfd in = {STDIN_FILENO, POLLIN, 0};
            if (poll(&in, 1, kStopPollMs) <= 0) continue;  // timeout or EINTR: test the stop flag again
            char buffer[4096];
            ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;  // the loop tests the stop flag
            if (n <= 0) m_bEnded = true;
            else m_strPending.append(buffer, static_cast<size_t>(n));
        }
        if (g_nStopSignal != 0 || m_strPending.empty()) return false;
        line.swap(m_strPending);
        m_strPending.clear();
        return true;
    }

private:
    std::string m_strPending;
    bool m_bEnded = false;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    const std::string defaultSample =
        devicetree::defaultSampleTree(SENSORCTL_BUILD_DIR, SENSORCTL_SOURCE_SAMPLE, SENSORCTL_INSTALLED_SAMPLE);
    if (!parseOptions(argc, argv, options, error)) {
        fprintf(stderr, "sensorctl: %s\n%s", error.c_str(), usage(defaultSample).c_str());
        return 2;
    }
    if (options.help) {
        printf("%s\ncommands:\n\n%s", usage(defaultSample).c_str(), sensorctl::commandHelp().c_str());
        return 0;
    }
    if (options.version) {
        printf("sensorctl %s\n", SENSORDLL_VERSION);
        return 0;
    }

    sensortools::DeviceTreeSession tree;
    sensortools::TreeOptions treeOptions;
    treeOptions.root = options.root;
    treeOptions.sample = options.sample;
    treeOptions.model = options.model;
    treeOptions.prefix = "sensorctl";
    if (!tree.open(treeOptions, defaultSample, error)) {
        fprintf(stderr, "sensorctl: %s\n", error.c_str());
        return 2;
    }
    if (options.keep) tree.keep();
    const std::string& workingCopy = tree.workingCopy();
    sensortools::applyDefaultWaitScale(kDefaultWaitScale);

    sensorctl::installConsole();
    if (options.keep && !workingCopy.empty())
        sensorctl::printOwnLines(std::string(sensorctl::kResultMarker) + "device root " + workingCopy + "\n");

    installStopHandlers();
    int errors = 0;
    std::string endReason = "end of input";
    {
        VideoStreamModule video;
        std::unique_ptr<ISensorController> controller(new ISensorController());
        controller->setChannelID(options.channel);
        controller->setVideoStreamModule(&video);
        sensorctl::Session session(*controller, video, &g_nStopSignal);
        sensorctl::setLiveTrace(options.trace);

        bool go = true;
        if (!options.commands.empty()) {
            for (size_t i = 0; go && i < options.commands.size(); ++i) go = runLine(session, options.commands[i], errors);
        } else {
            InputLines input;
            std::string line;
            while (go && g_nStopSignal == 0 && input.next(line)) go = runLine(session, line, errors);
        }
        if (session.quitRequested()) endReason = "quit";
        if (g_nStopSignal != 0) endReason = "signal " + std::to_string(static_cast<int>(g_nStopSignal));

        controller->uinit();
        sensorctl::printOwnLines(std::string(sensorctl::kResultMarker) + "end (" + endReason + ") -> uinit\n");
        sensorctl::setLiveTrace(false);
    }
    return errors == 0 ? 0 : 1;
}
