// sensorctl: runs one camera channel of the library on the host platform and
// drives it with commands, one a line, from standard input or from -e options.
#include <getopt.h>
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
#include "Interactive.h"
#include "Output.h"
#include "Trace.h"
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
    sensorctl::TraceSettings trace;
    bool json = false;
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
    "\"error: \"), followed by its warnings (\"=! \") and any further lines of that\n"
    "result (\"=| \"). Every other line is the library's own output. Empty lines and\n"
    "lines starting with # are skipped. When standard input is a terminal, commands\n"
    "are read at a prompt with line editing, history and completion of command and\n"
    "control names. At the end of the input, on quit, and on SIGINT or SIGTERM the\n"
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
    "  --trace[=full]  print each ISP call and video notification as it happens (\"~ \"),\n"
    "                  named by key; records summarised unless full\n"
    "  --trace-quiet-poll\n"
    "                  leave the sensor thread's periodic reads out of the trace\n"
    "  --json          print each result as one JSON object a line\n"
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

// The long options, and the values getopt_long returns for those without a short form.
enum OptionCode {
    kOptRoot = 256,
    kOptSample,
    kOptModel,
    kOptChannel,
    kOptKeep,
    kOptTrace,
    kOptQuietPoll,
    kOptJson,
    kOptVersion
};
const struct option kLongOptions[] = {
    {"root", required_argument, nullptr, kOptRoot},
    {"sample", required_argument, nullptr, kOptSample},
    {"model", required_argument, nullptr, kOptModel},
    {"channel", required_argument, nullptr, kOptChannel},
    {"keep", no_argument, nullptr, kOptKeep},
    {"trace", optional_argument, nullptr, kOptTrace},
    {"trace-quiet-poll", no_argument, nullptr, kOptQuietPoll},
    {"json", no_argument, nullptr, kOptJson},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kOptVersion},
    {nullptr, 0, nullptr, 0},
};

// The option as given, for messages: the argument that getopt_long stopped at.
std::string givenOption(int argc, char** argv) {
    const int index = optind - 1;
    if (index > 0 && index < argc) return argv[index];
    return "?";
}

