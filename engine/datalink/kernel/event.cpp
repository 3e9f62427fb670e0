/*
 * Lets any thread signal an event and has its callback run later, by level, on the thread that
 * calls evtDispatch. A signal puts the event's handle into a ring under the kernel lock and wakes
 * the service; the dispatcher moves ring entries into one linked queue per level and runs them
 * from there. Locks are taken in a fixed order: the dispatch channel (9), then the table channel
 * (7), then the kernel lock, with the signal channel also ahead of the kernel lock. The table must
 * be created before other calls have an effect, and deletion works with the dispatcher so that a
 * queued record is not pulled out of its chain.
 */
#include "kernel/event.h"

#include <atomic>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "kernel/handle_table.h"
#include "kernel/os_lock.h"
#include "kernel/service.h"

namespace datalink {
namespace {

// The event is pending while signal and acknowledge differ. From 0/0 a signal gives 0xFFFF/0,
// taking it gives 0xFFFF/0xFFFF, and the next signal gives 0/0xFFFF, so neither side ever has to
// reset the other's field.
struct EventRecord {
    uint16_t signal = 0;               // complemented by each signal
    uint16_t acknowledge = 0;          // complemented when taken from its level queue
    EventCallback callback = nullptr;  // none: deleted while queued
    void* userData = nullptr;
    int32_t level = 0;
    uint16_t next = 0;  // next in its level queue; its own handle when last; 0 when in none
};

struct EventTable {
    // The ring has one slot more than kEventCount because equal indices mean empty; kEventCount
    // entries can wait without the write index catching up with the read index.
    EventTable() : handles(kEventCount, kChannelEventHandles), ring(kEventCount + 1) {}

