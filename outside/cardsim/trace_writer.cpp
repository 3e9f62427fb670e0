// The card's trace ring writer (contract in trace_writer.h).
#include "trace_writer.h"

#include <algorithm>
#include <vector>

#include "base/clock.h"

namespace cardsim {
namespace {

// Turns telegrams into padded trace items and copies them into the board's ring. Index, wrap
// counter and sequence byte are read from the window for each item, so a new writer goes on where
// the last one stopped. Without a usable ring the layout stays null and the public calls do
// nothing.
constexpr uint32_t kGranule = 6;
constexpr uint32_t kMaxItemData = 255;
constexpr uint32_t kIdentifierSize = 4;
constexpr int64_t kTickRoundUs = 5000;

}  // namespace

const TraceLayout* traceLayout(int32_t boardType) {
    //   ring   size    index   wrap    sequence shift divisor
    static const TraceLayout layouts[] = {
        {0x4A0, 0x34E, 0x7F0, 0x7F2, 0x7F3, 6, 5},
        {0x4A0, 0x34E, 0x7F0, 0x7F2, 0x7F3, 6, 5},
        {0x4A0, 0x94E, 0xDF0, 0xDF2, 0xDF3, 5, 3},
        {0x8A0, 0x3750, 0x3FF0, 0x3FF2, 0x3FF3, 8, 25},
        {0x8A0, 0x750, 0xFF0, 0xFF2, 0xFF3, 6, 5},
        {0x8A0, 0x750, 0xFF0, 0xFF2, 0xFF3, 6, 5},
        {0x8B0, 0x373E, 0x3FF0, 0x3FF2, 0x3FF3, 6, 5},
        {0x8B0, 0x373E, 0x3FF0, 0x3FF2, 0x3FF3, 6, 5},
    };
    if (boardType < 0 || boardType > 7) return nullptr;
    return &layouts[boardType];
}

TraceWriter::TraceWriter(CardBus& bus) {
    const TraceLayout* layout = traceLayout(bus.layout().boardType);
    // A window configured smaller than the board's keeps no ring.
    if (!layout || layout->ring + layout->ringSize > bus.windowSize() || layout->sequence >= bus.windowSize())
        return;
    layout_ = layout;
    uint8_t sequence = bus.read8(layout->sequence);
    // An odd value is left when a writer stopped within an item. Later steps add 2 in all, so
    // without this the byte would stay odd and readers would keep retrying.
    if (sequence & 1) bus.write8(layout->sequence, ++sequence);
    if (bus.read16(layout->writeIndex) >= layout->ringSize) {
        bus.write8(layout->sequence, static_cast<uint8_t>(sequence + 1));
        bus.write16(layout->writeIndex, 0);
        bus.write8(layout->sequence, static_cast<uint8_t>(sequence + 2));
    }
    lastTickUs_ = base::performanceCounter();
}

// Multiplies in 64 bits before shifting, then keeps the low 32 bits. With shift 6 and divisor 5,
// 1000 microseconds give 5000 >> 6 = 78 ticks.
uint32_t TraceWriter::stamp() const {
    const uint64_t us = static_cast<uint64_t>(base::performanceCounter());
    return static_cast<uint32_t>(us * layout_->divisor >> layout_->shift);
}

void TraceWriter::telegram(CardBus& bus, uint8_t type, uint8_t channel, std::span<const uint8_t> payload) {
    if (!layout_) return;
    // At most 251 payload bytes, so that with the identifier the length still fits its byte.
    const size_t n = std::min<size_t>(payload.size(), kMaxItemData - kIdentifierSize);
    std::vector<uint8_t> item{type, static_cast<uint8_t>(kIdentifierSize + n)};
    const uint32_t time = stamp();
    for (int i = 0; i < 4; ++i) item.push_back(static_cast<uint8_t>(time >> (8 * i)));
    item.insert(item.end(), {channel, 0, 0, 0});
    item.insert(item.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n));
    // A 5-byte payload makes 2 + 4 + 4 + 5 = 15 bytes, padded to 18. The ring sizes are multiples
    // of 6 too, so items keep their alignment across the ring end.
    item.resize((item.size() + kGranule - 1) / kGranule * kGranule, 0);
    write(bus, item);
}

void TraceWriter::tick(CardBus& bus) {
    if (!layout_) return;
    const int64_t now = base::performanceCounter();
    if (now - lastTickUs_ < kTickRoundUs) return;
    lastTickUs_ = now;
    const uint8_t sequence = bus.read8(layout_->sequence);
    // Adding 2 shows a change while the byte stays even, so no reader takes it for a write under
    // way.
    bus.write8(layout_->sequence, static_cast<uint8_t>(sequence + 2));
}

void TraceWriter::write(CardBus& bus, std::span<const uint8_t> item) {
    const TraceLayout& l = *layout_;
    const uint8_t sequence = bus.read8(l.sequence);
    bus.write8(l.sequence, static_cast<uint8_t>(sequence + 1));
    uint32_t at = bus.read16(l.writeIndex);
    uint8_t wrap = bus.read8(l.wrap);
    // The index comes from shared memory; one outside the ring would send the bytes past its end.
    if (at >= l.ringSize) at = 0;
    for (uint8_t byte : item) {
        bus.write8(l.ring + at, byte);
        if (++at == l.ringSize) {
            at = 0;
            ++wrap;
        }
    }
    bus.write16(l.writeIndex, static_cast<uint16_t>(at));
    bus.write8(l.wrap, wrap);
    bus.write8(l.sequence, static_cast<uint8_t>(sequence + 2));
}

}  // namespace cardsim
