// sensorctl: runs one camera channel of the library on the host platform and
// drives it with commands, one a line, from standard input or from -e options.
#include <dlfcn.h>
#include <editline/readline.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>
#include <tinyxml.h>
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "Console.h"
#include "DeviceTree.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "Interactive.h"
#include "LogCapture.h"
#include "OneShot.h"
#include "Output.h"
#include "SensorCatalogue.h"
#include "ToolChannel.h"
#include "ToolOptions.h"
#include "Trace.h"
#include "VideoStreamModule.h"

namespace {

// Set by SIGINT/SIGTERM; the main loop leaves cleanly at the next command.
volatile sig_atomic_t g_nStopSignal = 0;
// At the prompt SIGINT (Ctrl-C) sets this instead: it cancels the line being
// typed, or the wait of the command running, and the session goes on.
volatile sig_atomic_t g_nInterrupt = 0;
volatile sig_atomic_t g_nPromptActive = 0;

void onStopSignal(int p_nSignal) {
    if (p_nSignal == SIGINT && g_nPromptActive != 0) {
        g_nInterrupt = 1;
    } else {
        g_nStopSignal = p_nSignal;
    }
}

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
    sensortools::TreeOptions tree;  // --root, --sample, --model
    int channel = 1;
    sensorctl::TraceSettings trace;
    bool json = false;
    bool verbose = false;  // the library's own lines, on standard error
    bool keep = false;
    bool strict = false;  // failed results count in the exit status of a script too
    bool help = false;
    bool version = false;
    std::vector<sensorctl::OneShot> oneShot;  // -l, -L, --get-ctrl, --set-ctrl, --all, --snapshot, --list-devices
    std::vector<std::string> commands;        // -e
};

// The usage text, in two parts around the default sample tree.
const char* const kUsageHead =
    "usage: sensorctl [options] [< script]\n"
    "\n"
    "Runs one camera channel of libsensordll on the host platform. Commands are read\n"
    "one a line from standard input (or taken from -e options); each prints one result\n"
    "line that starts with \"=> \" (the command, \" -> \", its result; failures say\n"
    "\"error: \"), followed by its warnings (\"=! \") and any further lines of that\n"
    "result (\"=| \"). The library's own lines are left out, or with -v go to\n"
    "standard error. Empty lines and\n"
    "lines starting with # are skipped. When standard input is a terminal, commands\n"
    "are read at a prompt with line editing, history (~/.sensorctl_history) and\n"
    "completion of command and control names and menu items; Ctrl-C there cancels\n"
    "the line. At the end of the input, on quit, and on SIGINT or SIGTERM the\n"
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
    "  -v, --verbose   show the library's own lines (its console output), on standard error\n"
    "  --strict        a failed result (false, a negative number, an error code)\n"
    "                  makes the exit status 1 in a script too\n"
    "  -e COMMAND      run COMMAND (repeatable) instead of reading standard input\n"
    "  -l, --list, --list-ctrls\n"
    "                  init, then the controls under the style's tab headings:\n"
    "                  name, id, type, min, max, step, default, value\n"
    "  -L, --list-menus, --list-ctrls-menus\n"
    "                  the same with the items of each menu\n"
    "  -C, --get-ctrl=A,B\n"
    "                  init, then \"name: value\" of each named control\n"
    "  -c, --set-ctrl=A=1,B=2\n"
    "                  init, then set the named controls; saved with --root or --keep\n"
    "  --all           init, then the controller's state and every value\n"
    "  --snapshot=FILE.png\n"
    "                  init, then the simulated sensor's picture as a PNG file\n"
    "  --list-devices  the machine, the modules of the tree that fit it, the cameras\n"
    "  --help          this text and the command list\n"
    "  --version       the version (that of the project, its libraries and tools)\n"
    "\n"
    "Without --root the tree is a fresh temporary copy of the sample, removed at the\n"
    "end. Waits are scaled by 0.01 unless SENSOR_SIM_TIME_SCALE is set (waits 1 for\n"
    "real time). -e and the one-shot options run once and leave; there a failed result\n"
    "makes the exit status 1 as with --strict. The one-shot options alone print their\n"
    "answers as v4l2-ctl does (\"brightness: 50\"), errors on standard error; with -e\n"
    "or --json they print result lines like the commands.\n";

