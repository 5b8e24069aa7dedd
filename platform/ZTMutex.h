// Platform mutex; the caller's file and line are passed for diagnostics.
#ifndef PLATFORM_ZTMUTEX_H
#define PLATFORM_ZTMUTEX_H

#include <mutex>

#include "ThreadSafety.h"

class SNS_CAPABILITY("mutex") ZTMutex {
public:
    ZTMutex();
    ~ZTMutex();
    ZTMutex(const ZTMutex&) = delete;
    ZTMutex& operator=(const ZTMutex&) = delete;

    void Lock(const char* file, int line) SNS_ACQUIRE();
    void Unlock(const char* file, int line) SNS_RELEASE();

private:
    std::mutex m_mutex;
};

#endif
