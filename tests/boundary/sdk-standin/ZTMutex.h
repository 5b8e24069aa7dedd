// Stand-in of a camera SDK's mutex header (boundary stage): the operations the
// library calls, over a POSIX mutex and a name, so its size and members differ
// from the project's platform/ZTMutex.h.
#ifndef SDK_STANDIN_ZTMUTEX_H
#define SDK_STANDIN_ZTMUTEX_H

#include <pthread.h>

class ZTMutex {
public:
    ZTMutex();
    ~ZTMutex();
    ZTMutex(const ZTMutex&) = delete;
    ZTMutex& operator=(const ZTMutex&) = delete;

    void Lock(const char* file, int line);
    void Unlock(const char* file, int line);

private:
    char m_szName[24];
    pthread_mutex_t m_stMutex;
    const char* m_szOwnerFile;
    int m_nOwnerLine;
};

#endif
