// One simulated interface card as a process sees it while it has the card open.
//
// The card's state is shared by every process of the install root: its memory window and a
// control block (run state, interrupt count, resume flag, I/O registers) live in the named
// file mapping "MirrowCard <name>". The card's processor runs in whichever process holds the
// named mutex "MirrowCard <name> cpu": each process with the card open runs a small thread
// that takes the processor when it is free (the first opener, or the next one after that
// process closed the card or died) and otherwise only relays the card's interrupts to its
// own interrupt event. A process that takes the processor over starts the current program
// afresh; the window keeps its contents.
//
// Halt and run: control(halt) stops the processor; control(run) releases it and, after a
// halt, starts the boot monitor (the host has just written boot code into the window);
// without a halt it restarts the telegram firmware. Either has taken effect when control
// returns, as on the real card: the processor has stopped, or has started its program.
// Boards 0, 4 and 5 are halted and released through window bytes (0: 0xAA to 0xFFC halts,
// 0xAA to 0xFFA releases; 4, 5: 0xFF to 0x2000 and 0x3000 halts, 0xFF to 0x2800 releases).
//
// Thread-safe: the calls take the card's own lock; the processor thread works on the shared
// memory only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cardsim/card_config.h"

namespace cardsim {

class SimulatedCard {
  public:
    // Opens (and on first use creates) the shared card; nullptr when the mapping cannot be
    // made or the board type has no layout.
    static std::unique_ptr<SimulatedCard> open(const CardConfig& config);
    ~SimulatedCard();

    const CardConfig& config() const;
    uint8_t* window();
    uint32_t windowSize() const;

    // width 1 or 4; port relative to the port base. False outside the 16-byte register block.
    // The ISA board (board type 3) reads its identification 0x58 0x04 0x55 0xAA at registers
    // 0 to 3, whatever was written there.
    bool readPort(uint32_t port, uint32_t width, uint32_t* value);
    bool writePort(uint32_t port, uint32_t width, uint32_t value);
    // 0 reset / run, 1 halt, 3 enable interrupt. False for another code.
    bool control(uint32_t code);
    bool halted() const;
    // Rounds the card's processor has run so far, in whichever process it runs (about one
    // every 100 µs while any process has the card open, halted or not).
    uint32_t rounds() const;

    // The event (a win::Handle of this process) signalled on every card interrupt; 0 none.
    void setInterruptEvent(uint32_t event);
    void setResumeEvent(uint32_t event);
    // Whether a suspend cost the card its state; clear resets the indication.
    bool testResume(bool clear);
    // As a suspend and resume of the machine: the card loses its state (window zeroed,
    // telegram firmware restarted), the resume indication is set and the resume events fire.
    void simulateSuspend();

    struct Impl;

  private:
    explicit SimulatedCard(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace cardsim
