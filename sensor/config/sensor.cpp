// System configuration of a channel: module configuration copy, scheme count,
// device type and the merged UI style.
#include <cstdlib>
#include <cstring>
#include <string>

#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "SensorFile.h"
#include "SysConfig.h"
#include "diag/SensorDiag.h"

namespace {

const char kMachineInfoFile[] = "/mnt/mtd/code/factory_setting/machineinfo.ini";
const u32 kDefaultSchemeSum = 4;
// Schemes beyond this cannot be numbered in the store's byte-sized fields.
const u32 kMaxSchemeSum = 255;
const int kThermalCameraID = 2;

struct StyleFiles {
    const char* szStyle;
    const char* szStyleDiversity;
};

const StyleFiles kThermalStyle = {"/hd1/moduleConfig/sensorConfig/style/Style_Thermal.xml",
                                  "/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity_Thermal.xml"};
const StyleFiles kCameraStyle = {"/hd1/moduleConfig/sensorConfig/style/Style.xml",
                                 "/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity.xml"};
const StyleFiles kDomeStyle = {"/hd1/moduleConfig/sensorConfig/style/Style_dome.xml",
                               "/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity_dome.xml"};

// The style file choice, first matching row wins: a thermal device's second
// channel gets the thermal style, fixed cameras the camera style, the rest
// (domes and device types not accepted) the dome style.
struct StyleChoice {
    bool bThermalChannelOnly;
    int arrTypes[10];  // 0 ends the list
    const StyleFiles* pFiles;
};

const StyleChoice kStyleChoices[] = {
    {true,
     {DeviceType::THERMAL_DOUBLE_SENSOR_DEVICE, DeviceType::THERMAL_DEVICE,
      DeviceType::THERMAL_DOUBLE_SENSOR_DOME_DEVICE, DeviceType::DOMECORE_THERMAL_DEVICE},
     &kThermalStyle},
    {false,
     {DeviceType::IPCAMERA, DeviceType::LPR, DeviceType::FACE_DETECT, DeviceType::VEHICLE_DETECT,
      DeviceType::THERMAL_DOUBLE_SENSOR_DEVICE, DeviceType::THERMAL_DEVICE, DeviceType::AIMULTI_OBJECT_DETECT,
      DeviceType::IPP, DeviceType::THERMAL_DOUBLE_SENSOR_DOME_DEVICE, DeviceType::HUMAN_TEMPERATURE},
     &kCameraStyle},
};

const int kAcceptedDeviceTypes[] = {
    DeviceType::IPCAMERA,
    DeviceType::FACE_DETECT,
    DeviceType::VEHICLE_DETECT,
    DeviceType::AIMULTI_OBJECT_DETECT,
    DeviceType::IPDOME,
    DeviceType::LPR,
    DeviceType::IPP,
    DeviceType::HUMAN_TEMPERATURE,
    DeviceType::THERMAL_DEVICE,
    DeviceType::THERMAL_DOUBLE_SENSOR_DEVICE,
    DeviceType::FISHEYE,
    DeviceType::DOMECORE,
    DeviceType::THERMAL_DOUBLE_SENSOR_DOME_DEVICE,
    DeviceType::DOMECORE_THERMAL_DEVICE,
};

const char kDeviceTypeCheck[] =
    "DeviceType::IPCAMERA == p_stSysConf->nDeviceType || DeviceType::FACE_DETECT == p_stSysConf->nDeviceType || "
    "DeviceType::VEHICLE_DETECT == p_stSysConf->nDeviceType || DeviceType::AIMULTI_OBJECT_DETECT == "
    "p_stSysConf->nDeviceType || DeviceType::IPDOME == p_stSysConf->nDeviceType || DeviceType::LPR == "
    "p_stSysConf->nDeviceType || DeviceType::IPP == p_stSysConf->nDeviceType || DeviceType::HUMAN_TEMPERATURE == "
    "p_stSysConf->nDeviceType || DeviceType::THERMAL_DEVICE == p_stSysConf->nDeviceType || "
    "DeviceType::THERMAL_DOUBLE_SENSOR_DEVICE == p_stSysConf->nDeviceType || DeviceType::FISHEYE == "
    "p_stSysConf->nDeviceType || DeviceType::DOMECORE == p_stSysConf->nDeviceType || "
    "DeviceType::THERMAL_DOUBLE_SENSOR_DOME_DEVICE == p_stSysConf->nDeviceType || "
    "DeviceType::DOMECORE_THERMAL_DEVICE == p_stSysConf->nDeviceType";

bool isAcceptedDeviceType(int p_nType) {
    for (int nType : kAcceptedDeviceTypes) {
        if (nType == p_nType) return true;
    }
    return false;
}

bool listsType(const int (&p_arrTypes)[10], int p_nType) {
    for (int nType : p_arrTypes) {
        if (nType != 0 && nType == p_nType) return true;
    }
    return false;
}

const StyleFiles& chooseStyleFiles(int p_nCameraID, int p_nDeviceType) {
    for (const StyleChoice& stChoice : kStyleChoices) {
        if (stChoice.bThermalChannelOnly && p_nCameraID != kThermalCameraID) continue;
        if (listsType(stChoice.arrTypes, p_nDeviceType)) return *stChoice.pFiles;
    }
    return kDomeStyle;
}

// Copies a text into a field, cut to fit with its terminating zero; false when cut.
template <size_t N>
bool copyField(char (&p_szField)[N], const std::string& p_strText) {
    size_t nLen = p_strText.size() < N - 1 ? p_strText.size() : N - 1;
    memcpy(p_szField, p_strText.data(), nLen);
    p_szField[nLen] = '\0';
    return nLen == p_strText.size();
}

// A zero-filled heap block of the file's length plus one byte, the file read
// into it; *p_pbRead tells whether the whole file was read. Null only when
// the block cannot be allocated.
char* loadTextFile(const char* p_szFile, bool* p_pbRead) {
    *p_pbRead = false;
    INT64 nLen = getFileLen(p_szFile);
    if (nLen < 0 || static_cast<uint64_t>(nLen) >= SIZE_MAX) nLen = 0;
    char* pText = static_cast<char*>(calloc(static_cast<size_t>(nLen) + 1, 1));
    if (pText != nullptr) *p_pbRead = loadFromFile(p_szFile, pText, nLen) > 0;
    return pText;
}

}  // namespace

