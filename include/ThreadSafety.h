// Annotations for clang's thread-safety analysis (-Wthread-safety): which
// mutex guards which member, which functions take, release or need it. They
// expand to nothing for other compilers, so GCC builds are unchanged. The
// platform's mutex is a capability only where its own header says so (the
// project's platform declarations do; a camera SDK's need not, and with one
// the analysis has nothing to check the controller's mutex against).
//
//   class SNS_CAPABILITY("mutex") PassGate { void lock() SNS_ACQUIRE(); ... };
//   int m_nValue SNS_GUARDED_BY(m_objMutex);
//   void step() SNS_REQUIRES(m_objMutex);
//
// SNS_NO_THREAD_SAFETY_ANALYSIS is for the few places that deliberately read
// or write without the lock; each one carries a one-line reason beside it.
#ifndef SENSOR_THREADSAFETY_H
#define SENSOR_THREADSAFETY_H

#if defined(__clang__)
#define SNS_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define SNS_THREAD_ANNOTATION(x)
#endif

#define SNS_CAPABILITY(name) SNS_THREAD_ANNOTATION(capability(name))
#define SNS_SCOPED_CAPABILITY SNS_THREAD_ANNOTATION(scoped_lockable)
#define SNS_GUARDED_BY(x) SNS_THREAD_ANNOTATION(guarded_by(x))
#define SNS_PT_GUARDED_BY(x) SNS_THREAD_ANNOTATION(pt_guarded_by(x))
#define SNS_REQUIRES(...) SNS_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define SNS_EXCLUDES(...) SNS_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define SNS_ACQUIRE(...) SNS_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define SNS_RELEASE(...) SNS_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define SNS_TRY_ACQUIRE(...) SNS_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define SNS_ASSERT_CAPABILITY(x) SNS_THREAD_ANNOTATION(assert_capability(x))
#define SNS_RETURN_CAPABILITY(x) SNS_THREAD_ANNOTATION(lock_returned(x))
#define SNS_NO_THREAD_SAFETY_ANALYSIS SNS_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif
