// Platform device clock.
#ifndef PLATFORM_ZTDEVICETIME_H
#define PLATFORM_ZTDEVICETIME_H

struct ZTTime {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

class ZTDeviceTime {
public:
    // Local time of the device.
    static ZTTime getCurrentTime();
};

#endif
