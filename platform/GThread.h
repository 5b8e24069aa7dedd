// Platform thread that calls its body again and again between start() and stop().
#ifndef PLATFORM_GTHREAD_H
#define PLATFORM_GTHREAD_H

#include <string>

#include "SafePointer.h"

class GThread {
public:
    // body: called repeatedly while running; onStart/onStop: called once around the run.
    GThread(const function<int>& body, const char* name, const function<int>& onStart, const function<int>& onStop);
    ~GThread();  // stops a running thread
    GThread(const GThread&) = delete;
    GThread& operator=(const GThread&) = delete;

    // True when the thread was started (false when it already runs or cannot start).
    bool start();
    // Returns after the running call of the body has ended; true when the thread was running.
    bool stop();
    bool isRunning() const;
    const std::string& getName() const;

    static int emptyFun();

private:
    struct Impl;
    Impl* m_pImpl;
};

#endif
