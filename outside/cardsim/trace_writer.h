// The card's own trace: a ring of raw trace items in its memory window that the host (or the
// card driver on its behalf) follows. Per board type the ring, its 16-bit write index, its
// 8-bit wrap counter and its sequence byte lie at fixed places (the same on every card of a
// type, as the host's tables know them).
//
// Writing an item: sequence byte odd, the item's bytes at the write index (running on at the
// ring start past the ring end, the wrap counter counting each pass), the new write index,
// sequence byte even again. A reader that sees the sequence byte odd, or changed across its
// reads of index and counter, reads again.
//
// Raw item: byte 0 type, byte 1 data length n, bytes 2..5 time stamp (little-endian, card
// timer ticks), n data bytes, zero padded to a multiple of 6 bytes. The card reports each
// telegram it takes from the host as type 32 and each answer it hands back as type 33, the
// data being the channel number as a 32-bit identifier followed by the telegram's payload
// (cut to what one item holds).
//
// The timer: one tick is 2^shift / divisor microseconds, with the board's shift and divisor,
// so the host's conversion (raw << shift / divisor) gives microseconds. While its firmware
// runs, the card passes its sequence byte on once per timer round (about every 5 ms) even
// when it has nothing to write, so a host sees a live trace.
#pragma once

#include <cstdint>
#include <span>

#include "cardsim/card_program.h"

namespace cardsim {

struct TraceLayout {
    uint32_t ring;
    uint32_t ringSize;
    uint32_t writeIndex;
    uint32_t wrap;
    uint32_t sequence;
    uint16_t shift;
    uint16_t divisor;
};

// nullptr for a board type without a trace ring.
const TraceLayout* traceLayout(int32_t boardType);

inline constexpr uint8_t kTraceTelegramIn = 32, kTraceTelegramOut = 33;

class TraceWriter {
  public:
    // Goes on from the index and counter in the window: the boot code of some boards uses
    // those bytes for its answers, which the host reads after the start, so a firmware start
    // leaves them alone unless the index lies outside the ring.
    explicit TraceWriter(CardBus& bus);
    // One telegram item, type 32 or 33.
    void telegram(CardBus& bus, uint8_t type, uint8_t channel, std::span<const uint8_t> payload);
    // Once per firmware turn: the idle pass of the sequence byte.
    void tick(CardBus& bus);

  private:
    void write(CardBus& bus, std::span<const uint8_t> item);
    uint32_t stamp() const;

    const TraceLayout* layout_ = nullptr;  // nullptr: the window holds no ring
    int64_t lastTickUs_ = 0;
};

}  // namespace cardsim
