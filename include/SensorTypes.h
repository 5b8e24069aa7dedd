// Integer names and result codes shared by the library's interfaces.
#ifndef SENSOR_TYPES_H
#define SENSOR_TYPES_H

#include <cstdint>

typedef uint32_t u32;
typedef int32_t s32;
typedef int64_t INT64;

// Success result of the ISP path and of the internal helpers.
#define SNS_SUCCESS 0

#endif
