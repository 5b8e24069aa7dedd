// Platform machine information: device type and hardware identification.
#ifndef PLATFORM_MACHINEINFO_H
#define PLATFORM_MACHINEINFO_H

#include <string>

class DeviceType {
public:
    // Device type ids of the machine information.
    enum {
        IPCAMERA = 1,
        IPDOME = 4,
        LPR = 8,
        FACE_DETECT = 9,
        VEHICLE_DETECT = 11,
        THERMAL_DOUBLE_SENSOR_DEVICE = 13,
        THERMAL_DEVICE = 14,
        AIMULTI_OBJECT_DETECT = 15,
        IPP = 16,
        THERMAL_DOUBLE_SENSOR_DOME_DEVICE = 17,
        HUMAN_TEMPERATURE = 18,
        DOMECORE_THERMAL_DEVICE = 19,
        DOMECORE = 20,
        FISHEYE = 104,
    };
    DeviceType() : m_nId(0) {}
    void setDeviceTypeId(int id) { m_nId = id; }
    int getDeviceTypeId() const { return m_nId; }

private:
    int m_nId;
};

class MachineInfo {
public:
    MachineInfo() : m_nDeviceType(0) {}
    int getDeviceType() const { return m_nDeviceType; }
    std::string getHardwareModel() const { return m_strHardwareModel; }
    std::string getHardwareCode() const { return m_strHardwareCode; }
    void setDeviceType(int type) { m_nDeviceType = type; }
    void setHardwareModel(const std::string& model) { m_strHardwareModel = model; }
    void setHardwareCode(const std::string& code) { m_strHardwareCode = code; }

private:
    int m_nDeviceType;
    std::string m_strHardwareModel;
    std::string m_strHardwareCode;
};

class SystemInfoParser {
public:
    // Fills info from the machine information file (device path); true when parsed.
    static bool parseMachineInfo(const std::string& path, MachineInfo& info);
};

#endif
