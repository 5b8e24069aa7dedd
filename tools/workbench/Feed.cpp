// The feed of ISP sets, video notifications and scheme switches.
#include "Feed.h"

#include <atomic>
#include <utility>

#include "HostControls.h"
#include "ToolNames.h"

namespace workbench {

namespace {

std::atomic<Feed*> g_pListeningFeed{nullptr};

void onTraceEvent(const host::TraceEvent& p_stEvent) {
    Feed* feed = g_pListeningFeed.load();
    if (feed == nullptr) return;
    if (p_stEvent.kind == host::TraceEvent::Isp) {
        if (p_stEvent.option != 0) return;  // gets, ranges and corrections change nothing
        std::string text = ispCommandName(p_stEvent.cmd) + " = " + std::to_string(p_stEvent.value);
        if (p_stEvent.rc != 0) text += " (rc " + std::to_string(p_stEvent.rc) + ")";
        feed->add("isp", text);
    } else if (p_stEvent.kind == host::TraceEvent::Video) {
        std::string text = ispCommandName(p_stEvent.cmd) + " = " + std::to_string(p_stEvent.value);
        if (p_stEvent.rc != 0) text += " (refused, rc " + std::to_string(p_stEvent.rc) + ")";
        feed->add("video", text);
    }
}

}  // namespace

std::string ispCommandName(uint32_t p_nCmd) {
    uint32_t key = 0;
    if (toolnames::keyOfCommand(p_nCmd, key))
        return std::string(toolnames::keyName(key)) + " (" + std::to_string(key) + ")";
    const toolnames::OwnCommand* own = toolnames::ownCommand(p_nCmd);
    if (own != nullptr) return std::string(own->szDescription) + " (command " + std::to_string(p_nCmd) + ")";
    return "command " + std::to_string(p_nCmd);
}

void Feed::add(const std::string& p_strKind, const std::string& p_strText) {
    {
        std::lock_guard<std::mutex> lock(m_objMutex);
        m_dequeEntries.push_back({++m_nLastSeq, p_strKind, p_strText});
        if (m_dequeEntries.size() > kCapacity) m_dequeEntries.pop_front();
    }
    // Under its own lock, so that setOnAdd returns only when no call of the old hook is running.
    std::lock_guard<std::mutex> hook(m_objHookMutex);
    if (m_fnOnAdd) m_fnOnAdd();
}

uint64_t Feed::lastSeq() const {
    std::lock_guard<std::mutex> lock(m_objMutex);
    return m_nLastSeq;
}

void Feed::setOnAdd(std::function<void()> p_fnOnAdd) {
    std::lock_guard<std::mutex> hook(m_objHookMutex);
    m_fnOnAdd = std::move(p_fnOnAdd);
}

std::vector<FeedEntry> Feed::since(uint64_t p_nSeq, uint64_t& p_nNext) const {
    std::lock_guard<std::mutex> lock(m_objMutex);
    std::vector<FeedEntry> entries;
    for (const FeedEntry& e : m_dequeEntries)
        if (e.seq > p_nSeq) entries.push_back(e);
    p_nNext = m_nLastSeq;
    return entries;
}

void Feed::listen(bool p_bOn) {
    if (p_bOn) {
        g_pListeningFeed.store(this);
        host::setTraceListener(onTraceEvent);
    } else {
        host::setTraceListener(nullptr);
        g_pListeningFeed.store(nullptr);
    }
}

}  // namespace workbench
