// The card's trace for the communication trace (contract in card/card_trace.h).
#include "card/card_trace.h"

#include <algorithm>
#include <thread>

#include "base/clock.h"
#include "card/card_unit.h"
#include "card/dpram_access.h"
#include "card/dpram_geometry.h"
#include "driver/board_types.h"
#include "driver/driver_layer.h"
#include "driver/unit_uses.h"
#include "hollen/dev_info.h"
#include "mirrow/mirrow.h"
#include "win/sync.h"

namespace kavolib::card {
namespace {

// Reads a card's raw trace items for the caller, either by following the ring in the memory window
// itself or by leaving that to the card driver library. Activation acquires the card, picks one of
// the two modes and records it in the CardTrace, and the flush and data calls then branch on that
// choice once they have found the card open and the trace active. In direct mode both take a
// snapshot first and work from its values, so takeSnapshot has to run before readRing.
// Deactivation clears the active flag but not the trace use, so the next activation finds the use
// already held.
constexpr uint8_t kOverrunItem[] = {2, 6, 0, 0, 0, 0};
constexpr size_t kFamily = driver::kTypeCard;

bool driverSideFor(const KavoContext& context) { return context.deviceInfo && context.deviceInfo->irq != 0; }

// The window of the context's card, or nullptr when the card is closed.
uint8_t* windowOf(const KavoContext& context, uint32_t* handle) {
    driver::UnitDriverSlot* unit = driver::unitDriverSlot(context);
    // The handle is written only on success, so callers start it at 0.
    if (!unit || unit->connection == 0 || unit->windowBase == 0) return nullptr;
    if (handle) *handle = static_cast<uint32_t>(unit->connection);
    return reinterpret_cast<uint8_t*>(unit->windowBase);
}

}  // namespace

// Reads the sequence byte before and after the other values and accepts them only if it was even
// and did not move: 6 then 6 is taken, 6 then 7 or a first 7 is tried again. On a timeout the
// previous snapshot in the CardTrace stays as it was.
bool takeSnapshot(const uint8_t* window, CardTrace& t, uint32_t timeoutMs) {
    const uint32_t start = base::tickCount();
    for (;;) {
        const uint8_t sequence = load8(window + t.sequence);
        const uint8_t wrap = load8(window + t.wrap);
        const uint16_t write = load16(window + t.writeIndex);
        if ((sequence & 1) == 0 && sequence == load8(window + t.sequence)) {
            t.cardSequence = sequence;
            t.cardWrap = wrap;
            t.cardWrite = write;
            return true;
        }
        // Checked after an attempt, so even a timeout of 0 gives the card one try.
        if (base::ticksSince(start, base::tickCount()) >= timeoutMs) return false;
        std::this_thread::yield();
    }
}

int32_t readRing(const uint8_t* window, CardTrace& t, uint8_t* buffer, uint32_t length, uint32_t* count) {
    *count = 0;
    const uint32_t write = t.cardWrite, read = t.readIndex;
    // An index equal to the ring size passes, since it stands just past the last byte; anything
    // larger would make the copies below run outside the ring.
    if (t.ringSize < write || t.ringSize < read) return kTraceError;
    const uint8_t* ring = window + t.ring;
    // Equal indices alone are ambiguous: with equal wrap counts nothing is new, but with differing
    // counts the card has gone at least once round, which falls through to the overrun.
    if (write == read && t.cardWrap == t.ownWrap) return kTraceOk;
    if (read < write && t.cardWrap == t.ownWrap) {
        // The cursor has not moved yet, so the same bytes can be fetched again with a larger
        // buffer.
        if (length < write - read) return kTraceError;
        copyFromCard(buffer, ring + read, write - read);
        *count = write - read;
        t.readIndex = write;
        return kTraceOk;
    }
    // The cast keeps the comparison in 8 bits, so a card count of 0 follows an own count of 255.
    // With ring size 100, read 90 and write 20, the 10 bytes up to the end come first, then 20
    // from the start.
    if (write < read && t.cardWrap == static_cast<uint8_t>(t.ownWrap + 1)) {
        const uint32_t first = t.ringSize - read;
        if (length < first) return kTraceError;
        copyFromCard(buffer, ring + read, first);
        *count = first;
        t.readIndex = 0;
        ++t.ownWrap;
        // The second part is handed out whole or not at all. In the example a buffer of 25
        // receives 10 bytes, and the cursor, now at 0 with the new wrap count, lets the next call
        // fetch the other 20 as a plain run.
        if (length - first >= write) {
            copyFromCard(buffer + first, ring, write);
            *count = first + write;
            t.readIndex = write;
        }
        return kTraceOk;
    }
    // The card has lapped the cursor: what was lost is reported, and reading goes on from the
    // card's place even when the report does not fit.
    t.readIndex = write;
    // One wrap ahead also ends here when write is not below read: with read 10 and write 20 the
    // card has already overwritten unread bytes.
    t.ownWrap = t.cardWrap;
    if (length < sizeof kOverrunItem + 1) return kTraceError;
    std::copy(std::begin(kOverrunItem), std::end(kOverrunItem), buffer);
    *count = sizeof kOverrunItem;
    return kTraceOk;
}

int32_t activateCardTrace(KavoContext& context, CardTrace& t, win::Handle interrupt, driver::TraceSetup& setup) {
    setup = driver::TraceSetup{};
    driver::UnitDriverSlot* unit = driver::unitDriverSlot(context);
    if (!unit) return kTraceInactive;
    // The result is dropped because the geometry lookup below reads the type from the slot.
    if (unit->boardType == driver::kBoardUnknown) driver::deviceKind(context);
    const DpramGeometry* geometry = dpramGeometry(unit->boardType);
    if (!geometry || geometry->traceRingSize == 0) return kTraceInactive;
    driver::ContextDriverState& ds = driver::driverState(context);
    bool tookUse = false;
    // The use is taken once and remembered in the context, so activating again does not acquire
    // the card a second time.
    if (!ds.traceUse[kFamily]) {
        if (accessDevice(driver::kUseTrace) != 0) return kTraceCardClosed;
        ds.traceUse[kFamily] = 1;
        tookUse = true;
    }
    // Undoes a failed activation. The use is given back only if this call took it, so one held
    // from an earlier activation survives.
    auto fail = [&](int32_t result) {
        ds.traceActive[kFamily] = 0;
        if (tookUse) {
            ds.traceUse[kFamily] = 0;
            releaseDevice(driver::kUseTrace);
        }
        setup = driver::TraceSetup{};
        return result;
    };
    uint32_t handle = 0;
    uint8_t* window = windowOf(context, &handle);
    if (!window) return fail(kTraceCardClosed);
    setup.shift = geometry->traceShift;
    setup.divisor = geometry->traceDivisor;
    t = CardTrace{};
    t.driverSide = driverSideFor(context);
    if (t.driverSide) {
        if (!interrupt) return fail(kTraceNoInterrupt);
        if (VCardSGTraceActivate(handle, geometry->traceRing, geometry->traceRingSize, geometry->traceWriteIndex,
                                 geometry->traceWrap, geometry->traceScratch, geometry->traceControl,
                                 geometry->traceItems, geometry->traceArgument) != 0)
            return fail(kTraceRefused);
        setup.itemCount = static_cast<int32_t>(geometry->traceItems);
        const int32_t timeout = driver::receiveTimeoutOf(context);
        // The library signals the event once it reads the ring. Without that signal its trace is
        // stopped first, while the handle is still open, and only then is the use released.
        if (win::waitForSingleObject(interrupt, static_cast<uint32_t>(timeout)) != win::WAIT_OBJECT_0) {
            VCardSGTraceDeactivate(handle);
            return fail(kTraceNoResponse);
        }
        ds.traceActive[kFamily] = 1;
        return kTraceOk;
    }
    // Direct: the ring and its bytes must lie inside the window the device has.
    const uint32_t windowSize = context.deviceInfo ? context.deviceInfo->u.dpram.memSize : 0;
    // A missing device entry gives a window size of 0, which fails here. The write index takes two
    // bytes, hence the + 2.
    if (uint32_t(geometry->traceRing) + geometry->traceRingSize > windowSize ||
        uint32_t(geometry->traceSequence) >= windowSize || uint32_t(geometry->traceWriteIndex) + 2 > windowSize)
        return fail(kTraceError);
    t.ring = geometry->traceRing;
    t.ringSize = geometry->traceRingSize;
    t.writeIndex = geometry->traceWriteIndex;
    t.wrap = geometry->traceWrap;
    t.sequence = geometry->traceSequence;
    // A card whose trace runs moves its sequence byte; one that does not within the wait is
    // still traced from its current place.
    const uint8_t before = load8(window + t.sequence);
    const uint32_t start = base::tickCount();
    while (load8(window + t.sequence) == before && base::ticksSince(start, base::tickCount()) < kTraceLiveWaitMs)
        base::sleepMs(1);
    // A sequence byte that merely stands still is accepted, but one that stays odd fails the
    // activation.
    if (!takeSnapshot(window, t, kTraceLiveWaitMs)) return fail(kTraceNoResponse);
    setup.itemCount = static_cast<int32_t>(t.ringSize);
    setup.ring = window + t.ring;
    ds.traceActive[kFamily] = 1;
    return kTraceOk;
}

// The library is told only while the card is still open; the flags are cleared either way, so a
// repeated call does nothing more.
void deactivateCardTrace(KavoContext& context, CardTrace& t) {
    driver::driverState(context).traceActive[kFamily] = 0;
    uint32_t handle = 0;
    if (t.driverSide && windowOf(context, &handle)) VCardSGTraceDeactivate(handle);
    t.driverSide = false;
}

int32_t flushCardTrace(KavoContext& context, CardTrace& t) {
    uint32_t handle = 0;
    const uint8_t* window = windowOf(context, &handle);
    if (!window) return kTraceCardClosed;
    if (!driver::driverState(context).traceActive[kFamily]) return kTraceInactive;
    if (t.driverSide) return VCardSGTraceFlush(handle) == 0 ? kTraceOk : kTraceError;
    if (!takeSnapshot(window, t, kTraceLiveWaitMs)) return kTraceNoResponse;
    // Skips everything unread by putting the cursor at the card's place, so the next read starts
    // with what is written after this snapshot.
    t.readIndex = t.cardWrite;
    t.ownWrap = t.cardWrap;
    return kTraceOk;
}

int32_t getCardTraceData(KavoContext& context, CardTrace& t, uint8_t* buffer, int32_t length, int32_t* count) {
    if (count) *count = 0;
    uint32_t handle = 0;
    const uint8_t* window = windowOf(context, &handle);
    if (!window) return kTraceCardClosed;
    if (!driver::driverState(context).traceActive[kFamily]) return kTraceInactive;
    if (!buffer || !count || length < 0) return kTraceError;
    uint32_t n = 0;
    if (t.driverSide) {
        if (VCardSGTraceGetData(handle, buffer, static_cast<uint32_t>(length), &n) != 0) return kTraceError;
    } else {
        if (!takeSnapshot(window, t, kTraceLiveWaitMs)) return kTraceNoResponse;
        if (const int32_t result = readRing(window, t, buffer, static_cast<uint32_t>(length), &n); result != 0)
            return result;
    }
    *count = static_cast<int32_t>(std::min<uint32_t>(n, static_cast<uint32_t>(length)));
    return kTraceOk;
}

}  // namespace kavolib::card
