// What runs on a simulated card's processor, and the plug-in point for the system-mode
// monitor.
//
// A card runs one program at a time: the boot monitor after it is released from a halt, the
// telegram firmware (channels of the administration list answering interface telegrams), or
// a plugged-in system-mode monitor. The processor calls the running program's turn over and
// over (about every 100 µs) from a thread of whichever process holds the card's processor;
// a program keeps no pointer into the window beyond a turn.
//
// The system-mode monitor: the window command monitor unless setSystemModeMonitor(factory)
// plugs in another (or an empty factory removes it), before the card is opened. The factory
// makes one monitor per card; the card then asks the monitor on every turn of the telegram
// firmware whether the host asked for system mode (`entered`), and after a boot monitor's
// start command as well. While the monitor holds the
// card, `poll` runs its turns; returning false hands the card back to the telegram firmware,
// which lays out its administration list again (as after a reset).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "cardsim/card_config.h"
#include "cardsim/card_layout.h"
#include "cardsim/card_memory.h"

namespace cardsim {

// The card's side of its window, ports and interrupt line.
class CardBus {
  public:
    virtual ~CardBus() = default;
    virtual uint8_t* window() = 0;
    virtual uint32_t windowSize() const = 0;
    virtual const CardConfig& config() const = 0;
    virtual const CardLayout& layout() const = 0;
    // The host's I/O register block (16 bytes from the port base).
    virtual uint8_t port(uint32_t index) const = 0;
    virtual void setPort(uint32_t index, uint8_t value) = 0;
    // True once per attention the host raised (attention byte 0xFF, or the boards' port
    // signals); the attention byte is cleared.
    virtual bool takeAttention() = 0;
    // Signals the interrupt event of every process that has the card open.
    virtual void raiseInterrupt() = 0;

    uint8_t read8(uint32_t offset) { return offset < windowSize() ? load8(window() + offset) : 0; }
    uint16_t read16(uint32_t offset) { return offset + 1 < windowSize() ? load16(window() + offset) : 0; }
    uint32_t read32(uint32_t offset) { return offset + 3 < windowSize() ? load32(window() + offset) : 0; }
    void write8(uint32_t offset, uint8_t v) {
        if (offset < windowSize()) store8(window() + offset, v);
    }
    void write16(uint32_t offset, uint16_t v) {
        if (offset + 1 < windowSize()) store16(window() + offset, v);
    }
    void write32(uint32_t offset, uint32_t v) {
        if (offset + 3 < windowSize()) store32(window() + offset, v);
    }
};

class SystemModeMonitor {
  public:
    virtual ~SystemModeMonitor() = default;
    // Asked on every turn of the telegram firmware and after a boot start command: true
    // takes the card over.
    virtual bool entered(CardBus& bus) = 0;
    // One turn in system mode; false gives the card back to the telegram firmware.
    virtual bool poll(CardBus& bus) = 0;
};

using SystemModeMonitorFactory = std::function<std::unique_ptr<SystemModeMonitor>(const CardConfig&)>;

// Process-wide; an empty factory removes the monitor. Cards opened afterwards use it.
void setSystemModeMonitor(SystemModeMonitorFactory factory);
SystemModeMonitorFactory systemModeMonitor();

}  // namespace cardsim
