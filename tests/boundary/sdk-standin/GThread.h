// Stand-in of a camera SDK's thread header (boundary stage): the operations
// the library calls, with members of its own (a POSIX thread, the callables
// held by value, a priority and a name buffer) instead of the project's
// pointer to an implementation.
#ifndef SDK_STANDIN_GTHREAD_H
#define SDK_STANDIN_GTHREAD_H

#include <pthread.h>

#include "SafePointer.h"

class GThread {
public:
    GThread(const function<int>& body, const char* name, const function<int>& onStart, const function<int>& onStop);
    ~GThread();
    GThread(const GThread&) = delete;
    GThread& operator=(const GThread&) = delete;

    bool start();
    bool stop();

    static int emptyFun();

private:
    pthread_t m_hThread;
    int m_nPriority;
    volatile bool m_bRunning;
    function<int> m_objBody;
    function<int> m_objOnStart;
    function<int> m_objOnStop;
    char m_szName[16];
};

#endif
