// sensor-workbench: the camera's imaging settings page, live on a PC. Runs one
// channel on the host platform in a working copy of the sample device and
// serves the page, its JSON API and the simulated sensor's picture over HTTP.
#include <arpa/inet.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BoundedFile.h"
#include "DeviceTree.h"
#include "Feed.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "OnvifRoutes.h"
#include "SensorOnvif.h"
#include "Server.h"
#include "ToolChannel.h"
#include "ToolOptions.h"
#include "VideoStreamModule.h"
#include "Workbench.h"

namespace {

const char* const kDefaultHost = "127.0.0.1";
const int kDefaultPort = 8080;

struct Options {
    sensortools::TreeOptions tree;
    std::string host = kDefaultHost;
    int port = kDefaultPort;
    int channel = 1;
    bool keep = false;
    bool allowRemote = false;  // --allow-remote
    std::string passwordFile;  // --password-file
    std::string scene;         // --scene FILE.png
    bool help = false;
    bool version = false;
    workbench::OnvifOptions onvif;
};

const char* const kUsage =
    "usage: sensor-workbench [options]\n"
    "\n"
    "Serves the camera's imaging settings page for one channel of libsensordll on\n"
    "the host platform: the controls of the channel's catalogue, live changes, Save\n"
    "and Discard, the scheme and simulation panels and the simulated sensor's\n"
    "picture. Ctrl-C (SIGINT) or SIGTERM stops it; the channel is stopped with uinit\n"
    "and the working copy removed.\n"
    "\n"
    "options:\n"
    "  --listen ADDR:PORT  address to serve on (default 127.0.0.1:8080; port 0 picks a free one)\n"
    "  --root DIR          use DIR as the device tree itself (it is changed)\n"
    "  --sample DIR        copy DIR as the device tree (default: the sample device)\n"
    "  --keep              keep the working copy and print where it is\n"
    "  --model FILE        load this sensor model (default: the tree's sensor_model.xml)\n"
    "  --channel N         camera number (setChannelID), 1 or 2, default 1\n"
    "  --scene FILE.png    render the settings on this frame (e.g. one captured from the\n"
    "                      camera) instead of the generated test scene\n"
    "  --allow-remote      let --listen name an address beyond this machine (0.0.0.0 for\n"
    "                      every address); the page then asks for a password\n"
    "  --password-file F   the password (first line of F) asked for with --allow-remote,\n"
    "                      user \"workbench\"\n"
    "  --help              this text\n"
    "  --version           the version\n"
    "  --onvif-user NAME   serve ONVIF (device, media, imaging) at /onvif/... for this user\n"
    "  --onvif-password-file FILE\n"
    "                      the ONVIF user's password: the file's first line (both are needed)\n"
    "  --onvif-discovery   answer WS-Discovery probes (UDP 3702 multicast) on the listen\n"
    "                      address's interface (off by default)\n"
    "\n"
    "The address printed carries the run's token (#token=...): the page keeps it and\n"
    "sends it with every API request; other clients send it as X-Workbench-Token.\n"
    "Waits run in real time unless SENSOR_SIM_TIME_SCALE is set.\n";

bool parseListen(const std::string& p_strText, Options& p_stOptions, std::string& p_strError) {
    size_t colon = p_strText.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == p_strText.size()) {
        p_strError = "--listen takes ADDR:PORT, e.g. 127.0.0.1:8080";
        return false;
    }
    std::string port = p_strText.substr(colon + 1);
    char* end = nullptr;
    errno = 0;
    long n = strtol(port.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || n < 0 || n > 65535) {
        p_strError = "--listen: no such port: " + port;
        return false;
    }
    p_stOptions.host = p_strText.substr(0, colon);
    if (p_stOptions.host == "localhost") p_stOptions.host = "127.0.0.1";
    in_addr address{};
    if (inet_pton(AF_INET, p_stOptions.host.c_str(), &address) != 1) {
        p_strError = "--listen takes an IPv4 address or localhost, not " + p_stOptions.host;
        return false;
    }
    p_stOptions.port = static_cast<int>(n);
    return true;
}

// A row whose value must not be empty ("--onvif-user ''" names no user).
sensortools::ToolOption nonEmptyOption(const char* p_szLong, std::string& p_strValue) {
    return {p_szLong, 0, sensortools::ToolOption::kRequired,
            [p_szLong, &p_strValue](const std::string* value, std::string& error) {
                if (value->empty()) {
                    error = std::string("--") + p_szLong + " needs a value";
                    return false;
                }
                p_strValue = *value;
                return true;
            }};
}

