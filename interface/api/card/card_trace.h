// The card's trace (channel 1 of the PC-card family): the ring of raw trace items the card
// writes into its memory window, read for the communication trace.
//
// Two ways to read it, chosen per activation by the device entry: with an interrupt
// configured the card driver library follows the ring itself (driver side: VCardSGTrace*,
// the geometry's ring, index, counter, scratch, control, item count and argument handed
// over, the card's interrupt event signalled once it reads); without one the host follows
// the ring directly, keeping a cursor per card (read index, own wrap count) and a snapshot
// of the card's write index, wrap counter and sequence byte, taken seqlock-style (the card
// keeps the sequence byte odd while it writes).
//
// Results are the trace result bytes read as signed values: 0 success, -6 (250) the card did
// not respond in time, -5 (251) the driver side refused, -4 (252) no interrupt event, -3 (253)
// error (buffer too small, index outside the ring), -2 (254) card closed, -1 (255) trace not
// active. Activation also answers -1 for a board without a ring and -2 when the card cannot
// be acquired for the trace use.
//
// All on the current context under the API lock.
#pragma once

#include <cstdint>

#include "driver/driver_state.h"
#include "win/handle.h"

namespace kavolib::card {

inline constexpr int32_t kTraceOk = 0, kTraceNoResponse = -6, kTraceRefused = -5, kTraceNoInterrupt = -4,
                         kTraceError = -3, kTraceCardClosed = -2, kTraceInactive = -1;

// How long a direct activation waits for the card's sequence byte to move.
inline constexpr uint32_t kTraceLiveWaitMs = 2000;

// The trace state of one card (unit): the mode of the last activation and the direct cursor.
struct CardTrace {
    bool driverSide = false;
    // Offsets into the window (direct mode).
    uint32_t ring = 0, ringSize = 0, writeIndex = 0, wrap = 0, sequence = 0;
    uint32_t readIndex = 0;
    uint8_t ownWrap = 0;
    // The card's values at the last snapshot.
    uint32_t cardWrite = 0;
    uint8_t cardWrap = 0;
    uint8_t cardSequence = 0;
};

// Takes a consistent snapshot of the card's write index and wrap counter: false when the
// card stayed in the middle of a write for `timeoutMs`.
bool takeSnapshot(const uint8_t* window, CardTrace& trace, uint32_t timeoutMs);

// Hands out what the card wrote since the cursor (after a snapshot): 0 with *count bytes
// (possibly none), or -3. An overrun gives the item (2, 6, 0, 0, 0, 0) when the buffer holds
// 7 bytes (else -3) and moves the cursor to the card's place in either case.
int32_t readRing(const uint8_t* window, CardTrace& trace, uint8_t* buffer, uint32_t length, uint32_t* count);

int32_t activateCardTrace(KavoContext& context, CardTrace& trace, win::Handle interrupt, driver::TraceSetup& setup);
void deactivateCardTrace(KavoContext& context, CardTrace& trace);
int32_t flushCardTrace(KavoContext& context, CardTrace& trace);
int32_t getCardTraceData(KavoContext& context, CardTrace& trace, uint8_t* buffer, int32_t length, int32_t* count);

}  // namespace kavolib::card
