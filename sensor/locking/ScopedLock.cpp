// The scoped lock on a platform mutex.
#include "locking/ScopedLock.h"

ZTMutexManager::ZTMutexManager(ZTMutex* mutex, const char* file, int line) : m_pMutex(mutex) {
    m_pMutex->Lock(file, line);
}

ZTMutexManager::~ZTMutexManager() { m_pMutex->Unlock(__FILE__, __LINE__); }
