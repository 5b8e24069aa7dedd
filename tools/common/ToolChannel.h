// One way for the host component's tools to run a channel: lay out the device
// tree (a working copy of the sample, or a tree named by the user), load the
// sensor model, set the wait scale, and start the controller from the tree's
// module configuration.
//
// Threads: a tool's main thread sets up and tears down; startChannel runs where
// the tool calls init.
#ifndef SENSORTOOLS_TOOLCHANNEL_H
#define SENSORTOOLS_TOOLCHANNEL_H

#include <string>

class ISensorController;

namespace sensortools {

// Where a tool's device tree comes from.
struct TreeOptions {
    std::string root;    // use this directory itself as the device tree (it is changed)
    std::string sample;  // copy this tree (empty: the default sample)
    std::string model;   // load this sensor model (empty: the tree's sensor_model.xml)
    std::string prefix;  // name of the working copy's directory: PREFIX.XXXXXX
};

// The device tree a tool runs in, from open() to the end of the object: the
// device root points at it, and a working copy is removed at the end unless kept.
class DeviceTreeSession {
public:
    DeviceTreeSession() = default;
    ~DeviceTreeSession();
    DeviceTreeSession(const DeviceTreeSession&) = delete;
    DeviceTreeSession& operator=(const DeviceTreeSession&) = delete;

    // Sets the device root to options.root, or to a fresh working copy of
    // options.sample (p_strDefaultSample when empty), then loads the sensor model.
    // False with the reason in p_strError (nothing left behind).
    bool open(const TreeOptions& p_stOptions, const std::string& p_strDefaultSample, std::string& p_strError);
    // The working copy made by open, "" when the tool works in a tree of the user's.
    const std::string& workingCopy() const { return m_strWorkingCopy; }
    // The device root in force.
    std::string root() const;
    // Keeps the working copy at the end (sensorctl --keep).
    void keep() { m_bKeep = true; }

private:
    std::string m_strWorkingCopy;
    bool m_bKeep = false;
};

// Sets the wait scale to p_dScale unless SENSOR_SIM_TIME_SCALE says otherwise.
void applyDefaultWaitScale(double p_dScale);

// How startChannel went: init's result and the module it was given.
struct ChannelStart {
    bool ok = false;
    int moduleId = 0;
    std::string detail;  // the detail text handed to init
    std::string source;  // "module configuration document", or why there was none
};

// Starts the controller with init from the device's module configuration: the
// first module for the machine's hardware ("/hd1/moduleConfig/moduleConfig.xml"
// and "/mnt/mtd/code/factory_setting/machineinfo.ini"); a non-empty
// p_strDetail replaces its detail text (devicetree::machineModules). With no
// module for the hardware, init gets an empty module configuration.
ChannelStart startChannel(ISensorController& p_objController, const std::string& p_strDetail);

}  // namespace sensortools

#endif
