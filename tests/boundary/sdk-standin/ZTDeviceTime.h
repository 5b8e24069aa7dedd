// Stand-in of a camera SDK's device clock header (boundary stage): the time
// record with the fields the library reads, in another order and with more.
#ifndef SDK_STANDIN_ZTDEVICETIME_H
#define SDK_STANDIN_ZTDEVICETIME_H

struct ZTTime {
    int millisecond;
    int second;
    int minute;
    int hour;
    int weekday;
    int day;
    int month;
    int year;
    int timezone;
};

class ZTDeviceTime {
public:
    static ZTTime getCurrentTime();
};

#endif
