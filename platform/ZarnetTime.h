// Platform time span and the wait built on it.
#ifndef PLATFORM_ZARNETTIME_H
#define PLATFORM_ZARNETTIME_H

class ZarnetTime {
public:
    ZarnetTime(long seconds, long microseconds) : m_nSeconds(seconds), m_nMicroseconds(microseconds) {}
    long seconds() const { return m_nSeconds; }
    long microseconds() const { return m_nMicroseconds; }
    // Sleeps for the given span.
    static void wait(const ZarnetTime& span);

private:
    long m_nSeconds;
    long m_nMicroseconds;
};

#endif
