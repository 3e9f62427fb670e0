// The ring of the communication trace: read and write positions with their laps over a
// window of raw items (trace_item.h), the writer's wrap, and the reader that hands items out
// converted in place. Shared by the local traces (com_trace.h) and the remote windows
// (remote_window.h); the owner holds the window and publishes the write side.
//
// Positions are byte offsets in the window; a lap counts the writer's or reader's passes.
// The reader is in a valid place when it is behind the writer in the same lap, or when the
// writer is exactly one lap ahead and still behind the reader's position. Anything else
// means the writer has overwritten unread items: the reader is told so (overrun) and never
// handed bytes that may be torn.
//
// Not thread-safe: the owner serialises every call (the API lock for local traces, the
// window's own lock for remote ones).
#pragma once

#include <cstdint>

namespace kavolib::comtrace {

// Trace status values (ctStatus of the exports).
inline constexpr int32_t kComTrcReady = 0;
inline constexpr int32_t kComTrcError = 1;
inline constexpr int32_t kComTrcInactive = 2;
inline constexpr int32_t kComTrcSync = 3;  // defined for callers, never produced
inline constexpr int32_t kComTrcEmpty = 4;
inline constexpr int32_t kComTrcOverrun = 5;

struct Ring {
    uint8_t* window = nullptr;
    uint32_t windowSize = 0;
    uint32_t readChunk = 0;  // largest fetch from the driver
    uint16_t granularity = 6;
    uint16_t timeShift = 1;
    uint16_t timeDivisor = 1;
    uint32_t writePosition = 0;
    uint32_t readPosition = 0;
    uint32_t writeLap = 0;
    uint32_t readLap = 0;
};

// Writer wrap: marks the end of the lap at the write position (type 15, then five zero bytes
// when there is room for them) and starts the next lap at 0. The caller publishes.
void wrapWriter(Ring& ring);

// How a reader deals with a place the writer has overrun.
enum class OverrunPolicy {
    sticky,        // stay there: every read answers 5 until the ring is synchronised
    catchUpWriter  // jump to the writer's place, so the next read continues with new items
};

struct ReaderOptions {
    OverrunPolicy overrun = OverrunPolicy::sticky;
    // Convert time stamps only when both the shift and the divisor differ from 1.
    bool convertOnlyWhenScaled = false;
};

// One reader step: 0 with the item (a ComTraceItem in the window) and its length; 4 empty
// (length = the granularity, 6); 5 overrun; 1 when the next item runs past the window (data
// that is not a trace). An item the writer has not finished yet reads as empty.
int32_t readItem(Ring& ring, const ReaderOptions& options, uint8_t** item, uint16_t* length);

// The block copy of KavoComTrcGetTrace: copies raw items (time converted in place, padding
// included) while their ring steps fit into `length` - 6 bytes; *count = bytes copied. 0 when
// something was copied or the buffer is full, 4 when the ring was empty from the start, 5 when
// the reader was overrun (the six bytes 2, 0, 0, 0, 0, 0 then follow the copied bytes and are
// not counted), 1 as readItem.
int32_t copyItems(Ring& ring, uint8_t* buffer, uint32_t length, uint32_t* count);

}  // namespace kavolib::comtrace