// Builds the record from the module configuration, the machine information and
// the style files chosen by channel and device type, merged with their
// diversity document. What the record held before is dropped unreleased (call
// uinitSysConf first). Failures are reported and the build goes on; always
// returns SNS_SUCCESS. The UI file table stays empty.
int initSysConf(int p_nCameraID, const ModuleConfigure& p_objModuleConfigure, SysConfig* p_stSysConf) {
    return initSysConf(p_nCameraID, p_objModuleConfigure, p_stSysConf, nullptr);
}

int initSysConf(int p_nCameraID, const ModuleConfigure& p_objModuleConfigure, SysConfig* p_stSysConf,
                bool* p_pbStyleParsed) {
    if (p_pbStyleParsed != nullptr) *p_pbStyleParsed = false;
    if (p_stSysConf == nullptr) return SNS_SUCCESS;
    memset(p_stSysConf, 0, sizeof(*p_stSysConf));
    ModuleConfig& stModule = p_stSysConf->moduleConfig;
    copyField(stModule.szReserved1, "xxx");
    copyField(stModule.szReserved2, "xxx");
    stModule.nModuleId = p_objModuleConfigure.getModuleId();
    std::string strDetail = p_objModuleConfigure.getDetail();
    std::string strParameters = p_objModuleConfigure.getParameters();
    SNS_CHECK_TEXT(copyField(stModule.szDetail, strDetail), "strlen(detail) < sizeof(szDetail)", "detail length(%u)\n",
                   static_cast<unsigned>(strDetail.size()));
    SNS_CHECK_TEXT(copyField(stModule.szParameters, strParameters), "strlen(parameters) < sizeof(szParameters)",
                   "parameters length(%u)\n", static_cast<unsigned>(strParameters.size()));

    if (getDetailFieldTou32(stModule.szDetail, "max_scheme", &p_stSysConf->nSchemeSum) != 0)
        p_stSysConf->nSchemeSum = kDefaultSchemeSum;
    if (!SNS_CHECK_TEXT(p_stSysConf->nSchemeSum <= kMaxSchemeSum, "p_stSysConf->nSchemeSum <= 255", "max_scheme(%u)\n",
                        p_stSysConf->nSchemeSum))
        p_stSysConf->nSchemeSum = kDefaultSchemeSum;

    MachineInfo machineInfo;
    SNS_CHECK_TEXT(SystemInfoParser::parseMachineInfo(kMachineInfoFile, machineInfo),
                   "SystemInfoParser::parseMachineInfo(\"/mnt/mtd/code/factory_setting/machineinfo.ini\", "
                   "machineInfo)");
    p_stSysConf->nDeviceType = machineInfo.getDeviceType();
    SNS_CHECK_TEXT(isAcceptedDeviceType(p_stSysConf->nDeviceType), kDeviceTypeCheck,
                   "machineinfo, devicetype(%d) error, must be 1 or 4 or 8 or 9 or 13\n", p_stSysConf->nDeviceType);

    const StyleFiles& stFiles = chooseStyleFiles(p_nCameraID, p_stSysConf->nDeviceType);
    bool bRead = false;
    p_stSysConf->szUIStyle = loadTextFile(stFiles.szStyle, &bRead);
    SNS_CHECK_TEXT(bRead,
                   "loadFromFile(strStyleFileName.c_str(), p_stSysConf->szUIStyle, "
                   "getFileLen(strStyleFileName.c_str())) > 0");
    const bool bStyleRead = bRead;
    char* ui_styleDiversity = loadTextFile(stFiles.szStyleDiversity, &bRead);
    SNS_CHECK_TEXT(bRead,
                   "loadFromFile(strStyleDivFileName.c_str(), ui_styleDiversity, "
                   "getFileLen(strStyleDivFileName.c_str())) > 0");

    bool bStyleParsed = false;
    mergeStyle(&stModule, &p_stSysConf->szUIStyle, ui_styleDiversity, &bStyleParsed);
    free(ui_styleDiversity);
    if (p_pbStyleParsed != nullptr) *p_pbStyleParsed = bStyleRead && bStyleParsed;
    return SNS_SUCCESS;
}

// Releases the texts the record owns (the UI file table with its texts and the
// style text) and sets every released pointer to null; the module
// configuration copy and the scheme count stay readable.
void uinitSysConf(SysConfig* p_stSysConf) {
    if (p_stSysConf == nullptr) return;
    if (p_stSysConf->pstUIFile != nullptr) {
        for (u32 i = 0; i < p_stSysConf->nUIFileSum; ++i) {
            UIFileInfo& stFile = p_stSysConf->pstUIFile[i];
            free(stFile.szCommonFile);
            stFile.szCommonFile = nullptr;
            free(stFile.szLanguageFile);
            stFile.szLanguageFile = nullptr;
        }
        free(p_stSysConf->pstUIFile);
        p_stSysConf->pstUIFile = nullptr;
    }
    p_stSysConf->nUIFileSum = 0;
    free(p_stSysConf->szUIStyle);
    p_stSysConf->szUIStyle = nullptr;
}
