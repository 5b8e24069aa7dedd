// sensor-workbench: the camera's imaging settings page, live on a PC. Runs one
// channel on the host platform in a working copy of the sample device and
// serves the page, its JSON API and the simulated sensor's picture over HTTP.
#include <httplib.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeviceTree.h"
#include "Feed.h"
#include "HostControls.h"
#include "ISensorController.h"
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
    bool help = false;
    bool version = false;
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
    "  --help              this text\n"
    "  --version           the version\n"
    "\n"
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
    p_stOptions.port = static_cast<int>(n);
    return true;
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
    table.push_back({"listen", 0, ToolOption::kRequired, [&options](const std::string* value, std::string& error) {
                         return parseListen(*value, options, error);
                     }});
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!sensortools::parseToolOptions(argc, argv, optionTable(options), nullptr, error)) {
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
        httplib::Server server;
        workbench::setUpServer(server, bench);
        int port = options.port;
        bool bound =
            port == 0 ? (port = server.bind_to_any_port(options.host)) > 0 : server.bind_to_port(options.host, port);
        if (!bound) {
            fprintf(stderr, "sensor-workbench: cannot listen on %s:%d\n", options.host.c_str(), options.port);
            status = 2;
        } else {
            bench.startWatching();
            std::thread listener([&server] { server.listen_after_bind(); });
            printf("sensor-workbench: serving http://%s:%d/ (device tree %s); Ctrl-C stops\n", options.host.c_str(),
                   port, tree.root().c_str());
            int signal = 0;
            sigwait(&stopSignals, &signal);
            printf("sensor-workbench: stopping (signal %d)\n", signal);
            server.stop();
            listener.join();
            bench.stopWatching();
        }
    }
    feed.listen(false);
    controller->uinit();
    if (options.keep && !tree.workingCopy().empty()) printf("sensor-workbench: kept %s\n", tree.workingCopy().c_str());
    printf("sensor-workbench: stopped\n");
    return status;
}
