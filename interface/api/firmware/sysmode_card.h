// The system-mode transport of a PC card (board types 0 to 5 and 7): frames in the card's
// memory window, the answer flag, the card's attention, the card state byte and the ways of
// entering system mode. The system-mode link (sysmode_link.h) builds the messages and maps
// the answers; this class only moves them.
//
// Window layout (offsets from the window base): request frame 0x100, response frame 0x200,
// answer flag 0x2FF ('S' once an answer is ready), block data 0x300; the attention byte, the
// system-mode flag byte and the card state byte by board type (board type 3 has neither
// attention byte nor flag byte of its own and is signalled through its I/O ports, as is 7).
// A frame is {u16 LE length L = n + 3, n message bytes, XOR of the n bytes}.
//
// The card state byte is the firmware's: the host only reads it. A state is reached once the
// byte has toggled twice between the state and its partner (T and T XOR 1), which tells a
// running firmware from a byte left standing. Used by the loader's thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "firmware/sysmode_status.h"

namespace kavolib::firmware {

class LoadLog;

// The card states a host waits for (each with its partner, the value XOR 1).
namespace cardstate {
inline constexpr uint8_t kSystemModeReady = 0x1E;
inline constexpr uint8_t kFlashProgrammer = 0x3E;
inline constexpr uint8_t kApplicationRunning = 0xFE;
}  // namespace cardstate

// The card as the loader hands it to the link.
struct CardWindow {
    uint32_t card = 0;         // card driver handle
    uint8_t* window = nullptr;  // mapped memory window
    uint32_t size = 0;          // window size in bytes
    uint16_t ioPortBase = 0;    // I/O port base (board types 3 and 7)
};

class CardSysModeTransport {
  public:
    explicit CardSysModeTransport(LoadLog& log) : log_(log) {}

    // Lays out the window of a board type; false for board type 6, others and a window too
    // small for the layout.
    bool layOut(uint16_t boardType, const CardWindow& card);

    enum class Result { answer, checksum, timeout, deviceError };

    // Sends `message` and receives the answer into `answer`, with up to three attempts: a
    // frame whose XOR does not match asks for a repeat (0x09 0x00), a time-out sends the
    // message again.
    Result exchange(const std::vector<uint8_t>& message, uint32_t timeoutMs,
                    std::vector<uint8_t>& answer);

    // Block data in the data area; false when they do not fit the window.
    bool putData(const uint8_t* data, uint32_t length);
    bool getData(uint8_t* out, uint32_t length) const;

    // The new protocol of board types 0 to 5: 'S' into the flag byte, signal, wait for the
    // system-mode ready state.
    SysModeStatus enterNew();
    // The old protocol (board types 0, 3, 4): 'S' and a signal answered by a frame, up to
    // three attempts; success keeps the link in the old protocol.
    SysModeStatus enterOld(uint32_t timeoutMs);
    // Board type 7: halt, 'S', reset, wait for system-mode ready, signal.
    SysModeStatus enterByReset();

    // Waits for the card state T (and T XOR 1) for `timeoutMs`: 0 or TIMEOUT.
    SysModeStatus waitState(uint8_t target, uint32_t timeoutMs, bool entering);

    bool oldProtocol() const { return oldProtocol_; }
    // How long a state wait lasts on this board.
    uint32_t stateTimeout() const;

  private:
    struct Layout {
        uint32_t attention;  // 0: the board is signalled through its ports
        uint32_t flag;       // 0 on boards 3, 4, 5 means window byte 0
        uint32_t state;
    };

    uint8_t read8(uint32_t offset) const;
    void write8(uint32_t offset, uint8_t value);
    // 'S' into the system-mode flag byte, read back (not on board type 1), once more after
    // 10 ms; false (with "Can't write to DPRAM") when it does not hold.
    bool writeSystemFlag();
    // Raises the card's attention: for a command, or the signal while entering system mode.
    bool signal(bool entering);
    bool sendFrame(const uint8_t* message, std::size_t n, bool entering = false);
    // Polls the answer flag every 10 ms until `timeoutMs`; reads and checks the frame.
    Result receiveFrame(uint32_t timeoutMs, std::vector<uint8_t>& answer);

    LoadLog& log_;
    uint16_t board_ = 0xFFFF;
    CardWindow card_;
    Layout layout_{};
    bool oldProtocol_ = false;
};

}  // namespace kavolib::firmware
