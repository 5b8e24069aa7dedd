// One parameter value: the unit of storage, transfer and persistence.
#ifndef SENSOR_KEYVAL_H
#define SENSOR_KEYVAL_H

#include "SensorTypes.h"

struct KeyVal {
    u32 key;    // parameter key id
    s32 value;  // its value
};

static_assert(sizeof(KeyVal) == 8, "KeyVal is the 8-byte record of the scheme files");

#endif
