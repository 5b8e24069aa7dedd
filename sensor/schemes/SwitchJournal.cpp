// The switch journal: records each scheme switch in a ring of sequence-counted
// slots and copies the kept entries out for any thread; the names of its codes.
#include "schemes/SwitchJournal.h"

#include <cstring>
#include <thread>

#include "ZTDeviceTime.h"

namespace {

SensorLocalTime localTimeOf(const ZTTime& p_stTime) {
    return SensorLocalTime{p_stTime.year, p_stTime.month,  p_stTime.day,
                           p_stTime.hour, p_stTime.minute, p_stTime.second};
}

// An entry with no cause inputs.
SensorSwitchEntry blankEntry() {
    SensorSwitchEntry stEntry;
    memset(&stEntry, 0, sizeof(stEntry));
    stEntry.nCause = SWITCH_CAUSE_DIRECT;
    stEntry.nRequested = -1;
    return stEntry;
}

const char* nameIn(const char* const* p_pNames, u32 p_nCount, u32 p_nCode) {
    return p_nCode < p_nCount ? p_pNames[p_nCode] : "unknown";
}

}  // namespace

SwitchJournal::SwitchJournal() : m_nRecorded(0), m_stPending(blankEntry()), m_bPending(false), m_bPendingTime(false) {
    for (Slot& stSlot : m_aSlots) {
        stSlot.nSequence.store(0, std::memory_order_relaxed);
        for (std::atomic<u32>& nWord : stSlot.aWords) nWord.store(0, std::memory_order_relaxed);
    }
}

void SwitchJournal::prepare(u32 p_nCause, s32 p_nRequested) {
    m_stPending = blankEntry();
    m_stPending.nCause = p_nCause;
    m_stPending.nRequested = p_nRequested;
    m_bPending = true;
    m_bPendingTime = false;
}

void SwitchJournal::prepare(const SensorSchemeDecision& p_stDecision) {
    prepare(p_stDecision.nCause);
    m_stPending.bClock = p_stDecision.bClock;
    m_stPending.nClock = p_stDecision.nClock;
    m_stPending.bWindow = p_stDecision.bWindow;
    m_stPending.nWindowStart = p_stDecision.nWindowStart;
    m_stPending.nWindowEnd = p_stDecision.nWindowEnd;
    m_stPending.bWindowCovers = p_stDecision.nSchedule == 1;
    m_stPending.bDNState = p_stDecision.bDNState;
    m_stPending.nDNState = p_stDecision.nDNState;
    m_stPending.bDNStateRead = p_stDecision.bDNStateRead;
    // The clock the rule read is the switch's time; other rules read none.
    m_bPendingTime = p_stDecision.bClock;
    if (m_bPendingTime) m_stPending.stTime = p_stDecision.stTime;
}

void SwitchJournal::dropPending() {
    m_bPending = false;
    m_bPendingTime = false;
}

// Writes the entry into its slot between two steps of the slot's counter, then
// publishes it by counting it in m_nRecorded.
void SwitchJournal::record(const Outcome& p_stOutcome) {
    SensorSwitchEntry stEntry = m_bPending ? m_stPending : blankEntry();
    if (!m_bPendingTime) stEntry.stTime = localTimeOf(ZTDeviceTime::getCurrentTime());
    dropPending();

    const u32 nRecorded = m_nRecorded.load(std::memory_order_relaxed);
    stEntry.nNumber = nRecorded + 1;
    stEntry.nFrom = p_stOutcome.nFrom;
    stEntry.nTo = p_stOutcome.nTo;
    stEntry.nKind = p_stOutcome.nKind;
    stEntry.nSchemeMode = p_stOutcome.nSchemeMode;
    stEntry.bLprMode = p_stOutcome.bLprMode;
    stEntry.nKeysSent = p_stOutcome.nKeysSent;
    stEntry.nResult = p_stOutcome.nResult;
    stEntry.nFailingKey = p_stOutcome.nResult < 0 ? static_cast<u32>(-static_cast<long long>(p_stOutcome.nResult)) : 0;

    u32 aWords[kWords];
    memcpy(aWords, &stEntry, sizeof(aWords));

    Slot& stSlot = m_aSlots[nRecorded % kSwitchJournalEntries];
    const u32 nSequence = stSlot.nSequence.load(std::memory_order_relaxed);
    stSlot.nSequence.store(nSequence + 1, std::memory_order_relaxed);
    // Each word is released, so a reader that sees a word of the new entry sees
    // the odd counter after it as well.
    for (u32 i = 0; i < kWords; ++i) stSlot.aWords[i].store(aWords[i], std::memory_order_release);
    stSlot.nSequence.store(nSequence + 2, std::memory_order_release);
    m_nRecorded.store(nRecorded + 1, std::memory_order_release);
}

void SwitchJournal::readSlot(const Slot& p_stSlot, SensorSwitchEntry& p_stEntry) {
    u32 aWords[kWords];
    while (true) {
        const u32 nBefore = p_stSlot.nSequence.load(std::memory_order_acquire);
        if ((nBefore & 1) == 0) {
            // Acquired words: the counter is read again after all of them, and
            // shows any write that one of them comes from.
            for (u32 i = 0; i < kWords; ++i) aWords[i] = p_stSlot.aWords[i].load(std::memory_order_acquire);
            if (p_stSlot.nSequence.load(std::memory_order_relaxed) == nBefore) break;
        }
        std::this_thread::yield();
    }
    memcpy(&p_stEntry, aWords, sizeof(aWords));
}

void SwitchJournal::read(std::vector<SensorSwitchEntry>& p_vecEntries) const {
    p_vecEntries.clear();
    const u32 nRecorded = m_nRecorded.load(std::memory_order_acquire);
    const u32 nFirst = nRecorded > kSwitchJournalEntries ? nRecorded - kSwitchJournalEntries : 0;
    p_vecEntries.reserve(nRecorded - nFirst);
    for (u32 n = nFirst; n < nRecorded; ++n) {
        SensorSwitchEntry stEntry;
        readSlot(m_aSlots[n % kSwitchJournalEntries], stEntry);
        // A newer switch took the slot meanwhile: this entry is no longer kept.
        if (stEntry.nNumber == n + 1) p_vecEntries.push_back(stEntry);
    }
}

const char* sensorSwitchCauseName(u32 p_nCause) {
    static const char* const kNames[] = {"direct",        "time-window", "no-window", "day-night",
                                         "lpr-day-night", "client",      "start-up",  "reset"};
    return nameIn(kNames, sizeof(kNames) / sizeof(kNames[0]), p_nCause);
}

const char* sensorSwitchKindName(u32 p_nKind) {
    static const char* const kNames[] = {"normal", "forced", "lpr", "index-only"};
    return nameIn(kNames, sizeof(kNames) / sizeof(kNames[0]), p_nKind);
}

const char* sensorSchemeModeName(u32 p_nMode) {
    static const char* const kNames[] = {"fixed", "time", "day-night"};
    return nameIn(kNames, sizeof(kNames) / sizeof(kNames[0]), p_nMode);
}
