// One row of the key-command map.
#ifndef SENSOR_KEYCMD_H
#define SENSOR_KEYCMD_H

#include "SensorTypes.h"

class ISensorController;

// A key handler: (ISP command id, ISP option, pointer to the value) -> 0 on success.
typedef int (ISensorController::*KeyHandler)(u32, u32, void*);

struct keycmd {
    u32 key;          // parameter key id
    u32 ia_cmd;       // ISP command id; 0 without a handler
    KeyHandler func;  // null without a handler
    char key_name[32];
    char func_name[64];  // "&ISensorController::<handler>" or "NULL"
};

#endif
