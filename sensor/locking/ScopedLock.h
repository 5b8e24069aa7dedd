// The scoped lock on a platform mutex, the one way the library holds a ZTMutex.
//
// ZTMutexManager locks the mutex with the caller's file and line when it is
// built and unlocks it, with its own file and line, on every way out of the
// scope, exceptions included. It only locks and unlocks: the order in which
// locks are taken is their owner's (see ControllerLock.h for the controller's).
#ifndef SENSOR_SCOPEDLOCK_H
#define SENSOR_SCOPEDLOCK_H

#include "ThreadSafety.h"

#include "ZTMutex.h"

// Scoped lock on a ZTMutex: locked here, unlocked on every way out of the scope.
class SNS_SCOPED_CAPABILITY ZTMutexManager {
public:
    ZTMutexManager(ZTMutex* mutex, const char* file, int line) SNS_ACQUIRE(mutex);
    ~ZTMutexManager() SNS_RELEASE();
    ZTMutexManager(const ZTMutexManager&) = delete;
    ZTMutexManager& operator=(const ZTMutexManager&) = delete;

private:
    ZTMutex* m_pMutex;
};

#define SNS_CONCAT_INNER(a, b) a##b
#define SNS_CONCAT(a, b) SNS_CONCAT_INNER(a, b)
// Holds the mutex (a ZTMutex lvalue) until the end of the enclosing scope.
#define SNS_LOCK(mutex) ZTMutexManager SNS_CONCAT(snsLock_, __LINE__)(&(mutex), __FILE__, __LINE__)

#endif
