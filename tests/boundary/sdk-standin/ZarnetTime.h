// Stand-in of a camera SDK's time span header (boundary stage): the span in
// microseconds alone.
#ifndef SDK_STANDIN_ZARNETTIME_H
#define SDK_STANDIN_ZARNETTIME_H

class ZarnetTime {
public:
    ZarnetTime(long seconds, long microseconds) : m_nMicroseconds(seconds * 1000000LL + microseconds) {}
    static void wait(const ZarnetTime& span);

private:
    long long m_nMicroseconds;
};

#endif
