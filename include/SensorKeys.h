// Parameter key ids of the key-command map, their properties, and related notification ids.
#ifndef SENSOR_KEYS_H
#define SENSOR_KEYS_H

#include "SensorTypes.h"

// The key ids, one per line of SensorKeys.def.
enum SensorKey : u32 {
#define SENSOR_KEY(key, name, ia_cmd, handler, flags) name = key,
#include "SensorKeys.def"
};

// Properties of a key, the flags column of SensorKeys.def.
enum SensorKeyFlag : u32 {
    // Stored in the schemes but never sent anywhere: the placeholders and the schedule.
    KF_NEVER_SENT = 1u << 0,
    // Day/night settings edited in scheme 0 and shared with scheme 1 in day/night scheme mode.
    KF_DAY_NIGHT_SHARED = 1u << 1,
    // Infrared light setting: read as -1 when the current scheme does not hold it.
    KF_INFRARED_LIGHT = 1u << 2,
    // Its command has a value list and a default that the ISP reports (getSensorParamRange).
    KF_ISP_RANGE = 1u << 3,
    // Lens command that the zoom/focus lock holds back at the command gate.
    KF_ZOOM_FOCUS_LOCKED = 1u << 4,
    // On camera 2 its handler is called directly, not through the map.
    KF_CAMERA2_DIRECT = 1u << 5,
    // On camera 2 only the video stream module is told; the ISP is not.
    KF_CAMERA2_VIDEO_ONLY = 1u << 6,
    // Its handler tells the video stream module.
    KF_VIDEO_COUPLED = 1u << 7,
    // One-shot user command: ignored while the controller starts up or is busy.
    KF_ONE_SHOT = 1u << 8,
};
static const u32 KF_ALL = (KF_ONE_SHOT << 1) - 1;

// The flags of a key; 0 for a key that is not in the list.
constexpr u32 sensorKeyFlags(u32 p_nKey) {
    switch (p_nKey) {
#define SENSOR_KEY(key, name, ia_cmd, handler, flags) \
    case key:                                         \
        return flags;
#include "SensorKeys.def"
        default:
            return 0;
    }
}

constexpr bool sensorKeyHasFlag(u32 p_nKey, SensorKeyFlag p_eFlag) { return (sensorKeyFlags(p_nKey) & p_eFlag) != 0; }

// Video notification of the mirror value; the same number as KEY_MIRROR.
static const u32 IA_CMD_UI_MIRROR = 2384;
// Video notification sent with 0 before and 1 after a wide-dynamic-range change.
static const u32 SNS_VIDEO_WDR_CHANGING = 2370;

#endif
