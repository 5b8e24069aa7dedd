// The ISP channel that a camera number addresses.
#ifndef SENSOR_ISPCHANNEL_H
#define SENSOR_ISPCHANNEL_H

#include <climits>

// The ISP channel of camera p_nCameraID: the number minus 1. The lowest int
// has no predecessor; its channel wraps to the highest, as 32-bit arithmetic
// on the camera's processor gives it, so that no camera number overflows and
// the ISP refuses a channel it does not have.
inline int ispChannelOf(int p_nCameraID) { return p_nCameraID == INT_MIN ? INT_MAX : p_nCameraID - 1; }

#endif