// The option table of sensor-workbench (the tools' one parser: "--channel 2"
// and "--channel=2" alike).
std::vector<sensortools::ToolOption> optionTable(Options& options) {
    using sensortools::ToolOption;
    std::vector<ToolOption> table = sensortools::treeOptions(options.tree);
    table.push_back(sensortools::channelOption(options.channel));
    table.push_back(sensortools::flagOption("keep", 0, options.keep));
    table.push_back(sensortools::flagOption("help", 'h', options.help));
    table.push_back(sensortools::flagOption("version", 0, options.version));
    table.push_back(sensortools::flagOption("allow-remote", 0, options.allowRemote));
    table.push_back(sensortools::textOption("password-file", 0, options.passwordFile));
    table.push_back(sensortools::textOption("scene", 0, options.scene));
    table.push_back({"listen", 0, ToolOption::kRequired, [&options](const std::string* value, std::string& error) {
                         return parseListen(*value, options, error);
                     }});
    table.push_back(nonEmptyOption("onvif-user", options.onvif.strUser));
    table.push_back(nonEmptyOption("onvif-password-file", options.onvif.strPasswordFile));
    table.push_back(sensortools::flagOption("onvif-discovery", 0, options.onvif.bDiscovery));
    return table;
}

// Reads the options; false with the reason for a bad command line.
bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    return sensortools::parseToolOptions(argc, argv, optionTable(options), nullptr, error) &&
           workbench::checkOnvifOptions(options.onvif, error);
}

