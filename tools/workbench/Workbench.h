// The settings workbench's channel: the operations behind the page's API on one
// started controller, and the line between values applied live and values saved.
//
// A live change is applied at once in force mode (setParameters with
// p_bCache false: it reaches the ISP and is not recorded) and stays "unsaved"
// until Save records the unsaved values in the current scheme and flushes it,
// or Discard applies the current scheme's values again. Values reported as in
// force are the unsaved ones where there are any, otherwise the current
// scheme's. A scheme switch (by the page or by the sensor thread) and a factory
// reset end the unsaved changes: after a switch the new scheme's values of the
// changed keys are applied again, so that what is in force is what the page shows.
//
// Threads: every operation may run on any of the server's threads; they are
// serialised by m_objMutex (taken before the controller's own lock). The
// watcher thread notices scheme switches of the sensor thread under the same mutex.
#ifndef WORKBENCH_WORKBENCH_H
#define WORKBENCH_WORKBENCH_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Feed.h"

class ISensorController;
struct SensorCatalogue;

namespace workbench {

// An API answer: HTTP status, body and its media type.
struct Reply {
    int status = 200;
    std::string body;
    std::string type = "application/json";
};

class Workbench {
public:
    // The controller must be started (init) and outlive the workbench.
    Workbench(ISensorController& p_objController, int p_nIspChannel, Feed& p_objFeed);
    ~Workbench();
    Workbench(const Workbench&) = delete;
    Workbench& operator=(const Workbench&) = delete;

    // The watcher thread: scheme switches of the sensor thread into the feed
    // (and the end of unsaved changes), the host trace kept empty.
    void startWatching();
    void stopWatching();

    Reply catalogue();                                  // GET /api/catalogue
    Reply values();                                     // GET /api/values
    Reply live(const std::string& p_strBody);           // POST /api/live {"34": 60, ...}
    Reply save(const std::string& p_strBody);           // POST /api/save {}
    Reply discard(const std::string& p_strBody);        // POST /api/discard {}
    Reply scheme();                                     // GET /api/scheme
    Reply setScheme(const std::string& p_strBody);      // POST /api/scheme {"scheme": N, "mode": 0|1}
    Reply simulation();                                 // GET /api/simulation
    Reply setSimulation(const std::string& p_strBody);  // POST /api/simulation
    Reply reset(const std::string& p_strBody);          // POST /api/reset {}
    Reply picture();                                    // GET /api/picture (PNG)
    Reply feed(const std::string& p_strSince);          // GET /api/feed?since=N

    // Polling period of the watcher.
    static constexpr int kWatchMs = 100;

private:
    bool takeCatalogue(SensorCatalogue& p_stCatalogue);
    Reply valuesLocked();
    // Applies the current scheme's values of the unsaved keys again and forgets them.
    void discardLocked(const std::string& p_strWhy);
    void watch();

    ISensorController& m_objController;
    const int m_nIspChannel;
    Feed& m_objFeed;

    std::mutex m_objMutex;
    std::map<uint32_t, int32_t> m_mapUnsaved;  // key -> value applied live, not recorded
    int m_nSeenScheme;                         // the current scheme as the feed last told it
    bool m_bClockSet = false;                  // the simulated clock, as the page set it
    int m_nClockHour = 0, m_nClockMinute = 0, m_nClockSecond = 0;

    std::thread m_objWatcher;
    std::mutex m_objWatchMutex;
    std::condition_variable m_objWatchCv;
    bool m_bStopWatching = false;
};

}  // namespace workbench

#endif
