// An application running one camera channel: start it, set and read
// parameters, fetch the settings page's style, save, stop.
#include <cstdio>
#include <list>
#include <string>

#include "ISensorController.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "SensorKeys.h"
#include "VideoStreamModule.h"

// Prints a step that failed; the run goes on, so that the channel is still stopped.
static bool step(bool ok, const char* what) {
    if (!ok) fprintf(stderr, "consumer: %s failed\n", what);
    return ok;
}

int main() {
    // The channel's module configuration: the first module for this machine's hardware.
    MachineInfo machine;
    std::list<ModuleConfigure> modules;
    if (!SystemInfoParser::parseMachineInfo("/mnt/mtd/code/factory_setting/machineinfo.ini", machine) ||
        !ModuleConfigureParser::parse("/hd1/moduleConfig/moduleConfig.xml", machine.getHardwareModel(),
                                      machine.getHardwareCode(), modules) ||
        modules.empty()) {
        fprintf(stderr, "consumer: no module configuration for this machine\n");
        return 1;
    }

    VideoStreamModule video;  // the application's video stream module
    ISensorController controller;
    controller.setChannelID(1);  // camera 1
    controller.setVideoStreamModule(&video);
    bool ok = step(controller.init(modules.front()), "init");  // schemes loaded or created, sensor thread started

    ok &= step(controller.setParameters("(34,60)(2337,45)", true) == SNS_SUCCESS, "setParameters");
    int brightness = 0;
    ok &= step(controller.getParameter(KEY_BRIGHTNESS, brightness) && brightness == 60, "getParameter");
    std::string values;
    ok &= step(controller.getParameters("(34,2337)", values) && values == "(34,60)(2337,45)", "getParameters");

    std::string style = controller.getUIStyleFile();  // the XML the settings page is built from
    ok &= step(style.find("<item id=\"34\"") != std::string::npos, "getUIStyleFile");  // brightness is offered

    ok &= step(controller.flush() == SNS_SUCCESS, "flush");  // saves the current scheme to its file
    controller.uinit();

    printf("consumer %s: %s, style of %zu bytes\n", ok ? "ok" : "FAILED", values.c_str(), style.size());
    return ok ? 0 : 1;
}