// The listening address is loopback, or beyond it only when asked for, and
// then with a password read from a file (never given on the command line).
bool checkListen(const Options& p_stOptions, std::string& p_strPassword, std::string& p_strError) {
    if (workbench::isLoopbackAddress(p_stOptions.host)) {
        if (!p_stOptions.passwordFile.empty()) {
            p_strError = "--password-file is for --allow-remote; a loopback address needs none";
            return false;
        }
        return true;
    }
    if (!p_stOptions.allowRemote) {
        p_strError = "--listen " + p_stOptions.host +
                     " serves beyond this machine: anyone who reaches it could change the settings; add "
                     "--allow-remote and --password-file FILE to do so";
        return false;
    }
    if (p_stOptions.passwordFile.empty()) {
        p_strError = "--allow-remote needs --password-file FILE (the password on its first line)";
        return false;
    }
    std::string bytes;
    if (!boundedfile::readRegularFile(p_stOptions.passwordFile, 4096, bytes, p_strError)) return false;
    p_strPassword = bytes.substr(0, bytes.find_first_of("\r\n"));
    if (p_strPassword.size() < 8) {
        p_strError = p_stOptions.passwordFile + ": the password on its first line must have 8 characters or more";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        fprintf(stderr, "%s\n", sensortools::optionError("sensor-workbench", error).c_str());
        return 2;
    }
    if (options.help) {
        printf("%s", kUsage);
        return 0;
    }
    if (options.version) {
        printf("sensor-workbench %s\n", SENSORDLL_VERSION);
        return 0;
    }
    std::string password;
    if (!checkListen(options, password, error)) {
        fprintf(stderr, "sensor-workbench: %s\n", error.c_str());
        return 2;
    }
    if (!options.scene.empty() && !host::setScenePng(options.scene, error)) {
        fprintf(stderr, "sensor-workbench: --scene %s\n", error.c_str());
        return 2;
    }
    std::string onvifPassword;
    if (options.onvif.enabled() && !workbench::readOnvifPassword(options.onvif.strPasswordFile, onvifPassword, error)) {
        fprintf(stderr, "sensor-workbench: %s\n", error.c_str());
        return 2;
    }
    // Lines reach a reader of a pipe (scripts, the web tests) as they are printed.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    // The stop signals are taken by sigwait below; every thread started from
    // here on (the sensor thread, the server's) inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sensortools::DeviceTreeSession tree;
    options.tree.prefix = "sensor-workbench";
    if (!tree.open(
            options.tree,
            devicetree::defaultSampleTree(WORKBENCH_BUILD_DIR, WORKBENCH_SOURCE_SAMPLE, WORKBENCH_INSTALLED_SAMPLE),
            error)) {
        fprintf(stderr, "sensor-workbench: %s\n", error.c_str());
        return 2;
    }
    if (options.keep) tree.keep();
    sensortools::applyDefaultWaitScale(1.0);

    VideoStreamModule video;
    std::unique_ptr<ISensorController> controller(new ISensorController());
    controller->setChannelID(options.channel);
    controller->setVideoStreamModule(&video);
    workbench::Feed feed;
    feed.listen(true);
    sensortools::ChannelStart start = sensortools::startChannel(*controller, "");
    if (!start.ok) {
        fprintf(stderr, "sensor-workbench: init failed (module %d; %s)\n", start.moduleId, start.source.c_str());
        feed.listen(false);
        return 2;
    }
    feed.add("note", "channel started: module " + std::to_string(start.moduleId) + ", " + start.detail);

    int status = 0;
    {
        workbench::Workbench bench(*controller, options.channel - 1, feed);
        workbench::ServerOptions serverOptions;
        serverOptions.address = options.host;
        serverOptions.port = options.port;
        serverOptions.token = workbench::makeToken();
        serverOptions.password = password;
        // The adapter is made once the port is known (GetServices names it);
        // until then its paths answer that the service is starting. Declared
        // before the server, so that the server, which reaches them, is stopped
        // and gone first on every way out of this scope.
        std::atomic<sensoronvif::OnvifService*> onvifService{nullptr};
        std::unique_ptr<sensoronvif::OnvifService> onvif;
        workbench::DiscoveryResponder discovery;
        workbench::Server server(bench, feed, serverOptions);
        if (options.onvif.enabled()) {
            workbench::addOnvifRoutes(server, onvifService);
            workbench::addOnvifSnapshot(server, options.onvif.strUser, onvifPassword, options.channel - 1);
        }
        if (!server.start(error)) {
            fprintf(stderr, "sensor-workbench: %s\n", error.c_str());
            status = 2;
        } else {
            // ONVIF at /onvif/..., checked by WS-Security against the one user.
            if (options.onvif.enabled()) {
                sensoronvif::OnvifSettings settings;
                settings.strServiceBase = "http://" + options.host + ":" + std::to_string(server.port());
                settings.strModel = "sensor-workbench";
                settings.bDiscoveryBye = options.onvif.bDiscovery;
                std::string user = options.onvif.strUser;
                settings.fnCheckCredentials = [user, onvifPassword](const std::string& p_strUser,
                                                                    const sensoronvif::OnvifPasswordProof& p_stProof) {
                    return p_strUser == user && sensoronvif::onvifPasswordMatches(p_stProof, onvifPassword);
                };
                workbench::connectOnvifToWorkbench(settings, bench);
                settings.strSnapshotPath = workbench::kOnvifSnapshotPath;
                onvif.reset(new sensoronvif::OnvifService(*controller, settings));
                onvifService.store(onvif.get());
                printf("sensor-workbench: ONVIF at %s%s\n", settings.strServiceBase.c_str(),
                       sensoronvif::kOnvifDevicePath);
                if (options.onvif.bDiscovery) {
                    if (!discovery.start(options.host, settings.strServiceBase + sensoronvif::kOnvifDevicePath,
                                         sensoronvif::onvifScopes(settings), error)) {
                        fprintf(stderr, "sensor-workbench: %s\n", error.c_str());
                        status = 2;
                    } else {
                        printf("sensor-workbench: answering WS-Discovery probes on %s\n", options.host.c_str());
                    }
                }
            }
        }
        if (status == 0) {
            bench.startWatching();
            if (!password.empty()) {
                fprintf(stderr,
                        "sensor-workbench: WARNING: serving beyond this machine on %s:%d; whoever reaches it and "
                        "has the password (user \"%s\") can change the settings, and HTTP is not encrypted\n",
                        options.host.c_str(), server.port(), workbench::Server::kUser);
            }
            printf("sensor-workbench: serving http://%s:%d/#token=%s (device tree %s); Ctrl-C stops\n",
                   options.host.c_str(), server.port(), serverOptions.token.c_str(), tree.root().c_str());
            int signal = 0;
            sigwait(&stopSignals, &signal);
            printf("sensor-workbench: stopping (signal %d)\n", signal);
            server.stop();
            discovery.stop();
            bench.stopWatching();
        }
    }
    feed.listen(false);
    controller->uinit();
    if (options.keep && !tree.workingCopy().empty()) printf("sensor-workbench: kept %s\n", tree.workingCopy().c_str());
    printf("sensor-workbench: stopped\n");
    return status;
}
