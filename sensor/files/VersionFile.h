// The version file's content, read without a log line: whether it already
// holds a version, so that start-up can leave a file that is right alone.
#ifndef SENSOR_VERSIONFILE_H
#define SENSOR_VERSIONFILE_H

#include "SensorTypes.h"

// True when the version file is exactly the 4 bytes that setVersion writes
// for p_nVersion. Reports nothing; a file that cannot be read is not right.
bool versionFileHolds(u32 p_nVersion);

#endif
