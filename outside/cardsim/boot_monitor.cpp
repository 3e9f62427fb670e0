// The card's boot code (contract in programs.h).
#include "programs.h"

namespace cardsim {
namespace {

// Serves a command and response handshake through words in the card window. Construction clears
// the command and posts the ready response; each turn then takes at most one command, sums a
// record or accepts a start address, and posts a result.
constexpr uint16_t kCopy = 1, kStart = 3;
constexpr uint16_t kDone = 1, kBadRecord = 2, kOddStart = 4;

}  // namespace

BootMonitor::BootMonitor(CardBus& bus) {
    const CardLayout& layout = bus.layout();
    bus.write16(layout.commandWord, 0);
    bus.write16(layout.responseWord, kDone);
}

bool BootMonitor::turn(CardBus& bus) {
    const CardLayout& layout = bus.layout();
    const uint16_t command = bus.read16(layout.commandWord);
    // A nonzero response is one the host has not cleared yet, so a new command waits.
    if (command == 0 || bus.read16(layout.responseWord) != 0) return false;
    const uint32_t d = layout.descriptor;
    bus.write16(layout.commandWord, 0);
    if (command == kCopy) {
        const uint32_t source = bus.read32(d);
        const uint16_t length = bus.read16(d + 8);
        // The first test keeps the subtraction from wrapping. In a 0x1000-byte window, offset
        // 0xFF0 with length 0x20 ends at 0x1010 and is refused.
        if (source < layout.cardAddress || source - layout.cardAddress + length > bus.windowSize()) {
            bus.write16(layout.responseWord, kBadRecord);
            return false;
        }
        uint16_t sum = 0;
        for (uint32_t i = 0; i < length; ++i) sum = static_cast<uint16_t>(sum + bus.read8(source - layout.cardAddress + i));
        bus.write16(layout.checksumWord, sum);
        bus.write16(layout.responseWord, kDone);
        return false;
    }
    if (command == kStart) {
        start_ = bus.read32(d);
        bus.write16(layout.responseWord, start_ % 2 ? kOddStart : kDone);
        return start_ % 2 == 0;
    }
    bus.write16(layout.responseWord, kBadRecord);
    return false;
}

}  // namespace cardsim