std::string usage(const std::string& p_strSample) {
    return kUsageHead + (p_strSample.empty() ? std::string("unknown, name one") : p_strSample) + kUsageTail;
}

// The version of the library this run loaded: the number its file's name
// carries ("libsensordll.so.1.0.0"), with the file; "unknown" without one.
std::string loadedLibraryVersion() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&sensorPairVerdictName), &info) == 0 || info.dli_fname == nullptr)
        return "unknown";
    char resolved[PATH_MAX];
    const std::string file = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    const size_t so = file.rfind(".so.");
    const std::string number = so != std::string::npos ? file.substr(so + 4) : "unknown";
    return number + " (" + file + ")";
}

// --version: the tool's, then the libraries' it runs on.
std::string versionText() {
    std::string text = std::string("sensorctl ") + SENSORDLL_VERSION + "\n";
    text += "libsensordll " + loadedLibraryVersion() + "\n";
    text += "TinyXML " + std::to_string(TIXML_MAJOR_VERSION) + "." + std::to_string(TIXML_MINOR_VERSION) + "." +
            std::to_string(TIXML_PATCH_VERSION) + "\n";
    text += "nlohmann_json " + std::to_string(NLOHMANN_JSON_VERSION_MAJOR) + "." +
            std::to_string(NLOHMANN_JSON_VERSION_MINOR) + "." + std::to_string(NLOHMANN_JSON_VERSION_PATCH) + "\n";
    text += std::string("libedit ") + (rl_library_version != nullptr ? rl_library_version : "unknown") + "\n";
    return text;
}

// A one-shot option under its long name (and short one, 0 for none).
sensortools::ToolOption oneShotOption(const char* p_szLong, char p_cShort, sensortools::ToolOption::Value p_eValue,
                                      sensorctl::OneShot::Kind p_eKind, Options& options) {
    return {p_szLong, p_cShort, p_eValue, [&options, p_eKind, p_szLong](const std::string* value, std::string& error) {
                if (value != nullptr && value->empty()) {
                    error = std::string("--") + p_szLong + " needs a value";
                    return false;
                }
                options.oneShot.push_back({p_eKind, value != nullptr ? *value : std::string()});
                return true;
            }};
}

// The option table of sensorctl.
std::vector<sensortools::ToolOption> optionTable(Options& options) {
    using sensortools::ToolOption;
    std::vector<ToolOption> table = sensortools::treeOptions(options.tree);
    table.push_back(sensortools::channelOption(options.channel));
    table.push_back(sensortools::flagOption("keep", 0, options.keep));
    table.push_back(sensortools::flagOption("json", 0, options.json));
    table.push_back(sensortools::flagOption("verbose", 'v', options.verbose));
    table.push_back(sensortools::flagOption("strict", 0, options.strict));
    table.push_back(sensortools::flagOption("help", 'h', options.help));
    table.push_back(sensortools::flagOption("version", 0, options.version));
    table.push_back(sensortools::flagOption("trace-quiet-poll", 0, options.trace.bQuietPoll));
    table.push_back({"trace", 0, ToolOption::kOptional, [&options](const std::string* value, std::string& error) {
                         if (value != nullptr && *value != "full") {
                             error = "--trace takes no value or =full, not \"" + *value + "\"";
                             return false;
                         }
                         options.trace.bOn = true;
                         options.trace.bFull = value != nullptr;
                         return true;
                     }});
    table.push_back({nullptr, 'e', ToolOption::kRequired, [&options](const std::string* value, std::string&) {
                         options.commands.push_back(*value);
                         return true;
                     }});
    using sensorctl::OneShot;
    table.push_back(oneShotOption("list", 'l', ToolOption::kNone, OneShot::kList, options));
    table.push_back(oneShotOption("list-ctrls", 0, ToolOption::kNone, OneShot::kList, options));
    table.push_back(oneShotOption("list-menus", 'L', ToolOption::kNone, OneShot::kListMenus, options));
    table.push_back(oneShotOption("list-ctrls-menus", 0, ToolOption::kNone, OneShot::kListMenus, options));
    table.push_back(oneShotOption("get-ctrl", 'C', ToolOption::kRequired, OneShot::kGet, options));
    table.push_back(oneShotOption("set-ctrl", 'c', ToolOption::kRequired, OneShot::kSet, options));
    table.push_back(oneShotOption("all", 0, ToolOption::kNone, OneShot::kAll, options));
    table.push_back(oneShotOption("snapshot", 0, ToolOption::kRequired, OneShot::kSnapshot, options));
    table.push_back(oneShotOption("list-devices", 0, ToolOption::kNone, OneShot::kDevices, options));
    return table;
}

