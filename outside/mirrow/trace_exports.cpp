// The driver-side trace reader: from activation on, the driver follows the card's trace ring
// (16-bit write index, 8-bit wrap counter) and hands out the bytes the card wrote since the
// last read; an overrun (the card a wrap or more ahead) drops what was lost, hands out the
// overrun item (2, 6, 0, 0, 0, 0) in its place when the buffer holds it, and starts from the
// card's write index.
//
// The cards keep their trace sequence byte right after the wrap counter (odd while the card
// writes): index and counter are read until the sequence byte shows no write in between.
#include <algorithm>
#include <thread>

#include "cardsim/card_memory.h"
#include "driver_state.h"
#include "win/sync.h"

using namespace mirrow;

namespace {

struct Cursor {
    uint32_t write;
    uint8_t wrap;
};

constexpr uint8_t kOverrunItem[] = {2, 6, 0, 0, 0, 0};
constexpr int kCursorTries = 100000;

// A card that stays in the middle of a write this long has stopped; its last values are taken.
Cursor cursorOf(OpenCard& c) {
    const uint8_t* w = c.card->window();
    const bool sequenced = c.trace.wrap + 1 < c.card->windowSize();
    Cursor now{};
    for (int tries = 0; tries < kCursorTries; ++tries) {
        const uint8_t before = sequenced ? cardsim::load8(w + c.trace.wrap + 1) : 0;
        now = {cardsim::load16(w + c.trace.writeIndex), cardsim::load8(w + c.trace.wrap)};
        if (!sequenced || ((before & 1) == 0 && before == cardsim::load8(w + c.trace.wrap + 1))) break;
        std::this_thread::yield();
    }
    return now;
}

}  // namespace

extern "C" int32_t VCardSGTraceActivate(uint32_t card, uint32_t ringOffset, uint32_t ringSize,
                                        uint32_t writeIndexOffset, uint32_t wrapCounterOffset, uint32_t,
                                        uint32_t, uint32_t, uint8_t) {
    return withCard(card, [&](OpenCard& c) {
        const uint32_t size = c.card->windowSize();
        if (ringSize == 0 || ringOffset + ringSize > size || writeIndexOffset + 2 > size || wrapCounterOffset >= size)
            return MIRROW_INVALID_ARGUMENT;
        c.trace = TraceReader{true, ringOffset, ringSize, writeIndexOffset, wrapCounterOffset, 0, 0};
        const Cursor now = cursorOf(c);
        c.trace.readIndex = std::min(now.write, ringSize);
        c.trace.ownWrap = now.wrap;
        if (c.interruptEvent) win::setEvent(c.interruptEvent);
        return MIRROW_OK;
    });
}

extern "C" int32_t VCardSGTraceDeactivate(uint32_t card) {
    return withCard(card, [&](OpenCard& c) {
        if (!c.trace.active) return MIRROW_TRACE_INACTIVE;
        c.trace.active = false;
        return MIRROW_OK;
    });
}

extern "C" int32_t VCardSGTraceFlush(uint32_t card) {
    return withCard(card, [&](OpenCard& c) {
        if (!c.trace.active) return MIRROW_TRACE_INACTIVE;
        const Cursor now = cursorOf(c);
        c.trace.readIndex = std::min(now.write, c.trace.size);
        c.trace.ownWrap = now.wrap;
        return MIRROW_OK;
    });
}

extern "C" int32_t VCardSGTraceGetData(uint32_t card, uint8_t* buffer, uint32_t size, uint32_t* count) {
    if (count) *count = 0;
    return withCard(card, [&](OpenCard& c) {
        if (!buffer || !count) return MIRROW_INVALID_ARGUMENT;
        TraceReader& t = c.trace;
        if (!t.active) return MIRROW_TRACE_INACTIVE;
        const Cursor now = cursorOf(c);
        const uint8_t* ring = c.card->window() + t.ring;
        uint32_t copied = 0;
        auto take = [&](uint32_t from, uint32_t to) {
            const uint32_t n = std::min(to - from, size - copied);
            cardsim::copyOut(buffer + copied, ring + from, n);
            copied += n;
            return from + n;
        };
        if (now.write > t.size) return MIRROW_INVALID_ARGUMENT;
        if (now.wrap == t.ownWrap && now.write >= t.readIndex) {
            t.readIndex = take(t.readIndex, now.write);
        } else if (now.wrap == static_cast<uint8_t>(t.ownWrap + 1) && now.write < t.readIndex) {
            t.readIndex = take(t.readIndex, t.size);
            if (t.readIndex == t.size) {
                t.readIndex = 0;
                ++t.ownWrap;
                t.readIndex = take(0, now.write);
            }
        } else {
            if (size >= sizeof kOverrunItem) {
                std::copy(std::begin(kOverrunItem), std::end(kOverrunItem), buffer);
                copied = sizeof kOverrunItem;
            }
            t.readIndex = now.write;
            t.ownWrap = now.wrap;
        }
        *count = copied;
        return MIRROW_OK;
    });
}
