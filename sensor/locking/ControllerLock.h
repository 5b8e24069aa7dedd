// Exclusion of the controller's locking operations and the sensor thread's passes.
//
// A locking operation takes m_objMutex and then the pass gate, both for its
// whole run (SNS_LOCK_CONTROLLER); the sensor thread only tries the gate, once
// per pass, and never waits (PassLock). The order is always m_objMutex, then the
// gate, and the thread holds nothing else while it tries, so no wait can close a
// cycle: a reset that holds both stops the thread inside its uinit, whose
// running pass fails its try and ends.
#ifndef SENSOR_CONTROLLERLOCK_H
#define SENSOR_CONTROLLERLOCK_H

#include <mutex>

#include "ISensorController.h"
#include "locking/ScopedLock.h"

// Held by a locking operation: m_objMutex, then the pass gate; released in the
// reverse order on every way out of the scope.
class SNS_SCOPED_CAPABILITY ISensorController::ClientLock {
public:
    ClientLock(ISensorController& p_objController, const char* p_szFile, int p_nLine)
        SNS_ACQUIRE(p_objController.m_objMutex, p_objController.m_objPassGate)
        : m_objMutexLock(&p_objController.m_objMutex, p_szFile, p_nLine),
          m_objGateLock(p_objController.m_objPassGate) {}
    ~ClientLock() SNS_RELEASE() {}
    ClientLock(const ClientLock&) = delete;
    ClientLock& operator=(const ClientLock&) = delete;

private:
    ZTMutexManager m_objMutexLock;
    std::lock_guard<PassGate> m_objGateLock;
};

// One pass's attempt on the pass gate, made only when asked for, without
// waiting; released at the end of the pass. The thread never waits for the
// gate: uinit, called by a reset that holds it, waits for the running pass to end.
//
// For the analysis the pass holds the gate from here on: a pass whose attempt
// failed returns before it touches anything the gate guards, and a pass that
// made no attempt runs on a reset's thread, which holds the gate itself.
class SNS_SCOPED_CAPABILITY ISensorController::PassLock {
public:
    PassLock(ISensorController& p_objController, bool p_bAttempt) SNS_ACQUIRE(p_objController.m_objPassGate)
        SNS_NO_THREAD_SAFETY_ANALYSIS  // the try above: held or owned by the caller
        : m_objGate(p_objController.m_objPassGate),
          m_bHeld(p_bAttempt&& m_objGate.try_lock()) {}
    ~PassLock() SNS_RELEASE() SNS_NO_THREAD_SAFETY_ANALYSIS {  // releases only what the attempt took
        if (m_bHeld) m_objGate.unlock();
    }
    PassLock(const PassLock&) = delete;
    PassLock& operator=(const PassLock&) = delete;
    bool held() const { return m_bHeld; }

private:
    PassGate& m_objGate;
    bool m_bHeld;
};

// The lock of a locking operation, inside a member function of the controller.
#define SNS_LOCK_CONTROLLER() \
    ISensorController::ClientLock SNS_CONCAT(snsControllerLock_, __LINE__)(*this, __FILE__, __LINE__)

#endif
