// The workbench's feed: what reached the ISP (values set) and the video stream
// module, by name, and the scheme switches, numbered in order.
//
// Threads: add() and the trace listener run on any thread (the sensor thread
// included); since() on the server's threads. One mutex guards the entries, another the hook.
#ifndef WORKBENCH_FEED_H
#define WORKBENCH_FEED_H

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace workbench {

struct FeedEntry {
    uint64_t seq;      // 1, 2, ...
    std::string kind;  // "isp", "video", "scheme", "note"
    std::string text;  // "KEY_BRIGHTNESS (34) = 60"
};

class Feed {
public:
    // Entries kept; older ones are dropped.
    static constexpr size_t kCapacity = 512;

    void add(const std::string& p_strKind, const std::string& p_strText);
    // Entries after p_nSeq (at most kCapacity), oldest first; p_nNext gets the
    // number to ask from next time.
    std::vector<FeedEntry> since(uint64_t p_nSeq, uint64_t& p_nNext) const;

    // The number of the newest entry (0 before the first).
    uint64_t lastSeq() const;
    // Called after each add, outside the entries' lock (long polls wait on it);
    // empty for none. Returns once no call of the hook it replaces is running.
    void setOnAdd(std::function<void()> p_fnOnAdd);

    // Makes this feed the host trace's listener (one feed at a time), or none.
    void listen(bool p_bOn);

private:
    mutable std::mutex m_objMutex;
    std::deque<FeedEntry> m_dequeEntries;
    uint64_t m_nLastSeq = 0;
    std::mutex m_objHookMutex;  // guards the hook and its calls
    std::function<void()> m_fnOnAdd;
};

// Name of what an ISP command sets: the key's name ("KEY_BRIGHTNESS (34)"), or
// "command N" for a command without a key.
std::string ispCommandName(uint32_t p_nCmd);

}  // namespace workbench

#endif