    HandleTable handles;
    // 0 marks an empty level, which works because 0 is also the handle that stands for failure.
    uint16_t head[kEventLevels] = {};
    uint16_t tail[kEventLevels] = {};
    std::vector<uint16_t> ring;  // guarded by the kernel lock, with its indices
    uint16_t writeIndex = 0;
    uint16_t readIndex = 0;
    // Records of deleted events, kept for reuse: a signal racing a deletion touches a record
    // that stays allocated until the table goes.
    std::vector<EventRecord*> freeRecords;
    // The event whose callback runs, and the dispatching thread (channel 7).
    uint16_t running = 0;
    std::thread::id runningThread;
};

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// finished table. Null before creation and after destruction, which the public calls test first.
std::atomic<EventTable*> eventTable{nullptr};
// Non-zero while a pass runs. It turns a dispatch called from inside a callback into one that
// returns an empty summary.
std::atomic<int32_t> dispatchDepth{0};

EventRecord* recordOf(EventTable& table, uint16_t event) {
    return hdlLookupAs<EventRecord>(table.handles, event);
}

bool pendingLocked(const EventRecord& record) {
    return record.signal != record.acknowledge;
}

// Answers false as well when the kernel lock cannot be had, so false is not proof that no signal
// waits.
bool isPending(EventRecord& record) {
    if (osLockKernel() != kLockTaken) return false;
    bool pending = pendingLocked(record);
    osUnlockKernel();
    return pending;
}

// The caller must have the record out of its level queue. A handle still in the ring does no harm:
// its lookup fails when the ring is collected.
void releaseRecordLocked(EventTable& table, uint16_t event, EventRecord* record) {
    hdlRemove(table.handles, event);
    table.freeRecords.push_back(record);
}

void appendToLevelLocked(EventTable& table, uint16_t event, EventRecord& record) {
    int32_t level = record.level;
    // Pointing the last record at itself keeps next non-zero for every queued event, so next == 0
    // can mean "in no queue". Adding 5 and then 9 to an empty level gives 5.next = 5, then 9.next
    // = 9 and 5.next = 9, with head 5 and tail 9.
    record.next = event;
    if (table.head[level] == 0) {
        table.head[level] = event;
    } else if (EventRecord* last = recordOf(table, table.tail[level])) {
        last->next = event;
    }
    table.tail[level] = event;
}

// Channel 7 held: moves the signalled events from the ring into their level queues.
void collectLocked(EventTable& table) {
    if (osLockKernel() != kLockTaken) return;
    const uint16_t slots = uint16_t(table.ring.size());
    // Wraps at the ring's end: with 4 slots, read index 3 and write index 1, it visits slots 3 and
    // 0.
    for (uint16_t i = table.readIndex; i != table.writeIndex; i = uint16_t((i + 1) % slots)) {
        uint16_t event = table.ring[i];
        EventRecord* record = recordOf(table, event);
        // Skips events deleted since their signal, and those already queued, whose links a second
        // append would break.
        if (record && record->callback && record->next == 0)
            appendToLevelLocked(table, event, *record);
    }
    table.readIndex = table.writeIndex;
    osUnlockKernel();
}

// Channel 7 held (released around the callback): runs the first event of a level; false when
// the level has none. `ran` gets the handle run.
bool runOneLocked(EventTable& table, int32_t level, uint16_t* ran = nullptr) {
    while (uint16_t event = table.head[level]) {
        EventRecord* record = recordOf(table, event);
        if (!record) {
            table.head[level] = table.tail[level] = 0;
            return false;
        }
        // A self-link means the end of the queue. The event is unlinked before its callback runs,
        // so the callback may signal it again or delete it.
        uint16_t next = record->next == event ? 0 : record->next;
        table.head[level] = next;
        if (next == 0) table.tail[level] = 0;
        record->next = 0;
        if (!record->callback) {
            releaseRecordLocked(table, event, record);
            continue;
        }
        if (osLockKernel() == kLockTaken) {
            // Acknowledged before the callback, so a signal arriving while it runs counts as new
            // and brings another run.
            record->acknowledge = uint16_t(~record->acknowledge);
            osUnlockKernel();
        }
        // Copied while channel 7 is held, because the record may be deleted and reused once the
        // channel is let go; it is not touched again after the call.
        EventCallback callback = record->callback;
        void* userData = record->userData;
        table.running = event;
        table.runningThread = std::this_thread::get_id();
        osUnlock(kChannelEventTable);
        callback(userData, event);
        osLock(kChannelEventTable);
        table.running = 0;
        table.runningThread = std::thread::id();
        if (ran) *ran = event;
        return true;
    }
    return false;
}

}  // namespace

uint16_t evtCreate(EventCallback callback, void* userData, int32_t level) {
    EventTable* table = eventTable.load(std::memory_order_acquire);
    // The level indexes the head and tail arrays, so it is checked before anything is stored.
    if (!table || level < 0 || level >= kEventLevels) return 0;
    if (osLock(kChannelEventTable) != kLockTaken) return 0;
    EventRecord* record = nullptr;
    if (!table->freeRecords.empty()) {
        record = table->freeRecords.back();
        table->freeRecords.pop_back();
    } else {
        record = new (std::nothrow) EventRecord;
    }
    uint16_t event = 0;
    if (record) {
        *record = EventRecord{};
        record->callback = callback;
        record->userData = userData;
        record->level = level;
        event = hdlAdd(table->handles, record);
        // No handle was free: the record goes back for reuse instead of leaking, and the caller
        // gets 0.
        if (event == 0) table->freeRecords.push_back(record);
    }
    osUnlock(kChannelEventTable);
    return event;
}

// Returns 1 only when the event becomes pending. Repeated signals before the dispatcher takes it
// merge into one run and return 0, as do an unknown handle and a lock that cannot be had.
int16_t evtSignal(uint16_t event) {
    EventTable* table = eventTable.load(std::memory_order_acquire);
    if (!table || osLock(kChannelEventSignal) != kLockTaken) return 0;
    int16_t result = 0;
    if (EventRecord* record = recordOf(*table, event); record && osLockKernel() == kLockTaken) {
        if (!pendingLocked(*record)) {
            table->ring[table->writeIndex] = event;
            table->writeIndex = uint16_t((table->writeIndex + 1) % table->ring.size());
            record->signal = uint16_t(~record->signal);
            result = 1;
        }
        osUnlockKernel();
    }
    osUnlock(kChannelEventSignal);
    // The wake comes after both locks are released, so the service does not start by waiting for
    // them.
    if (result) osWakeService(0);
    return result;
}

namespace {

// Channel 7 held: 1 deleted (or marked for the dispatcher to free); 0 unknown.
int16_t deleteLocked(EventTable& table, uint16_t event) {
    EventRecord* record = recordOf(table, event);
    if (!record) return 0;
    // A queued record still carries the link to the next one, so it stays until runOneLocked
    // reaches it and frees it without a call.
    if (record->next != 0)
        record->callback = nullptr;  // the dispatcher frees it
    else
        releaseRecordLocked(table, event, record);
    return 1;
}

}  // namespace

// Channel 9 is held for a whole dispatch pass, so this waits for a pass on another thread; after
// it returns, the callback is no longer running there.
int16_t evtDelete(uint16_t event) {
    EventTable* table = eventTable.load(std::memory_order_acquire);
    if (!table || osLock(kChannelEventDispatch) != kLockTaken) return 0;
    int16_t result = 0;
    if (osLock(kChannelEventTable) == kLockTaken) {
        result = deleteLocked(*table, event);
        osUnlock(kChannelEventTable);
    }
    osUnlock(kChannelEventDispatch);
    return result;
}

int16_t evtDeleteUnlessDispatching(uint16_t event) {
    EventTable* table = eventTable.load(std::memory_order_acquire);
    if (!table || osLock(kChannelEventTable) != kLockTaken) return 0;
    // The dispatcher runs its callbacks with 7 let go and 9 held: the callback under way on
    // another thread ends before 9 can be had, so that wait leaves 7 first (9 before 7).
    if (table->running == event && table->runningThread != std::this_thread::get_id()) {
        osUnlock(kChannelEventTable);
        return evtDelete(event);
    }
    const int16_t result = deleteLocked(*table, event);
    osUnlock(kChannelEventTable);
    return result;
}

// Returns 0 when deleted, 1 when busy and 2 when the event or the table is unknown; unlike
// evtDelete, 0 is the success here. It tries channel 9 without waiting, so a pass under way gives
// 1.
int16_t evtDeleteIfIdle(uint16_t event) {
    EventTable* table = eventTable.load(std::memory_order_acquire);
    if (!table) return 2;
    if (osTryLock(kChannelEventDispatch) != kLockTaken) return 1;
    int16_t result = 1;
    if (osLock(kChannelEventTable) == kLockTaken) {
        EventRecord* record = recordOf(*table, event);
        if (!record) {
            result = 2;
        } else if (record->next == 0 && !isPending(*record)) {
            releaseRecordLocked(*table, event, record);
            result = 0;
        }
        osUnlock(kChannelEventTable);
    }
    osUnlock(kChannelEventDispatch);
    return result;
}

bool evtIsPending(uint16_t event) {
    EventTable* table = eventTable.load(std::memory_order_acquire);
    if (!table) return false;
    EventRecord* record = recordOf(*table, event);
    return record && isPending(*record);
}

// Empties the levels below limit, runs at most one event from limit upwards, then empties the
// lower levels again. With limit 2, levels 0 and 1 are drained, one event of level 2 or above
// runs, and 0 and 1 are drained once more.
DispatchSummary evtDispatch(int32_t limit) {
    DispatchSummary summary;
    EventTable* table = eventTable.load(std::memory_order_acquire);
    if (!table || limit < 0 || limit >= kEventLevels || dispatchDepth.load() != 0) return summary;
    if (osLock(kChannelEventDispatch) != kLockTaken) return summary;
    dispatchDepth.fetch_add(1);
    if (osLock(kChannelEventTable) == kLockTaken) {
        auto drainBelowLimit = [&] {
            // The ring is read once per drain, so events signalled by callbacks during it wait for
            // the next drain or pass.
            collectLocked(*table);
            for (int32_t level = 0; level < limit; ++level)
                while (runOneLocked(*table, level)) ++summary.belowLimit;
        };
        drainBelowLimit();
        for (int32_t level = limit; level < kEventLevels; ++level) {
            uint16_t ran = 0;
            if (!runOneLocked(*table, level, &ran)) continue;
            summary.atLimit = 1;
            // The callback may have deleted its own event, so the handle is looked up again.
            if (EventRecord* record = recordOf(*table, ran))
                summary.limitEventPendingAgain = isPending(*record);
            drainBelowLimit();
            break;
        }
        osUnlock(kChannelEventTable);
    }
    dispatchDepth.fetch_sub(1);
    osUnlock(kChannelEventDispatch);
    return summary;
}

int16_t evtTableCreate() {
    if (osLock(kChannelEventTable) != kLockTaken) return 63;
    auto* table = new (std::nothrow) EventTable;
    int16_t result = 63;
    if (table) {
        // The first add initialises the table's seed.
        static int primer;
        // The trial handle points at an int, not an EventRecord, so it is removed before the table
        // is published and evtTableDestroy could meet it.
        if (uint16_t h = hdlAdd(table->handles, &primer)) {
            hdlRemove(table->handles, h);
            eventTable.store(table, std::memory_order_release);
            result = 0;
        } else {
            delete table;
        }
    }
    osUnlock(kChannelEventTable);
    return result;
}

void evtTableDestroy() {
    // Holding channel 9 first means no callback is under way in a pass when the records are
    // deleted.
    if (osLock(kChannelEventDispatch) != kLockTaken) return;
    if (osLock(kChannelEventTable) == kLockTaken) {
        if (EventTable* table = eventTable.exchange(nullptr)) {
            for (HandleTable::Entry& entry : table->handles.entries)
                delete static_cast<EventRecord*>(entry.pointer);
            // Released records have no handle any more, so the walk over the entries does not
            // reach them and they are deleted from this list.
            for (EventRecord* record : table->freeRecords) delete record;
            delete table;
        }
        osUnlock(kChannelEventTable);
    }
    osUnlock(kChannelEventDispatch);
}

}  // namespace datalink
