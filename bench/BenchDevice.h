// Benchmark fixture: a started controller on a copy of the sample device tree.
#ifndef BENCH_BENCHDEVICE_H
#define BENCH_BENCHDEVICE_H

#include <string>

#include "ISensorController.h"
#include "ModuleConfigure.h"
#include "VideoStreamModule.h"

namespace bench {

// A fresh temporary device root holding a copy of examples/device, with the
// sample sensor model loaded, the wait scale at 0 and the trace off.
class BenchDevice {
public:
    BenchDevice();
    ~BenchDevice();
    const ModuleConfigure& moduleConfigure() const { return m_objModule; }
    const VideoStreamModule& video() const { return m_objVideo; }
    // Reads a device file whole.
    std::string readDeviceFile(const std::string& devicePath) const;
    // Removes the temporary tree now (also done by the destructor), for a
    // device whose controller is left running when the program ends.
    void removeTree();

private:
    std::string m_strRoot;
    ModuleConfigure m_objModule;
    VideoStreamModule m_objVideo;
};

// Starts a controller on the device.
void startController(ISensorController& controller, const BenchDevice& device);

}  // namespace bench

#endif
