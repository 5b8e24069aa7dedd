// Stand-in of a camera SDK's machine information header (boundary stage): the
// accessors the library and an application use, over members in another order
// and with fields the project's platform/MachineInfo.h does not have.
#ifndef SDK_STANDIN_MACHINEINFO_H
#define SDK_STANDIN_MACHINEINFO_H

#include <string>

class DeviceType {
public:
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
    DeviceType() : m_nFamily(0), m_nId(0) {}
    void setDeviceTypeId(int id) { m_nId = id; }
    int getDeviceTypeId() const { return m_nId; }

private:
    short m_nFamily;
    int m_nId;
};

class MachineInfo {
public:
    MachineInfo() : m_nBoardRevision(0), m_nDeviceType(0) {}
    int getDeviceType() const { return m_nDeviceType; }
    std::string getHardwareModel() const { return m_strHardwareModel; }
    std::string getHardwareCode() const { return m_strHardwareCode; }
    void setDeviceType(int type) { m_nDeviceType = type; }
    void setHardwareModel(const std::string& model) { m_strHardwareModel = model; }
    void setHardwareCode(const std::string& code) { m_strHardwareCode = code; }

private:
    std::string m_strSerial;
    std::string m_strHardwareCode;
    int m_nBoardRevision;
    std::string m_strHardwareModel;
    long long m_nDeviceType;
};

class SystemInfoParser {
public:
    static bool parseMachineInfo(const std::string& path, MachineInfo& info);
};

#endif
