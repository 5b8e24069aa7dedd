// Platform mutex; the caller's file and line are passed for diagnostics.
// Declared a capability for clang's thread-safety analysis: Lock acquires it,
// Unlock releases it (nothing for other compilers).
#ifndef PLATFORM_ZTMUTEX_H
#define PLATFORM_ZTMUTEX_H

#include <mutex>

#if defined(__clang__)
#define ZT_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZT_THREAD_ANNOTATION(x)
#endif

class ZT_THREAD_ANNOTATION(capability("mutex")) ZTMutex {
public:
    ZTMutex();
    ~ZTMutex();
    ZTMutex(const ZTMutex&) = delete;
    ZTMutex& operator=(const ZTMutex&) = delete;

    void Lock(const char* file, int line) ZT_THREAD_ANNOTATION(acquire_capability());
    void Unlock(const char* file, int line) ZT_THREAD_ANNOTATION(release_capability());

private:
    std::mutex m_mutex;
};

#endif
