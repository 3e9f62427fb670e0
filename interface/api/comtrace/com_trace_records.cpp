// The four ComTraceRecords and the services of the local communication trace (com_trace.h).
#include <algorithm>
#include <array>
#include <memory>

#include "admin/api_state.h"
#include "comtrace/com_trace.h"
#include "comtrace/shared_window.h"
#include "driver/driver_layer.h"
#include "driver/driver_state.h"
#include "win/named_objects.h"

namespace kavolib::comtrace {
namespace {

// Since free records carry this key, find(-1) would return one of them; keys passed in must be
// real context numbers.
constexpr int32_t kFreeKey = -1;
constexpr int32_t kRecordCount = 4;
// A largest fetch of 512 bytes gives a window of 10240 bytes.
constexpr uint32_t kChunksPerWindow = 20;
// What a driver answers when it has no trace for the device: inactive rather than an error.
constexpr int32_t kDriverNoTrace = -6;

// One context's trace. Holding a key and being active are separate: after a failed activation the
// record keeps its key and failure status with `active` 0, until comTrcDeactivate frees it.
struct ComTraceRecord {
    int32_t key = kFreeKey;
    int32_t status = kComTrcInactive;
    int16_t active = 0;
    Ring ring;
    SharedTraceWindow shared;
    std::shared_ptr<win::NamedMutex> mutex;
    void* driverRing = nullptr;  // the driver's own ring, kept as reported
};

// Allocated once and never deleted, so the records stay usable while other static objects are
// destroyed at process exit.
std::array<ComTraceRecord, kRecordCount>& records() {
    static auto* all = new std::array<ComTraceRecord, kRecordCount>;
    return *all;
}

// The ring holds a pointer into the shared window, so it is emptied together with the mapping and
// no stale address survives into the next claim.
void resetRecord(ComTraceRecord& record) {
    record.shared.close();
    record.mutex.reset();
    record.key = kFreeKey;
    record.status = kComTrcInactive;
    record.active = 0;
    record.ring = Ring{};
    record.driverRing = nullptr;
}

// The services reach their record through here, which makes this the one place that checks for the
// API lock.
ComTraceRecord* find(int32_t key) {
    assertApiLockHeld();
    for (ComTraceRecord& record : records())
        if (record.key == key) return &record;
    return nullptr;
}

// A record already held comes back with its state untouched, so the caller must test `active`
// itself. A free one is reset before it gets the key; nullptr means that all are taken by other
// contexts.
ComTraceRecord* claim(int32_t key) {
    if (ComTraceRecord* record = find(key)) return record;
    for (ComTraceRecord& record : records())
        if (record.key == kFreeKey) {
            resetRecord(record);
            record.key = key;
            return &record;
        }
    return nullptr;
}

// Only the write side is made visible to viewers; the reader's position stays private to this
// process.
void publish(ComTraceRecord& record) {
    record.shared.publish(record.ring.writePosition, record.ring.writeLap);
}

void publishLocked(ComTraceRecord& record) {
    TraceMutexHold hold(record.mutex);
    publish(record);
}

// The writer step that GetItem, GetTrace and the pump share: wrap when the room left is less
// than one fetch, then fetch. 0 to go on (record.status untouched), else the status to return.
// `arrived` tells whether bytes came.
int32_t writerStep(ComTraceRecord& record, bool publishUnderMutex, bool* arrived) {
    *arrived = false;
    Ring& ring = record.ring;
    // The decision rests on `active`, not on the last status, so an error stored by an earlier
    // call does not by itself stop later fetches.
    if (!record.active) return record.status = kComTrcInactive;
    if (ring.writePosition > ring.windowSize) return record.status = kComTrcError;
    auto publishNow = [&] { publishUnderMutex ? publishLocked(record) : publish(record); };
    // With a window of 10240 and a fetch of 512, position 9728 still leaves exactly enough room;
    // from 9729 on the writer wraps. This guarantees that the driver can deliver a full fetch
    // without running past the window.
    if (ring.windowSize - ring.writePosition < ring.readChunk) {
        wrapWriter(ring);
        publishNow();
        // The next fetch lands on [0, chunk): items the reader has not taken would be lost.
        if (ring.readPosition < ring.readChunk) {
            publishNow();
            return record.status = kComTrcOverrun;
        }
    }
    int32_t count = 0;
    // The driver writes straight into the shared window. The new position is published only
    // afterwards, so viewers are not pointed at bytes that are still being filled in.
    const int32_t result = driver::getTraceData(ring.window + ring.writePosition,
                                                static_cast<int32_t>(ring.readChunk), &count);
    // A failed or implausible fetch leaves the write position where it was, so whatever landed in
    // the window stays outside the published part.
    if (result != 0 || count < 0 || uint32_t(count) > ring.readChunk)
        return record.status = kComTrcError;
    if (count > 0) {
        ring.writePosition += uint32_t(count);
        *arrived = true;
        publishNow();
    }
    return kComTrcReady;
}

}  // namespace

void setUpRecordsOnce() {
    static bool done = false;
    // Later calls must leave the records alone, because a reset would drop traces that are
    // running.
    if (done) return;
    for (ComTraceRecord& record : records()) resetRecord(record);
    done = true;
}

// Acquires in the order mutex, driver trace, shared window, and each failure gives back what was
// acquired before it. The record itself stays claimed, so comTrcLastError can still report the
// reason and a new attempt with the same key finds it again.
int32_t comTrcActivate(int32_t key) {
    ComTraceRecord* record = claim(key);
    if (!record) return kComTrcError;
    if (record->active) return record->status = kComTrcError;
    const TraceObjectNames names = localTraceNames(key);
    record->mutex = win::NamedMutex::create(names.mutex, false);
    if (!record->mutex) return record->status = kComTrcError;

    record->status = kComTrcReady;
    driver::TraceSetup setup;
    if (const int32_t result = driver::activateTrace(setup); result != 0) {
        record->mutex.reset();
        return record->status = result == kDriverNoTrace ? kComTrcInactive : kComTrcError;
    }
    Ring& ring = record->ring;
    ring = Ring{};
    ring.readChunk = setup.itemCount > 0 ? uint32_t(setup.itemCount) : 0;
    ring.timeShift = setup.shift;
    ring.timeDivisor = setup.divisor;
    record->driverRing = setup.ring;
    record->active = 1;
    // Multiplied in 64 bits so that an oversized count is refused instead of wrapping: 0x10000000
    // times 20 is 0x140000000, above the 32-bit limit. A count of zero or less ends up as window
    // size 0 and is refused too.
    const uint64_t windowSize = uint64_t(ring.readChunk) * kChunksPerWindow;
    if (windowSize == 0 || windowSize > UINT32_MAX ||
        !record->shared.create(names, uint32_t(windowSize))) {
        record->active = 0;
        record->status = kComTrcError;
        record->shared.close();
        record->mutex.reset();
        driver::deactivateTrace();
        return kComTrcError;
    }
    // Set only once the window exists; the failure path above leaves the pointer as the fresh Ring
    // had it.
    ring.window = record->shared.window();
    ring.windowSize = record->shared.windowSize();
    record->shared.initialiseAdmin(ring.timeShift, ring.timeDivisor);
    driver::flushTrace();
    return record->status;
}

// The result is 2 whether or not a record was found, so it reports the state reached and not a
// failure.
int32_t comTrcDeactivate(int32_t key) {
    ComTraceRecord* record = find(key);
    if (!record) return kComTrcInactive;
    record->mutex.reset();
    if (record->active) {
        record->active = 0;
        record->shared.close();
        driver::deactivateTrace();
    }
    // The record is freed also after a failed activation, so a context never keeps one of
    // the four records without an active trace.
    resetRecord(*record);
    return kComTrcInactive;
}

int32_t comTrcSynchronize(int32_t key) {
    ComTraceRecord* record = find(key);
    if (!record) return kComTrcInactive;
    if (!record->active) return record->status = kComTrcInactive;
    // The driver is flushed before the positions go back to 0, so older items it still holds do
    // not turn up in the emptied ring.
    driver::flushTrace();
    Ring& ring = record->ring;
    ring.writePosition = ring.readPosition = ring.writeLap = ring.readLap = 0;
    publishLocked(*record);
    return record->status = kComTrcReady;
}

int32_t comTrcGetItem(int32_t key, uint8_t** item, uint16_t* length) {
    *item = nullptr;
    ComTraceRecord* record = find(key);
    if (!record) return kComTrcInactive;
    bool arrived = false;
    // A failed writer step returns before the reader runs, so items still waiting in the ring are
    // not handed out by this call and the read position does not move.
    if (int32_t status = writerStep(*record, false, &arrived)) {
        *length = 0;
        return status;
    }
    return record->status = readItem(record->ring, ReaderOptions{}, item, length);
}

int32_t comTrcGetTrace(int32_t key, uint8_t* buffer, int32_t length, int32_t* count) {
    *count = 0;
    ComTraceRecord* record = find(key);
    if (!record) return kComTrcInactive;
    bool arrived = false;
    if (int32_t status = writerStep(*record, false, &arrived)) return status;
    uint32_t copied = 0;
    // A negative length counts as 0; converted directly, -1 would become a limit of 4294967295
    // bytes.
    record->status = copyItems(record->ring, buffer, uint32_t(std::max(length, 0)), &copied);
    *count = int32_t(copied);
    return record->status;
}

int32_t comTrcLastError(int32_t key) {
    ComTraceRecord* record = find(key);
    return record ? record->status : kComTrcInactive;
}

int32_t comTrcDbgInfo(int32_t key, int32_t* a, int16_t* b) {
    if (a) *a = 0;
    if (b) *b = 0;
    return comTrcLastError(key);
}

// Runs the writer step alone and never advances the reader. `arrived` is what separates 0 from 4,
// since writerStep answers 0 in both cases.
int32_t comTrcPump(int32_t key) {
    ComTraceRecord* record = find(key);
    if (!record) return kComTrcInactive;
    bool arrived = false;
    if (int32_t status = writerStep(*record, true, &arrived)) return status;
    return record->status = arrived ? kComTrcReady : kComTrcEmpty;
}

}  // namespace kavolib::comtrace