// Trimmed line; empty for blank lines and comments.
std::string commandText(const std::string& line) {
    size_t b = line.find_first_not_of(" \t\r\n");
    if (b == std::string::npos || line[b] == '#') return "";
    size_t e = line.find_last_not_of(" \t\r\n");
    return line.substr(b, e - b + 1);
}

// What a run has seen: commands refused, and results that are failures.
struct Tally {
    int errors = 0;
    int failures = 0;
};

// Runs one line; false when the run should end (quit or a stop signal). A line
// holding a zero byte is refused whole: none of it runs.
bool runLine(sensorctl::Session& session, const std::string& line, Tally& tally) {
    std::string text = commandText(line);
    if (text.empty()) return true;
    sensorctl::Reply reply;
    if (text.find('\0') != std::string::npos) {
        reply.ok = false;
        reply.text = "the line holds a zero byte; nothing of it was run";
    } else {
        reply = session.execute(text);
    }
    if (!reply.ok) ++tally.errors;
    if (reply.ok && reply.failed) ++tally.failures;
    sensorctl::printReply(text, reply);
    return !session.quitRequested() && g_nStopSignal == 0;
}

// The one-shot options as marked results (with -e or --json): init, their
// commands, and the save of what they set; false when the run should end.
bool runMarkedOneShots(sensorctl::Session& session, const std::vector<sensorctl::OneShot>& shots, bool keptTree,
                       Tally& tally) {
    if (shots.empty()) return true;
    bool go = runLine(session, "init", tally);
    bool setSent = false;
    for (size_t i = 0; go && i < shots.size(); ++i) {
        const sensorctl::OneShot& shot = shots[i];
        if (shot.eKind == sensorctl::OneShot::kDevices) {
            sensorctl::Reply reply;
            reply.text = "the machine, its modules and cameras";
            reply.lines = sensorctl::deviceLines();
            sensorctl::printReply("list-devices", reply);
            continue;
        }
        const std::vector<std::string> malformed = shot.eKind == sensorctl::OneShot::kSet
                                                       ? sensorctl::malformedPairs(shot.strValue)
                                                       : std::vector<std::string>();
        if (!malformed.empty()) {
            sensorctl::Reply reply;
            reply.ok = false;
            reply.text = malformed[0];
            reply.warnings.assign(malformed.begin() + 1, malformed.end());
            ++tally.errors;
            sensorctl::printReply("set " + shot.strValue, reply);
            continue;
        }
        for (const std::string& command : sensorctl::oneShotCommands(shot)) {
            const int errorsBefore = tally.errors + tally.failures;
            if (go) go = runLine(session, command, tally);
            if (shot.eKind == sensorctl::OneShot::kSet && tally.errors + tally.failures == errorsBefore) setSent = true;
        }
    }
    if (go && setSent) {
        if (keptTree) {
            go = runLine(session, "flush", tally);
        } else {
            fprintf(stderr,
                    "sensorctl: the values set are not kept: the tree is a temporary copy of the sample, removed at "
                    "the end (--root DIR or --keep keeps them)\n");
        }
    }
    return go;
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
            if (n <= 0) {
                m_bEnded = true;
            } else {
                m_strPending.append(buffer, static_cast<size_t>(n));
            }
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

// The tool's run, from the options to the exit status.
int run(int argc, char** argv) {
    Options options;
    std::string error;
    const std::string defaultSample =
        devicetree::defaultSampleTree(SENSORCTL_BUILD_DIR, SENSORCTL_SOURCE_SAMPLE, SENSORCTL_INSTALLED_SAMPLE);
    if (!sensortools::parseToolOptions(argc, argv, optionTable(options), nullptr, error)) {
        fprintf(stderr, "%s\n", sensortools::optionError("sensorctl", error).c_str());
        return 2;
    }
    if (options.help) {
        printf("%s\ncommands:\n\n%s", usage(defaultSample).c_str(), sensorctl::commandHelp().c_str());
        return 0;
    }
    if (options.version) {
        printf("%s", versionText().c_str());
        return 0;
    }

    sensortools::DeviceTreeSession tree;
    options.tree.prefix = "sensorctl";
    if (!tree.open(options.tree, defaultSample, error)) {
        fprintf(stderr, "sensorctl: %s\n", error.c_str());
        return 2;
    }
    if (options.keep) tree.keep();
    sensortools::applyDefaultWaitScale(kDefaultWaitScale);

    sensorctl::setJsonOutput(options.json);
    // The library's lines come through its log sink: shown with -v, on standard
    // error, so that standard output carries the results alone; colours are for a terminal.
    std::unique_ptr<sensortools::LogCapture> libraryLines(
        new sensortools::LogCapture(sensorctl::libraryLines(options.verbose, isatty(STDERR_FILENO) != 0)));
    if (options.keep && !tree.workingCopy().empty()) {
        if (!options.oneShot.empty() && options.commands.empty() && !options.json) {
            fprintf(stderr, "sensorctl: the working copy is kept: %s\n", tree.workingCopy().c_str());
        } else {
            sensorctl::printDeviceRoot(tree.workingCopy());
        }
    }

    installStopHandlers();
    Tally tally;
    std::string endReason = "end of input";
    const bool oneShot = !options.commands.empty() || !options.oneShot.empty();
    // One-shot options alone answer in their plain forms, without the marked
    // lines of a script around them; with -e or --json they are results too.
    const bool plainOneShot = !options.oneShot.empty() && options.commands.empty() && !options.json;
    const bool keptTree = !options.tree.root.empty() || options.keep;
    {
        VideoStreamModule video;
        std::unique_ptr<ISensorController> controller(new ISensorController());
        controller->setChannelID(options.channel);
        controller->setVideoStreamModule(&video);
        sensorctl::Session session(*controller, video, &g_nStopSignal);
        sensorctl::setTrace(options.trace);
        const bool interactive = !oneShot && isatty(STDIN_FILENO);
        session.setNamesWanted(options.trace.bOn || interactive);

        bool go = true;
        if (plainOneShot) {
            tally.errors += sensorctl::runOneShots(session, options.oneShot, {keptTree});
        } else if (oneShot) {
            go = runMarkedOneShots(session, options.oneShot, keptTree, tally);
            for (size_t i = 0; go && i < options.commands.size(); ++i)
                go = runLine(session, options.commands[i], tally);
        } else if (interactive) {
            sensorctl::Prompt prompt(&g_nStopSignal, &g_nInterrupt);
            session.setInterruptFlag(&g_nInterrupt);
            g_nPromptActive = 1;
            std::string line;
            while (go && g_nStopSignal == 0 && prompt.next(line)) {
                go = runLine(session, line, tally);
                g_nInterrupt = 0;  // a Ctrl-C that cancelled the command's wait is spent with it
            }
            g_nPromptActive = 0;
        } else {
            InputLines input;
            std::string line;
            while (go && g_nStopSignal == 0 && input.next(line)) go = runLine(session, line, tally);
        }
        if (session.quitRequested()) endReason = "quit";
        if (g_nStopSignal != 0) endReason = "signal " + std::to_string(static_cast<int>(g_nStopSignal));

        controller->uinit();
        if (!plainOneShot) sensorctl::printEnd(endReason);
        sensorctl::setTrace(sensorctl::TraceSettings());
    }
    libraryLines.reset();
    const bool failuresCount = options.strict || oneShot;
    return tally.errors == 0 && (!failuresCount || tally.failures == 0) ? 0 : 1;
}

}  // namespace

// What the tool cannot go on from (memory, the standard library's own failures)
// ends it with one line and the status of a tool that could not run.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        fprintf(stderr, "sensorctl: %s\n", e.what());
    } catch (...) {
        fprintf(stderr, "sensorctl: stopped by an unknown exception\n");
    }
    return 2;
}
