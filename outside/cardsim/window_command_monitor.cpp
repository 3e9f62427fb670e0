// The system-mode monitor behind the window (contract in cardsim/window_command_monitor.h).
#include "cardsim/window_command_monitor.h"

#include <utility>

namespace cardsim {
namespace {

// Plays the card's side of a command exchange through the shared memory window while the host has
// put the card in system mode. entered() looks for the request mark and starts a fresh session;
// poll() then keeps the state byte alive and, on a host signal, has serve() check the framed
// request, run it and pass the result to respond(). A successful call or reset command sets
// leaving_, which makes that same poll() clear the mark and end the session. Requests and answers
// share one frame: a 16-bit total length, the bytes, and their XOR.
constexpr uint8_t kSystemMark = 'S';
constexpr uint8_t kCommErrorAnswer = 3;
constexpr uint8_t kWriteBlock = 0x01, kCallSelected = 0x09, kReadMemory = 0x0F, kReset = 0x11,
                  kProgramFlash = 0x20;
// Limits the message bytes alone; with the three framing bytes the length field may reach 1027.
constexpr uint32_t kMaxMessage = 1024;
constexpr uint32_t kBoard0ReadyByte = 34;

}  // namespace

const SystemWindow* systemWindow(int32_t boardType) {
    static const SystemWindow windows[] = {
        {.flagByte = 0xFFE, .stateByte = 0xFF5},   {.flagByte = 0x7FF, .stateByte = 0x7F5},
        {.flagByte = 0xDFF, .stateByte = 0xDF5},   {.flagByte = 0, .stateByte = 0x3FF5},
        {.flagByte = 0, .stateByte = 0xFF5},       {.flagByte = 0, .stateByte = 0xFF5},
        {.flagByte = 0x3FFA, .stateByte = 0x3FF5},
    };
    if (boardType >= 0 && boardType <= 5) return &windows[boardType];
    // The table has no row for type 6, so type 7 takes index 6; other types have no window and
    // give null.
    return boardType == 7 ? &windows[6] : nullptr;
}

bool WindowCommandMonitor::entered(CardBus& bus) {
    if (!window_ || bus.read8(window_->flagByte) != kSystemMark) return false;
    toggle_ = 0;
    leaving_ = false;
    // Without this, a repeat request early in the new session would return an answer from the
    // previous one.
    lastAnswer_.clear();
    // The signal that came with the request is no command.
    bus.takeAttention();
    // Board 7 is entered through a reset, and its host signals only once the card shows
    // ready: that signal, too, comes without a request.
    entrySignalDue_ = bus.config().boardType == 7;
    // Board 0's firmware reports itself ready in window byte 34, in system mode as well.
    if (bus.config().boardType == 0) bus.write8(kBoard0ReadyByte, 1);
    return true;
}

bool WindowCommandMonitor::poll(CardBus& bus) {
    if (!window_) return false;
    // Frozen, the byte stays at kReadyLow and toggle_ is not flipped, so the host sees no change
    // from poll to poll.
    bus.write8(window_->stateByte, frozenState.load() ? kReadyLow : static_cast<uint8_t>(kReadyLow | (toggle_ ^= 1)));
    // The exchange runs only when a signal was taken, so the pending entry signal swallows exactly
    // one and the next one is served.
    if (bus.takeAttention() && !std::exchange(entrySignalDue_, false)) serve(bus);
    if (!leaving_) return true;
    bus.write8(window_->flagByte, 0);
    return false;
}

void WindowCommandMonitor::serve(CardBus& bus) {
    const uint32_t length = bus.read16(window_->request);
    // The lower bound is tested first because length is unsigned: 2 - 3 would wrap to a huge
    // value. A two-byte message has length 5.
    if (length < 3 || length - 3 > kMaxMessage) return respond(bus, {kCommErrorAnswer, 0});
    std::vector<uint8_t> message(length - 3);
    uint8_t check = 0;
    for (uint32_t i = 0; i < message.size(); ++i) check ^= message[i] = bus.read8(window_->request + 2 + i);
    if (check != bus.read8(window_->request + 2 + static_cast<uint32_t>(message.size())))
        return respond(bus, {kCommErrorAnswer, 0});
    // The repeat request. Before the session's first answer it falls through and is handled as an
    // ordinary message.
    if (message.size() == 2 && message[0] == 0x09 && message[1] == 0x00 && !lastAnswer_.empty())
        return respond(bus, lastAnswer_);

    const uint8_t command = message.size() > 1 ? message[1] : 0;
    // Block data lie in the data area: {0xFF, code, u32 address, u16 length, ...}.
    if ((command == kWriteBlock || command == kProgramFlash) && message.size() >= 8) {
        // Low byte first: 0x00, 0x01 means 256 bytes. The size test above guarantees that bytes 6
        // and 7 exist.
        const uint16_t blockLength = static_cast<uint16_t>(message[6] | (message[7] << 8));
        for (uint32_t i = 0; i < blockLength; ++i) message.push_back(bus.read8(window_->data + i));
    }
    std::vector<uint8_t> answer = commands_.answer(message);
    // The first four bytes stay in the response and the rest go to the data area: a 10-byte answer
    // puts 6 bytes there and leaves a response length of 7.
    if (command == kReadMemory && answer.size() > 4) {
        for (uint32_t i = 0; i + 4 < answer.size(); ++i) bus.write8(window_->data + i, answer[i + 4]);
        answer.resize(4);
    }
    // Only an answer starting with 0 ends system mode; a refused call or reset keeps the session
    // open.
    leaving_ = !answer.empty() && answer[0] == 0 && (command == kCallSelected || command == kReset);
    respond(bus, answer);
}

void WindowCommandMonitor::respond(CardBus& bus, const std::vector<uint8_t>& answer) {
    // On a repeat, answer is lastAnswer_ itself and the assignment changes nothing. The check byte
    // is computed anew, so a repeat can succeed after a deliberately inverted one.
    lastAnswer_ = answer;
    bus.write16(window_->response, static_cast<uint16_t>(answer.size() + 3));
    uint8_t check = 0;
    for (uint32_t i = 0; i < answer.size(); ++i) {
        bus.write8(window_->response + 2 + i, answer[i]);
        check ^= answer[i];
    }
    if (badChecksums.load() > 0) {
        badChecksums.fetch_sub(1);
        check = static_cast<uint8_t>(~check);
    }
    bus.write8(window_->response + 2 + static_cast<uint32_t>(answer.size()), check);
    // Written last, so that a host waiting for this mark finds length, bytes and check already in
    // place.
    bus.write8(window_->answerFlag, kSystemMark);
}

SystemModeMonitorFactory windowCommandMonitors(std::function<void(WindowCommandMonitor&)> made) {
    return [made](const CardConfig& config) -> std::unique_ptr<SystemModeMonitor> {
        auto monitor = std::make_unique<WindowCommandMonitor>(config.boardType);
        // The monitor belongs to the returned pointer, so a reference kept by the callback is
        // valid only as long as that owner keeps it.
        if (made) made(*monitor);
        return monitor;
    };
}

void writeHeartbeat(CardBus& bus, uint8_t& toggle) {
    constexpr uint8_t kRunningLow = 0xFE;
    // The caller owns toggle: starting from 0 the byte goes 0xFF, 0xFE, 0xFF. Without a window
    // neither changes.
    if (const SystemWindow* w = systemWindow(bus.config().boardType))
        bus.write8(w->stateByte, static_cast<uint8_t>(kRunningLow | (toggle ^= 1)));
}

}  // namespace cardsim
