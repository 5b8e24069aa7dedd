// Live trace lines with key names and summarised records.
#include "Trace.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "Console.h"
#include "Controls.h"
#include "Output.h"
#include "ia_ioctrl.h"

namespace sensorctl {

namespace {

std::atomic<bool> g_bFull(false);
std::atomic<bool> g_bQuietPoll(false);
std::atomic<bool> g_bOn(false);

// Events held while a start brings the names they are shown with.
std::mutex g_objHeldMutex;
bool g_bHolding = false;                  // guarded by g_objHeldMutex
std::vector<host::TraceEvent> g_vecHeld;  // guarded by g_objHeldMutex

const int kOptSet = 0, kOptGet = 1, kOptRange = 2, kOptCorrect = 3, kOptExecStatus = 4;
const uint32_t kCmdCommandList = IA_CMD_DYNAMIC_PARAMS_CMDS_GET;
const uint32_t kCmdCameraVersion = IA_CMD_CAMERA_VERSION;
const size_t kMaxListed = 16;  // entries of the dynamic command list
const size_t kMaxItems = 64;   // entries of a range record
const size_t kShownWords = 8;  // words of another record shown in the summary

std::string joined(const std::vector<int32_t>& p_vecWords, size_t p_nFrom, size_t p_nCount, const char* p_szSep) {
    std::string strOut;
    for (size_t i = p_nFrom; i < p_vecWords.size() && i < p_nFrom + p_nCount; ++i) {
        if (i > p_nFrom) strOut += p_szSep;
        strOut += std::to_string(p_vecWords[i]);
    }
    return strOut;
}

size_t bounded(int32_t p_nCount, size_t p_nMax) {
    return p_nCount < 0 ? 0 : (static_cast<size_t>(p_nCount) > p_nMax ? p_nMax : static_cast<size_t>(p_nCount));
}

// The bytes of a text record up to its first zero byte.
std::string recordText(const std::vector<int32_t>& p_vecWords) {
    std::string strText;
    for (int32_t nWord : p_vecWords) {
        for (int nByte = 0; nByte < 4; ++nByte) {
            const char c = static_cast<char>((static_cast<uint32_t>(nWord) >> (8 * nByte)) & 0xff);
            if (c == '\0') return strText;
            strText += c;
        }
    }
    return strText;
}

// What a record holds, in short.
std::string summary(const host::TraceEvent& p_stEvent) {
    const std::vector<int32_t>& w = p_stEvent.words;
    if (w.empty()) return "";
    if (p_stEvent.option == kOptRange) {
        if (w.size() < 5) return joined(w, 0, w.size(), ",");
        std::string strOut = "kind " + std::to_string(w[0]) + " default " + std::to_string(w[1]) + " items";
        const std::string strItems = joined(w, 5, bounded(w[4], kMaxItems), " ");
        return strOut + (strItems.empty() ? " none" : " " + strItems);
    }
    if (p_stEvent.cmd == kCmdCommandList) {
        const std::string strList = joined(w, 1, bounded(w[0], kMaxListed), " ");
        return std::to_string(w[0]) + " commands" + (strList.empty() ? "" : ": " + strList);
    }
    if (p_stEvent.cmd == kCmdCameraVersion) return "\"" + recordText(w) + "\"";
    if (w.size() <= kShownWords) return joined(w, 0, w.size(), ",");
    return joined(w, 0, kShownWords, ",") + ",... (" + std::to_string(w.size()) + " words)";
}

void onEvent(const host::TraceEvent& p_stEvent) {
    if (p_stEvent.kind == host::TraceEvent::Wait || inQuietLookup()) return;
    if (g_bQuietPoll.load() && p_stEvent.kind == host::TraceEvent::Isp && p_stEvent.option == kOptGet &&
        !onMainThread())
        return;
    {
        std::lock_guard<std::mutex> lock(g_objHeldMutex);
        if (g_bHolding) {
            g_vecHeld.push_back(p_stEvent);
            return;
        }
    }
    printTraceLine(traceLine(p_stEvent, g_bFull.load()));
}

}  // namespace

void setTrace(const TraceSettings& p_stSettings) {
    g_bFull.store(p_stSettings.bFull);
    g_bQuietPoll.store(p_stSettings.bQuietPoll);
    g_bOn.store(p_stSettings.bOn);
    host::setTraceListener(p_stSettings.bOn ? onEvent : nullptr);
}

void holdTrace(bool p_bHold) {
    std::vector<host::TraceEvent> vecHeld;
    {
        std::lock_guard<std::mutex> lock(g_objHeldMutex);
        g_bHolding = p_bHold;
        if (p_bHold) return;
        vecHeld.swap(g_vecHeld);
    }
    for (const host::TraceEvent& event : vecHeld) printTraceLine(traceLine(event, g_bFull.load()));
}

TraceSettings traceSettings() {
    TraceSettings stSettings;
    stSettings.bOn = g_bOn.load();
    stSettings.bFull = g_bFull.load();
    stSettings.bQuietPoll = g_bQuietPoll.load();
    return stSettings;
}

std::string traceLine(const host::TraceEvent& p_stEvent, bool p_bFull) {
    std::string strLine;
    if (p_stEvent.kind == host::TraceEvent::Video) {
        strLine = "video " + controlNames().label(p_stEvent.cmd) + "=" + std::to_string(p_stEvent.value);
        if (p_stEvent.rc != 0) strLine += " rc=" + std::to_string(p_stEvent.rc);
        if (p_bFull) strLine += " ch=" + std::to_string(p_stEvent.channel);
        return strLine;
    }
    const std::string strLabel = controlNames().commandLabel(p_stEvent.cmd);
    const std::string strWhat = summary(p_stEvent);
    const std::string strArrow = strWhat.empty() ? "" : " -> " + strWhat;
    switch (p_stEvent.option) {
        case kOptSet:
            strLine = "isp set " + strLabel + (strWhat.empty() ? "" : "=" + strWhat);
            break;
        case kOptGet:
            strLine = "isp get " + strLabel + strArrow;
            break;
        case kOptRange:
            strLine = "isp range " + strLabel + strArrow;
            break;
        case kOptCorrect:
            strLine = "isp correct " + strLabel + strArrow;
            break;
        case kOptExecStatus:
            strLine = "isp exec-status " + strLabel + strArrow;
            break;
        default:
            strLine = "isp opt=" + std::to_string(p_stEvent.option) + " " + strLabel + strArrow;
            break;
    }
    if (p_stEvent.rc != 0) strLine += " rc=" + std::to_string(p_stEvent.rc);
    if (p_bFull) {
        strLine += " ch=" + std::to_string(p_stEvent.channel) + " opt=" + std::to_string(p_stEvent.option) +
                   " words=" + joined(p_stEvent.words, 0, p_stEvent.words.size(), ",");
    }
    return strLine;
}

}  // namespace sensorctl
