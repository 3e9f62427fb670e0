// The system-mode transport of a PC card (contract in sysmode_card.h).
#include "firmware/sysmode_card.h"

#include <algorithm>
#include <thread>

#include "base/clock.h"
#include "card/dpram_access.h"
#include "firmware/load_log.h"
#include "mirrow/mirrow.h"

namespace kavolib::firmware {
namespace {

// Talks to the card through its memory window: requests at 0x100, responses at 0x200, bulk data
// from 0x300, and single bytes as flags between both sides. layOut has to succeed first, because
// the other methods rely on the window, offsets and board number it stores. One of the enter
// methods then brings the card into system mode, after which exchange pairs sendFrame with
// receiveFrame and repeats on failure. signal hides how each board is told that something is
// waiting.
constexpr uint32_t kRequest = 0x100, kResponse = 0x200, kAnswerFlag = 0x2FF, kData = 0x300;
constexpr uint8_t kSystemMark = 'S';
constexpr uint8_t kAttention = 0xFF;
constexpr uint32_t kPollMs = 10;
constexpr uint32_t kAttempts = 3;
constexpr uint32_t kLongestMessage = 1024;
// The repeat request asks the card to send its last answer again.
const uint8_t kRepeatRequest[] = {0x09, 0x00};

// Covers the message bytes only, not the length field. An empty message gives 0; the repeat
// request 09 00 gives 0x09.
uint8_t xorOf(const uint8_t* bytes, std::size_t n) {
    uint8_t x = 0;
    for (std::size_t i = 0; i < n; ++i) x ^= bytes[i];
    return x;
}

}  // namespace

bool CardSysModeTransport::layOut(uint16_t boardType, const CardWindow& card) {
    // Indexed by board type. The all-zero row keeps type 7 at its index; type 6 itself is refused
    // below.
    static const Layout layouts[] = {
        {0xFFE, 0xFFE, 0xFF5},   {0x7FF, 0x7FF, 0x7F5}, {0xE01, 0xDFF, 0xDF5}, {0, 0, 0x3FF5},
        {0x1000, 0, 0xFF5},      {0x1000, 0, 0xFF5},    {0, 0, 0},             {0x1000, 0x3FFA, 0x3FF5},
    };
    // Set before the checks, so that after a refusal no board-specific branch matches an earlier
    // board.
    board_ = 0xFFFF;
    if (boardType > 7 || boardType == 6 || !card.window) return false;
    const Layout& l = layouts[boardType];
    // Every place the link touches must lie inside the window the card has.
    const uint32_t highest = std::max({l.attention, l.flag, l.state, kAnswerFlag});
    // An offset equal to the size is already outside: type 1 reaches 0x7FF and so needs a window
    // of at least 0x800 bytes.
    if (highest >= card.size) return false;
    board_ = boardType;
    card_ = card;
    layout_ = l;
    oldProtocol_ = false;
    return true;
}

// Outside the window this reads 0, which differs from the system mark, so an unreachable flag
// looks unset.
uint8_t CardSysModeTransport::read8(uint32_t offset) const {
    return offset < card_.size ? card::load8(card_.window + offset) : 0;
}

// A write outside the window is dropped without notice.
void CardSysModeTransport::write8(uint32_t offset, uint8_t value) {
    if (offset < card_.size) card::store8(card_.window + offset, value);
}

uint32_t CardSysModeTransport::stateTimeout() const {
    return board_ == 1 || board_ == 2 || board_ == 7 ? 1500 : 2500;
}

// Only the port accesses of boards 3 and 7 can fail; a write to the attention byte is not checked.
bool CardSysModeTransport::signal(bool entering) {
    if (board_ == 3) {
        const uint32_t one = 1;
        return VCardWritePort(card_.card, card_.ioPortBase + 3u, 1, &one) == MIRROW_OK;
    }
    if (board_ == 7) {
        uint32_t reg = 0;
        if (VCardReadPort(card_.card, card_.ioPortBase, 4, &reg) != MIRROW_OK) return false;
        // Inverts one bit and keeps the rest of the register: 0x10 becomes 0x14, and the next
        // signal makes it 0x10 again. That is why the register is read first.
        reg ^= 0x04;
        return VCardWritePort(card_.card, card_.ioPortBase, 4, &reg) == MIRROW_OK;
    }
    // Entering system mode, boards 0 and 1 see the flag byte itself.
    if (entering && (board_ == 0 || board_ == 1)) return true;
    write8(layout_.attention, kAttention);
    return true;
}

bool CardSysModeTransport::sendFrame(const uint8_t* message, std::size_t n, bool entering) {
    // Two length bytes and one XOR byte are added, so a two-byte message has length 5 and fills
    // 0x100 to 0x104.
    const uint32_t length = static_cast<uint32_t>(n) + 3;
    // The request must end before the response area, which limits a message to 253 bytes.
    if (kRequest + length > kResponse) return false;
    card::store16(card_.window + kRequest, static_cast<uint16_t>(length));
    card::copyToCard(card_.window + kRequest + 2, message, n);
    write8(kRequest + 2 + static_cast<uint32_t>(n), xorOf(message, n));
    // Cleared after the frame is written but before the signal: a leftover mark would pass for the
    // new answer, and clearing later could erase a quick one.
    write8(kAnswerFlag, 0);
    return signal(entering);
}

// Polls for the system mark, then checks the length and XOR before handing out the message without
// its framing. On a checksum result from the XOR the answer is left empty.
CardSysModeTransport::Result CardSysModeTransport::receiveFrame(uint32_t timeoutMs,
                                                                std::vector<uint8_t>& answer) {
    const uint32_t start = base::tickCount();
    for (;;) {
        // The clock before the flag: an answer that came in time counts even when this
        // thread looks at it only after the time-out.
        const bool late = base::tickCount() - start >= timeoutMs;
        if (read8(kAnswerFlag) == kSystemMark) break;
        if (late) return Result::timeout;
        base::sleepMs(kPollMs);
    }
    write8(kAnswerFlag, 0);
    // The length counts the framing too, so 3 is an empty message and anything less cannot be a
    // frame.
    const uint32_t length = card::load16(card_.window + kResponse);
    // A length that cannot be a frame is as bad as a wrong XOR: ask again.
    if (length < 3 || length - 3 > kLongestMessage || kResponse + length > card_.size)
        return Result::checksum;
    const std::size_t n = length - 3;
    answer.resize(n);
    card::copyFromCard(answer.data(), card_.window + kResponse + 2, n);
    if (xorOf(answer.data(), n) != read8(kResponse + 2 + static_cast<uint32_t>(n))) {
        answer.clear();
        return Result::checksum;
    }
    return Result::answer;
}

// Waits for an answer at most three times, so a silent card costs about three times timeoutMs. The
// result is that of the last attempt, unless a send fails, which ends the exchange at once.
CardSysModeTransport::Result CardSysModeTransport::exchange(const std::vector<uint8_t>& message,
                                                            uint32_t timeoutMs,
                                                            std::vector<uint8_t>& answer) {
    answer.clear();
    if (!sendFrame(message.data(), message.size())) return Result::deviceError;
    Result r = Result::timeout;
    for (uint32_t attempt = 1; attempt <= kAttempts; ++attempt) {
        r = receiveFrame(timeoutMs, answer);
        if (r == Result::answer || attempt == kAttempts) break;
        // After a damaged answer only the answer is requested again; after a time-out the whole
        // message is resent. The choice follows the latest failure, so a checksum error followed
        // by a time-out resends the message.
        const bool sent = r == Result::checksum ? sendFrame(kRepeatRequest, sizeof kRepeatRequest)
                                                : sendFrame(message.data(), message.size());
        if (!sent) return Result::deviceError;
    }
    return r;
}

bool CardSysModeTransport::putData(const uint8_t* data, uint32_t length) {
    // The sum is taken in 64 bits because in 32 bits a length of 0xFFFFFFFF would wrap to 0x2FF
    // and pass the check.
    if (uint64_t(kData) + length > card_.size) return false;
    card::copyToCard(card_.window + kData, data, length);
    return true;
}

// The caller's buffer must hold `length` bytes; nothing is copied when the range does not fit.
bool CardSysModeTransport::getData(uint8_t* out, uint32_t length) const {
    if (uint64_t(kData) + length > card_.size) return false;
    card::copyFromCard(out, card_.window + kData, length);
    return true;
}

bool CardSysModeTransport::writeSystemFlag() {
    write8(layout_.flag, kSystemMark);
    // Board 1 is accepted without reading the flag back. On the others a mismatch gets one more
    // write after a short pause.
    if (board_ == 1 || read8(layout_.flag) == kSystemMark) return true;
    base::sleepMs(kPollMs);
    write8(layout_.flag, kSystemMark);
    if (read8(layout_.flag) == kSystemMark) return true;
    log_.fixed("Can't write to DPRAM\n");
    return false;
}

// Waits until the card shows the target state with its lowest bit alternating. A byte that merely
// holds the right value is not enough, so a stale state cannot pass.
SysModeStatus CardSysModeTransport::waitState(uint8_t target, uint32_t timeoutMs, bool entering) {
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps: from
    // 0xFFFFFFF0 to 0x10 is 32 ms.
    const uint32_t start = base::tickCount();
    // -1 equals no byte value, so the first reading counts as new and is not taken for a toggle.
    int32_t last = -1;
    uint32_t toggles = 0;
    bool reported = false;
    for (;;) {
        // The clock before the state byte, so that toggles the card showed in time count
        // even when this thread saw them only after the time-out.
        const uint32_t elapsed = base::tickCount() - start;
        const uint8_t v = read8(layout_.state);
        if ((v & 0xFE) != (target & 0xFE)) {
            toggles = 0;
        } else if (v != last) {
            // For target 0x10 the readings 0x10, 0x11, 0x10 count 1, 2, 3 and succeed. Repeated
            // equal readings change nothing, and any other state starts the count again at 0.
            toggles = last >= 0 && v == (last ^ 1) ? toggles + 1 : 1;
        }
        last = v;
        if (toggles > 2) return 0;
        // The WP7 clears its flag byte when it misses the request: ask again.
        if (entering && board_ == 3 && read8(layout_.flag) != kSystemMark) {
            if (!reported) {
                log_.format("debWP7 state is %s. T:%ld (sys=%x)\n", cardStateName(v).c_str(),
                            static_cast<long>(elapsed), read8(layout_.flag));
                reported = true;
            }
            write8(layout_.flag, kSystemMark);
            // The result is ignored: if the signal fails, the wait goes on and ends in the
            // time-out.
            signal(true);
        }
        // Tested at the end of the pass, so the state byte is looked at once even with a time-out
        // of 0.
        if (elapsed >= timeoutMs) return sysmode::kTimeout;
        // The state byte is polled without sleeping; yielding keeps the card's side running
        // on a busy machine.
        std::this_thread::yield();
    }
}

SysModeStatus CardSysModeTransport::enterNew() {
    write8(kAnswerFlag, 0);
    // The flag has to be in place before the signal, since it tells the card what the signal is
    // for.
    if (!writeSystemFlag() || !signal(true)) return sysmode::kDeviceError;
    return waitState(cardstate::kSystemModeReady, stateTimeout(), true);
}

// Here an answer frame, not the state byte, proves the entry. Its content is not examined, and
// flag and signal are repeated for each of up to three attempts.
SysModeStatus CardSysModeTransport::enterOld(uint32_t timeoutMs) {
    std::vector<uint8_t> answer;
    Result r = Result::timeout;
    for (uint32_t attempt = 0; attempt < kAttempts && r != Result::answer; ++attempt) {
        write8(kAnswerFlag, 0);
        if (!writeSystemFlag() || !signal(true)) return sysmode::kDeviceError;
        r = receiveFrame(timeoutMs, answer);
    }
    if (r != Result::answer) return r == Result::checksum ? sysmode::kLinkCommError : sysmode::kLinkTimeout;
    // Set only after a valid answer; layOut resets it.
    oldProtocol_ = true;
    return 0;
}

SysModeStatus CardSysModeTransport::enterByReset() {
    write8(kAnswerFlag, 0);
    if (VCardControlDevice(card_.card, MIRROW_CONTROL_HALT) != MIRROW_OK) return sysmode::kDeviceError;
    // Written between halt and reset, so that the mark is already there when the card starts
    // again.
    write8(layout_.flag, kSystemMark);
    if (VCardControlDevice(card_.card, MIRROW_CONTROL_RESET) != MIRROW_OK) return sysmode::kDeviceError;
    if (SysModeStatus s = waitState(cardstate::kSystemModeReady, stateTimeout(), true)) return s;
    // The signal follows only once the card has shown that it is ready, unlike enterNew, which
    // signals before waiting.
    return signal(true) ? 0 : sysmode::kDeviceError;
}

}  // namespace kavolib::firmware
