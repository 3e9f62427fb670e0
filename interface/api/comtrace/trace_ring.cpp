// The ring of the communication trace (trace_ring.h).
#include "comtrace/trace_ring.h"

#include <cstring>

#include "comtrace/trace_item.h"

namespace kavolib::comtrace {
namespace {

// Moves a reader and a writer around one window of variable-length items. Both read functions
// check in the same order: follow the wrap marker, test for empty, test for overrun, then test
// that the next item is whole. Items are converted inside the window, so the read position must
// pass an item once it is converted, or its time would be converted twice.
constexpr uint32_t kMarkerPadding = 5;

bool sameLapBehind(const Ring& r) {
    return r.readLap == r.writeLap && r.readPosition < r.writePosition;
}
bool writerOneLapAhead(const Ring& r) { return r.writeLap == r.readLap + 1; }

// Reader step 1: at the writer's wrap marker, the reader follows it to the next lap.
void followWrapMarker(Ring& r) {
    if (r.readPosition >= r.windowSize) return;
    if (r.window[r.readPosition] != kTypeWrapMarker) return;
    // In an empty ring the shared position may still hold an old 15; following it would put the
    // reader a lap ahead of the writer.
    if (sameLapBehind(r) || writerOneLapAhead(r)) {
        r.readPosition = 0;
        ++r.readLap;
    }
}

bool ringEmpty(const Ring& r) {
    return r.readPosition == r.writePosition && r.readLap == r.writeLap;
}

bool readerInValidPlace(const Ring& r) {
    // With the writer one lap ahead at 60, a reader at 120 is valid; once the writer reaches 120
    // it is overrun.
    return sameLapBehind(r) || (writerOneLapAhead(r) && r.writePosition < r.readPosition);
}

void advanceReader(Ring& r, uint32_t step) {
    r.readPosition += step;
    if (r.readPosition >= r.windowSize) {
        r.readPosition = 0;
        ++r.readLap;
    }
}

enum class Next { whole, unfinished, broken };

// Whether the item at the read position lies whole in what the writer has written.
Next nextItem(const Ring& r) {
    const uint32_t position = r.readPosition;
    // The six header bytes must lie inside the window before ringStep reads type and length from
    // them.
    if (position + kItemGranularity > r.windowSize) return Next::broken;
    const uint32_t end = position + ringStep(r.window + position);
    if (end > r.windowSize) return Next::broken;
    if (r.readLap == r.writeLap && end > r.writePosition) return Next::unfinished;
    return Next::whole;
}

}  // namespace

void wrapWriter(Ring& r) {
    const uint32_t room = r.writePosition < r.windowSize ? r.windowSize - r.writePosition : 0;
    // A lap that fills the window exactly needs no marker, since advanceReader wraps there by
    // itself.
    if (room != 0) r.window[r.writePosition] = kTypeWrapMarker;
    if (room > kMarkerPadding) std::memset(r.window + r.writePosition + 1, 0, kMarkerPadding);
    r.writePosition = 0;
    ++r.writeLap;
}

int32_t readItem(Ring& r, const ReaderOptions& options, uint8_t** item, uint16_t* length) {
    *item = nullptr;
    followWrapMarker(r);
    if (ringEmpty(r)) {
        *length = r.granularity;
        return kComTrcEmpty;
    }
    if (!readerInValidPlace(r)) {
        if (options.overrun == OverrunPolicy::catchUpWriter) {
            // This drops the unread items and leaves the ring empty, yet the current call still
            // reports the overrun.
            r.readPosition = r.writePosition;
            r.readLap = r.writeLap;
        }
        return kComTrcOverrun;
    }
    switch (nextItem(r)) {
        case Next::broken: return kComTrcError;
        case Next::unfinished:
            *length = r.granularity;
            return kComTrcEmpty;
        case Next::whole: break;
    }
    uint8_t* raw = r.window + r.readPosition;
    // Both sizes are taken before the conversion, which overwrites the length in byte 1.
    const uint32_t itemBytes = itemLength(raw);
    const uint32_t step = ringStep(raw);
    const bool convert =
        !options.convertOnlyWhenScaled || (r.timeShift != 1 && r.timeDivisor != 1);
    toComTraceItem(raw, convert, r.timeShift, r.timeDivisor);
    advanceReader(r, step);
    *item = raw;
    *length = static_cast<uint16_t>(itemBytes);
    return kComTrcReady;
}

int32_t copyItems(Ring& r, uint8_t* buffer, uint32_t length, uint32_t* count) {
    *count = 0;
    // Six bytes stay reserved for the overrun item: a 20-byte buffer has 14 usable and takes two
    // 6-byte items.
    const uint32_t usable = length > kItemGranularity ? length - kItemGranularity : 0;
    uint32_t copied = 0;
    for (;;) {
        followWrapMarker(r);
        if (ringEmpty(r)) return copied ? kComTrcReady : kComTrcEmpty;
        if (!readerInValidPlace(r)) {
            if (length - copied >= kItemGranularity)
                std::memcpy(buffer + copied, kOverrunItem, kItemGranularity);
            return kComTrcOverrun;
        }
        const Next next = nextItem(r);
        if (next == Next::broken) return kComTrcError;
        if (next == Next::unfinished) return copied ? kComTrcReady : kComTrcEmpty;
        uint8_t* raw = r.window + r.readPosition;
        const uint32_t step = ringStep(raw);
        // Tested before the conversion, so the item stays raw for the next call. If even the first
        // item does not fit, the result is ready with a count of 0.
        if (copied + step > usable) return kComTrcReady;
        convertTimeInPlace(raw, r.timeShift, r.timeDivisor);
        std::memcpy(buffer + copied, raw, step);
        copied += step;
        *count = copied;
        advanceReader(r, step);
    }
}

}  // namespace kavolib::comtrace
