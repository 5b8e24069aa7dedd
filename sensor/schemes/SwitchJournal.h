// The ring of a controller's latest scheme switches.
//
// Threads: one writer at a time, the thread or operation that makes the switch
// (it holds switching_flag, or it is init or the factory reset, which nothing
// runs beside); it calls prepare, then record or dropPending. Readers call read
// on any thread. Each slot carries a sequence counter (odd while its entry is
// written) and the entry as atomic words, so a reader copies a whole entry or
// tries again; the writer never waits for a reader and takes no lock. Nothing
// is allocated after construction.
#ifndef SENSOR_SWITCHJOURNAL_H
#define SENSOR_SWITCHJOURNAL_H

#include <atomic>
#include <type_traits>
#include <vector>

#include "SensorJournal.h"

class SwitchJournal {
public:
    SwitchJournal();
    SwitchJournal(const SwitchJournal&) = delete;
    SwitchJournal& operator=(const SwitchJournal&) = delete;

    // The cause of the switch about to be made: an operation's, or the sensor
    // thread's decision with its inputs. Replaces one prepared before.
    void prepare(u32 p_nCause, s32 p_nRequested = -1);
    void prepare(const SensorSchemeDecision& p_stDecision);
    // Forgets the prepared cause (the switch was refused before it began).
    void dropPending();

    // What the switch did, filled in by the switch itself.
    struct Outcome {
        s32 nFrom;
        s32 nTo;
        u32 nKind;
        u32 nSchemeMode;
        bool bLprMode;
        u32 nKeysSent;
        s32 nResult;
    };
    // Records a switch that happened, with the prepared cause (SWITCH_CAUSE_DIRECT
    // when none was), stamped with the device time (the one the time rule read,
    // when it decided), and forgets the cause.
    void record(const Outcome& p_stOutcome);

    // The kept entries, oldest first. Entries overwritten while they are read
    // are left out, so the copy holds whole entries in increasing order.
    void read(std::vector<SensorSwitchEntry>& p_vecEntries) const;

private:
    static constexpr u32 kWords = sizeof(SensorSwitchEntry) / sizeof(u32);
    static_assert(sizeof(SensorSwitchEntry) % sizeof(u32) == 0, "an entry is whole words");
    static_assert(std::is_trivially_copyable<SensorSwitchEntry>::value, "an entry is copied as words");

    struct Slot {
        std::atomic<u32> nSequence;  // even: the entry is whole; odd: it is being written
        std::atomic<u32> aWords[kWords];
    };

    // Copies a slot's entry once it is whole (unchanged across the copy).
    static void readSlot(const Slot& p_stSlot, SensorSwitchEntry& p_stEntry);

    Slot m_aSlots[kSwitchJournalEntries];
    // Entries recorded so far; entry n (from 1) lives in slot (n - 1) % kSwitchJournalEntries.
    std::atomic<u32> m_nRecorded;
    // The prepared cause and its inputs, touched by the writer only.
    SensorSwitchEntry m_stPending;
    bool m_bPending;
    bool m_bPendingTime;  // m_stPending.stTime holds the decision's clock reading
};

#endif
