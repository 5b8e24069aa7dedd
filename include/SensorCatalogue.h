// The channel's controls by name: the records of the control catalogue
// (ISensorController::getControls) and of the check of a parameter text
// without applying it (ISensorController::validateParameters).
//
// The records are plain values owned by the caller; nothing in them points
// into the controller.
#ifndef SENSOR_CATALOGUE_H
#define SENSOR_CATALOGUE_H

#include <cstddef>
#include <string>
#include <vector>

#include "SensorExport.h"
#include "SensorTypes.h"

// Where an applied value goes.
enum SensorTarget : u32 {
    SNS_TARGET_ISP,            // the ISP only
    SNS_TARGET_VIDEO,          // the video stream module only
    SNS_TARGET_ISP_AND_VIDEO,  // both
    SNS_TARGET_STORED,         // kept in the schemes, sent nowhere
};
// "isp", "video", "isp+video" or "stored".
SNS_EXPORT const char* sensorTargetName(SensorTarget p_eTarget);

// One option of a menu: the value that choosing it sets, and its name.
struct SensorMenuItem {
    s32 nIndex;
    std::string strName;  // "name" of the option element; empty when it has none
};

// A key's value in one scheme; bHeld is false when the scheme does not hold the key.
struct SensorSchemeValue {
    bool bHeld;
    s32 nValue;
};

// One control: a key of the channel's factory list, with what the trimmed
// style (the text getUIStyleFile returns) says of it, its values and the ISP's
// range. A key whose element the trimmed style lacks comes with its id, its key
// name, its values and no style fields (bInStyle false).
struct SensorControl {
    u32 nKey;                // key id
    std::string strKeyName;  // name in the key-command map ("KEY_BRIGHTNESS"); empty for a key the map lacks
    bool bInStyle;           // the trimmed style has an element with this id
    std::string strName;     // display name: "name" of the element ("Brightness"); empty when none
    std::string strType;     // "type" of the element: "combo", "slider", "spin", "switch", "button", "hint", ...
    bool bHasRange;          // nMin and nMax are known: the element's "min" and "max", or 0 and 1 for a switch
    s32 nMin;
    s32 nMax;
    s32 nStep;                                  // the element's "step"; 0 when it gives none
    std::vector<SensorMenuItem> vecMenu;        // the element's options, in document order
    s32 nFactory;                               // the factory value
    SensorSchemeValue stCurrent;                // the value in the current scheme
    std::vector<SensorSchemeValue> vecSchemes;  // the values in the user schemes 0 to nSchemeSum - 1
    bool bHasIspRange;                          // the ISP reports a value list for the key (getSensorParamRange)
    s32 nIspDefault;
    std::vector<s32> vecIspItems;
    SensorTarget eTarget;  // where an applied value goes, on this camera
};

// The catalogue of a channel: its controls in the order of the factory list.
struct SensorCatalogue {
    int nCurScheme;  // the current scheme when the catalogue was taken
    u32 nSchemeSum;  // number of user schemes
    std::vector<SensorControl> vecControls;
};

// The verdict on one stretch of a parameter text.
enum SensorPairVerdict : u32 {
    SNS_PAIR_ACCEPTED,       // a known key with a value the style and the ISP take as it is
    SNS_PAIR_MALFORMED,      // text that is not a whole "(key,value)" pair
    SNS_PAIR_UNKNOWN_KEY,    // a key that is not in the catalogue
    SNS_PAIR_OUTSIDE_RANGE,  // outside the style's min..max, or off its step
    SNS_PAIR_OUTSIDE_MENU,   // none of the style's menu options
    SNS_PAIR_CORRECTED,      // the ISP's correction gives another value (nCorrected)
};
// "accepted", "malformed", "unknown key", "outside the range", "outside the menu", "corrected by the ISP".
SNS_EXPORT const char* sensorPairVerdictName(SensorPairVerdict p_eVerdict);

// One stretch of a parameter text and its verdict. The stretches of a text are
// its pairs and the runs of other text between them, blanks and commas apart.
struct SensorPairCheck {
    SensorPairVerdict eVerdict;
    std::string strText;  // the stretch as written
    size_t nOffset;       // where it starts in the text
    u32 nKey;             // the pair's key and value (0 for a malformed stretch)
    s32 nValue;
    bool bIspCorrects;  // the ISP lists the key and its correction changes the value
    s32 nCorrected;     // that corrected value (the value itself otherwise)
};

// The key name of the key-command map for a key ("KEY_BRIGHTNESS"), or null.
SNS_EXPORT const char* sensorKeyName(u32 p_nKey);

#endif
