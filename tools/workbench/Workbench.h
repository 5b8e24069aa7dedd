// The settings workbench's channel: the operations behind the page's API on one
// started controller, and the line between values applied live and values saved.
//
// A live change is applied at once in force mode (setParameters with
// p_bCache false: it reaches the ISP and is not recorded) and stays "unsaved"
// until Save records the unsaved values in the current scheme and flushes it,
// or Discard applies the current scheme's values again. Values reported as in
// force are the unsaved ones where there are any, otherwise the current
// scheme's; a key whose value at the ISP is neither (applied without being
// recorded: by the sensor thread's LPR fallback switch, which sends the day/night mode as 0, or by another
// client) is reported as in force but not recorded. A scheme switch (by the page or by the
// sensor thread) and a factory reset end the unsaved changes: after a switch the new scheme's values of the changed
// keys are applied again, so that what is in force is what the page shows. Save writes the unsaved changes into the
// scheme they were made in, even when the sensor thread has switched since the check; when a switch came between the
// changes and the save, it answers 409 that they were dropped. The scheme choice (key 8000) is the channel's: it is
// read from and saved into scheme 0 at once, from any scheme. The schedule (POST /api/schedule) saves any scheme's
// window without switching to it. A value the ISP corrects is applied corrected.
//
// The catalogue is taken once (getControls) and only its values are read again
// (getControlValues) while its key list holds; a factory reset takes it anew.
//
// Threads: every operation may run on any of the server's threads; they are
// serialised by m_objMutex (taken before the controller's own lock). The
// watcher thread notices scheme switches of the sensor thread under the same mutex.
#ifndef WORKBENCH_WORKBENCH_H
#define WORKBENCH_WORKBENCH_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Feed.h"
#include "SensorCatalogue.h"
#include "SensorJournal.h"

class ISensorController;

namespace workbench {

// An API answer: HTTP status, body and its media type.
struct Reply {
    int status = 200;
    std::string body;
    std::string type = "application/json";
};

// What GET /api/values tells, taken under the workbench's mutex; the answer is
// made from it outside (valuesReply).
struct ValuesSnapshot {
    struct Key {
        uint32_t nKey = 0;
        SensorSchemeValue stRecord{};  // the value recorded in the current scheme (the choice: scheme 0's)
        bool bUnsaved = false;         // applied live, not recorded: nUnsaved
        int32_t nUnsaved = 0;
        uint32_t nIspCmd = 0;  // the ISP command holding its value in force (0: none to read)
    };
    int nScheme = 0;
    std::vector<Key> vecKeys;  // each key once, in catalogue order
    std::vector<uint32_t> vecUnsaved;
};
Reply valuesReply(const ValuesSnapshot& p_stSnapshot, int p_nIspChannel);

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

    Reply catalogue();                            // GET /api/catalogue
    Reply values();                               // GET /api/values
    Reply live(const std::string& p_strBody);     // POST /api/live {"34": 60, ...}
    Reply save(const std::string& p_strBody);     // POST /api/save {}
    Reply discard(const std::string& p_strBody);  // POST /api/discard {}
    // GET /api/scheme: the windows, the day as the sensor thread's rule chooses
    // at each minute, the switch journal and the decision now.
    Reply scheme();
    Reply setScheme(const std::string& p_strBody);  // POST /api/scheme {"scheme": N, "mode": 0|1}
    // POST /api/schedule {"scheme": N, "startHour": h, "startMinute": m, "endHour": h, "endMinute": m}
    // or {"schemeMode": 0|1|2}: saved at once, into scheme N (scheme 0 for the choice).
    // A window with "preview": 1 is not saved: the answer is the schedule with
    // the day as it would be with that window (and "problem" when it cannot be saved).
    Reply setSchedule(const std::string& p_strBody);
    Reply simulation();                                 // GET /api/simulation
    Reply setSimulation(const std::string& p_strBody);  // POST /api/simulation
    Reply reset(const std::string& p_strBody);          // POST /api/reset {}
    Reply picture();                                    // GET /api/picture (PNG)
    Reply feed(const std::string& p_strSince);          // GET /api/feed?since=N

    // Polling period of the watcher.
    static constexpr int kWatchMs = 100;

    // Called by live() after the values were applied and before the journal is
    // looked at again (tests make a switch come there); empty for none.
    void setAfterApply(std::function<void()> p_fnAfterApply) { m_fnAfterApply = std::move(p_fnAfterApply); }

private:
    // The kept catalogue with its values read again (taken anew when its keys
    // no longer hold); false when the channel does not run.
    bool refreshCatalogue();
    // The kept catalogue's first control of a key, or null.
    const SensorControl* control(uint32_t p_nKey) const;
    // A key's value in a scheme of the kept catalogue (0 when it holds none).
    int32_t valueIn(uint32_t p_nKey, size_t p_nScheme) const;
    Reply valuesLocked();
    bool valuesSnapshotLocked(ValuesSnapshot& p_stSnapshot);
    // The schemes, their windows and the day; with p_pPreview, scheme
    // p_nPreviewScheme's window replaced by it (an edit not saved).
    Reply schemeLocked(int p_nPreviewScheme = -1, const std::pair<uint32_t, uint32_t>* p_pPreview = nullptr);
    nlohmann::ordered_json dayJson(const std::vector<SensorSchemeWindow>& p_vecWindows, int p_nCurrent);
    // Applies the current scheme's values of the unsaved keys again and forgets them.
    void discardLocked(const std::string& p_strWhy);
    // The number of the latest scheme switch in the controller's journal (0 none).
    uint32_t latestSwitch() const;
    // A switch seen: into the feed when the scheme changed, and the end of the
    // unsaved changes, remembered as dropped for the next save.
    void switchSeenLocked(int p_nCurrent, uint32_t p_nSwitch, const std::string& p_strBy);
    // Saves the channel's scheme choice into scheme 0.
    Reply setSchemeModeLocked(int32_t p_nMode);
    void watch();

    ISensorController& m_objController;
    const int m_nIspChannel;
    Feed& m_objFeed;

    std::mutex m_objMutex;
    std::map<uint32_t, int32_t> m_mapUnsaved;  // key -> value applied live, not recorded
    int m_nUnsavedScheme = -1;                 // the scheme the unsaved changes were made in
    int m_nSeenScheme;                         // the current scheme as the feed last told it
    uint32_t m_nSeenSwitch;                    // the latest switch in the journal when last looked at
    std::string m_strDropped;                  // unsaved changes a switch dropped, until a save reports it
    SensorCatalogue m_stCatalogue{};           // kept; its values read again at each use
    bool m_bHaveCatalogue = false;
    bool m_bClockSet = false;  // the simulated clock, as the page set it
    int m_nClockHour = 0, m_nClockMinute = 0, m_nClockSecond = 0;

    std::thread m_objWatcher;
    std::mutex m_objWatchMutex;
    std::condition_variable m_objWatchCv;
    bool m_bStopWatching = false;
    std::function<void()> m_fnAfterApply;
};

}  // namespace workbench

#endif