// Reads the options with getopt_long ("--channel 2" and "--channel=2" alike).
// False with a one-line reason for a bad or unknown option.
bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    opterr = 0;  // the messages are ours
    optind = 1;
    int code;
    while ((code = getopt_long(argc, argv, "+:he:", kLongOptions, nullptr)) != -1) {
        switch (code) {
            case 'h':
                options.help = true;
                break;
            case kOptVersion:
                options.version = true;
                break;
            case kOptKeep:
                options.keep = true;
                break;
            case kOptRoot:
                options.root = optarg;
                break;
            case kOptSample:
                options.sample = optarg;
                break;
            case kOptModel:
                options.model = optarg;
                break;
            case 'e':
                options.commands.push_back(optarg);
                break;
            case kOptJson:
                options.json = true;
                break;
            case kOptQuietPoll:
                options.trace.bQuietPoll = true;
                break;
            case kOptTrace:
                if (optarg != nullptr && strcmp(optarg, "full") != 0) {
                    error = "--trace takes no value or =full, not \"" + std::string(optarg) + "\"";
                    return false;
                }
                options.trace.bOn = true;
                options.trace.bFull = optarg != nullptr;
                break;
            case kOptChannel: {
                char* end = nullptr;
                long n = strtol(optarg, &end, 10);
                if (end == optarg || *end != '\0' || n < 1 || n > 2) {
                    error = "--channel takes 1 or 2";
                    return false;
                }
                options.channel = static_cast<int>(n);
                break;
            }
            case ':':
                error = givenOption(argc, argv) + " needs a value";
                return false;
            default:
                error = "unknown option " +
                        (optopt != 0 ? std::string("-") + static_cast<char>(optopt) : givenOption(argc, argv));
                return false;
        }
    }
    if (optind < argc) {
        error = "unexpected argument " + std::string(argv[optind]);
        return false;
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

// Runs one line; false when the run should end (quit or a stop signal). A line
// holding a zero byte is refused whole: none of it runs.
bool runLine(sensorctl::Session& session, const std::string& line, int& errors) {
    std::string text = commandText(line);
    if (text.empty()) return true;
    sensorctl::Reply reply;
    if (text.find('\0') != std::string::npos) {
        reply.ok = false;
        reply.text = "the line holds a zero byte; nothing of it was run";
    } else {
        reply = session.execute(text);
    }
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
            if (n <= 0)
                m_bEnded = true;
            else
                m_strPending.append(buffer, static_cast<size_t>(n));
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

std::string findModel(const Options& options) {
    if (!options.model.empty()) return options.model;
    return devicetree::findSensorModel(host::deviceRoot());
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    const std::string defaultSample =
        devicetree::defaultSampleTree(SENSORCTL_BUILD_DIR, SENSORCTL_SOURCE_SAMPLE, SENSORCTL_INSTALLED_SAMPLE);
    if (!parseOptions(argc, argv, options, error)) {
        fprintf(stderr, "sensorctl: %s (sensorctl --help lists the options)\n", error.c_str());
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

    std::string workingCopy;
    if (!options.root.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(options.root, ec)) {
            fprintf(stderr, "sensorctl: no such directory: %s\n", options.root.c_str());
            return 2;
        }
        host::setDeviceRoot(std::filesystem::absolute(options.root).string());
    } else {
        const std::string& sample = options.sample.empty() ? defaultSample : options.sample;
        if (sample.empty()) {
            fprintf(stderr,
                    "sensorctl: cannot tell where the sample device tree is; name a tree with --sample or --root\n");
            return 2;
        }
        workingCopy = devicetree::makeWorkingCopy(sample, "sensorctl", error);
        if (workingCopy.empty()) {
            fprintf(stderr, "sensorctl: %s\n", error.c_str());
            return 2;
        }
        host::setDeviceRoot(workingCopy);
    }
    const char* scale = getenv("SENSOR_SIM_TIME_SCALE");
    if (scale == nullptr || *scale == '\0') host::setWaitScale(kDefaultWaitScale);

    std::string model = findModel(options);
    if (!model.empty() && !host::loadSensorModel(model)) {
        fprintf(stderr, "sensorctl: cannot load the sensor model %s\n", model.c_str());
        devicetree::removeWorkingCopy(workingCopy);
        return 2;
    }
    // Colour escapes of the library's lines are for a terminal.
    sensorctl::installConsole(!isatty(STDOUT_FILENO));
    sensorctl::setJsonOutput(options.json);
    if (options.keep && !workingCopy.empty()) sensorctl::printDeviceRoot(workingCopy);

    installStopHandlers();
    int errors = 0;
    std::string endReason = "end of input";
    {
        VideoStreamModule video;
        std::unique_ptr<ISensorController> controller(new ISensorController());
        controller->setChannelID(options.channel);
        controller->setVideoStreamModule(&video);
        sensorctl::Session session(*controller, video, &g_nStopSignal);
        sensorctl::setTrace(options.trace);
        const bool interactive = options.commands.empty() && isatty(STDIN_FILENO);
        session.setNamesWanted(options.trace.bOn || interactive);

        bool go = true;
        if (!options.commands.empty()) {
            for (size_t i = 0; go && i < options.commands.size(); ++i)
                go = runLine(session, options.commands[i], errors);
        } else if (interactive) {
            sensorctl::Prompt prompt(&g_nStopSignal);
            std::string line;
            while (go && g_nStopSignal == 0 && prompt.next(line)) go = runLine(session, line, errors);
        } else {
            InputLines input;
            std::string line;
            while (go && g_nStopSignal == 0 && input.next(line)) go = runLine(session, line, errors);
        }
        if (session.quitRequested()) endReason = "quit";
        if (g_nStopSignal != 0) endReason = "signal " + std::to_string(static_cast<int>(g_nStopSignal));

        controller->uinit();
        sensorctl::printEnd(endReason);
        sensorctl::setTrace(sensorctl::TraceSettings());
    }
    if (!options.keep) devicetree::removeWorkingCopy(workingCopy);
    return errors == 0 ? 0 : 1;
}
