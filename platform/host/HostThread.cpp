// Host ZTMutex and GThread: std::mutex and a std::thread that calls its body until stopped.
#include <atomic>
#include <mutex>
#include <thread>

#include "GThread.h"
#include "ZTMutex.h"

ZTMutex::ZTMutex() {}
ZTMutex::~ZTMutex() {}

// The primitive itself: the analysis takes Lock and Unlock as they are declared.
void ZTMutex::Lock(const char*, int) ZT_THREAD_ANNOTATION(no_thread_safety_analysis) { m_mutex.lock(); }
void ZTMutex::Unlock(const char*, int) ZT_THREAD_ANNOTATION(no_thread_safety_analysis) { m_mutex.unlock(); }

struct GThread::Impl {
    function<int> body;
    function<int> onStart;
    function<int> onStop;
    std::string name;
    std::mutex control;  // serialises start/stop from outside the thread
    std::thread thread;  // guarded by control
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> running{false};
    std::atomic<std::thread::id> threadId{std::thread::id()};

    void run() {
        threadId.store(std::this_thread::get_id());
        if (!onStart.empty()) onStart();
        while (!stopRequested.load()) {
            if (!body.empty()) body();
            std::this_thread::yield();
        }
        if (!onStop.empty()) onStop();
        running.store(false);
    }
};

GThread::GThread(const function<int>& body, const char* name, const function<int>& onStart, const function<int>& onStop)
    : m_pImpl(new Impl) {
    m_pImpl->body = body;
    m_pImpl->onStart = onStart;
    m_pImpl->onStop = onStop;
    m_pImpl->name = name ? name : "";
}

GThread::~GThread() {
    if (std::this_thread::get_id() == m_pImpl->threadId.load()) {
        // Destroyed from its own body: let the thread end on its own.
        m_pImpl->stopRequested.store(true);
        std::lock_guard<std::mutex> lock(m_pImpl->control);
        if (m_pImpl->thread.joinable()) m_pImpl->thread.detach();
        return;  // the Impl is leaked on purpose: the running thread still uses it
    }
    stop();
    delete m_pImpl;
}

// Starts the thread: onStart once, then the body again and again until stop(), then onStop.
// False when it already runs or the thread cannot be created.
bool GThread::start() {
    std::lock_guard<std::mutex> lock(m_pImpl->control);
    if (m_pImpl->running.load()) return false;
    if (m_pImpl->thread.joinable()) m_pImpl->thread.join();  // ended after a stop from inside
    m_pImpl->threadId.store(std::thread::id());
    m_pImpl->stopRequested.store(false);
    m_pImpl->running.store(true);
    try {
        m_pImpl->thread = std::thread(&Impl::run, m_pImpl);
    } catch (...) {
        m_pImpl->running.store(false);
        return false;
    }
    return true;
}

// Asks the thread to end and waits until the running call of the body has ended.
// From inside the body it only sets the flag (the thread ends after that call).
// True when the thread was running.
bool GThread::stop() {
    if (std::this_thread::get_id() == m_pImpl->threadId.load()) {
        bool wasRunning = m_pImpl->running.load() && !m_pImpl->stopRequested.load();
        m_pImpl->stopRequested.store(true);
        return wasRunning;
    }
    std::lock_guard<std::mutex> lock(m_pImpl->control);
    bool wasRunning = m_pImpl->running.load() && !m_pImpl->stopRequested.load();
    m_pImpl->stopRequested.store(true);
    if (m_pImpl->thread.joinable()) m_pImpl->thread.join();
    m_pImpl->threadId.store(std::thread::id());
    return wasRunning;
}

bool GThread::isRunning() const { return m_pImpl->running.load(); }

const std::string& GThread::getName() const { return m_pImpl->name; }

// Does nothing; the default start/stop callable.
int GThread::emptyFun() { return 0; }
