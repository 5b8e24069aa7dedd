// Platform mutex; the caller's file and line are passed for diagnostics.
#ifndef PLATFORM_ZTMUTEX_H
#define PLATFORM_ZTMUTEX_H

#include <mutex>

class ZTMutex {
public:
    ZTMutex();
    ~ZTMutex();
    ZTMutex(const ZTMutex&) = delete;
    ZTMutex& operator=(const ZTMutex&) = delete;

    void Lock(const char* file, int line);
    void Unlock(const char* file, int line);

private:
    std::mutex m_mutex;
};

#endif
