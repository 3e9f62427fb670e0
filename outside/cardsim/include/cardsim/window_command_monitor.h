// The card's system-mode monitor behind its memory window: the interface's command monitor
// (vci::CommandMonitor) served through the window frames a host uses on a PC card.
//
// Window (offsets from the window base, as the host lays them out for board types 0 to 5
// and 7): request frame at 0x100, response frame at 0x200, answer flag at 0x2FF ('S' when an
// answer is ready), block data at 0x300, the system-mode flag byte and the card state byte by
// board type. A frame is {u16 LE length L = n + 3, n message bytes, XOR of the n bytes}.
//
// The card enters system mode when the host wrote 'S' into the flag byte. While it holds the
// card the state byte toggles between 0x1E and 0x1F (system mode ready); on each attention the
// request frame is read and answered (board 7's first attention after entering is the host's
// entry signal, which carries no request): block data of write block (0x01) and program flash
// (0x20) come from the data area, the data of read memory (0x0F) go there; the repeat request
// {0x09, 0x00} sends the last answer again; a frame whose XOR does not match is answered
// with type 3. After call selected applications (0x09) and after a reset (0x11) the card
// clears the flag byte and goes back to its telegram firmware, whose heartbeat toggles the
// state byte 0xFE/0xFF (applications running).
//
// Faults a test can set while the card runs: answers sent with a wrong XOR, and a state byte
// that stands at 0x1E instead of toggling.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "cardsim/card_program.h"
#include "vci/command_monitor.h"

namespace cardsim {

// The host's window layout of the system mode for a board type; nullptr for 6 and others.
struct SystemWindow {
    uint32_t request = 0x100, response = 0x200, answerFlag = 0x2FF, data = 0x300;
    uint32_t flagByte;
    uint32_t stateByte;
};
const SystemWindow* systemWindow(int32_t boardType);

class WindowCommandMonitor final : public SystemModeMonitor {
  public:
    static constexpr uint8_t kReadyLow = 0x1E;

    explicit WindowCommandMonitor(int32_t boardType) : window_(systemWindow(boardType)) {}

    bool entered(CardBus& bus) override;
    bool poll(CardBus& bus) override;

    // The monitor behind the window (memory, application list, faults).
    vci::CommandMonitor& commands() { return commands_; }

    // The next `n` answers go out with a wrong XOR.
    std::atomic<uint32_t> badChecksums{0};
    // The state byte stands still at 0x1E.
    std::atomic<bool> frozenState{false};

  private:
    void serve(CardBus& bus);
    void respond(CardBus& bus, const std::vector<uint8_t>& answer);

    const SystemWindow* window_;
    vci::CommandMonitor commands_;
    std::vector<uint8_t> lastAnswer_;
    uint8_t toggle_ = 0;
    bool leaving_ = false;  // the applications start: the card goes back to its firmware
    bool entrySignalDue_ = false;  // the next attention is the host's entry signal
};

// A factory for setSystemModeMonitor: one monitor per card, by its board type. `made` (may
// be null) is told each monitor the factory makes.
SystemModeMonitorFactory windowCommandMonitors(std::function<void(WindowCommandMonitor&)> made = {});

// The telegram firmware's heartbeat in the state byte (0xFE/0xFF) of a board type.
void writeHeartbeat(CardBus& bus, uint8_t& toggle);

}  // namespace cardsim
