// System configuration record of a channel and the functions that build and release it.
#ifndef SENSOR_SYSCONFIG_H
#define SENSOR_SYSCONFIG_H

#include "SensorExport.h"
#include "SensorTypes.h"

class ModuleConfigure;

// Copy of the channel's module configuration.
struct ModuleConfig {
    s32 nModuleId;
    char szReserved1[32];
    char szReserved2[10];
    char szParameters[256];
    char szDetail[512];  // fields (name=value) back to back
};

// One entry of the UI file table.
struct UIFileInfo {
    u32 nLanguageId;
    char szName[32];
    char* szLanguageFile;  // heap text owned by the table
    char* szCommonFile;    // heap text owned by the table
};

struct SysConfig {
    ModuleConfig moduleConfig;
    u32 nSchemeSum;  // user schemes; index nSchemeSum is the factory slot
    u32 nUIFileSum;
    UIFileInfo* pstUIFile;
    char* szUIStyle;  // merged UI style text (malloc/realloc/free), owned here
    s32 nDeviceType;
};

// Fills the record from the module configuration, the machine information and the style files.
SNS_EXPORT int initSysConf(int p_nCameraID, const ModuleConfigure& p_objModuleConfigure, SysConfig* p_stSysConf);
// The same; *p_pbStyleParsed (when given) tells whether the style file was read
// and parsed as a whole.
SNS_EXPORT int initSysConf(int p_nCameraID, const ModuleConfigure& p_objModuleConfigure, SysConfig* p_stSysConf,
                           bool* p_pbStyleParsed);
// Releases the texts the record owns; the module configuration copy stays readable.
SNS_EXPORT void uinitSysConf(SysConfig* p_stSysConf);

#endif
