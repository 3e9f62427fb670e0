// The channel thread: the request/answer handshake of one context's channel over the card's
// memory. Commands: 1 reset the channel, 2 exchange the frame buffer for the answer frame,
// 3 stop. Other command values are ignored (no done event).
//
// Lock order: the card's named mutex is taken only between "card idle" and "card signalled";
// the channel's own lock only around the status bytes and the trace points.
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "base/clock.h"
#include "card/card_channel.h"
#include "driver/board_types.h"
#include "mirrow/mirrow.h"
#include "win/sync.h"

namespace kavolib::card {
namespace {

constexpr uint8_t kFailed = 0x81, kFailedReset = 0x82;
constexpr uint8_t kFlags = 0x40, kFlagsMirrow = 0x41;
constexpr uint16_t kH2cReset = 2, kH2cTelegram = 0x81, kC2hReceipt = 0x8000;
constexpr int32_t kTimeout = 3, kOutsideWindow = 19;
constexpr uint32_t kBoardPci = 7;
using driver::kBoardWp7;

struct Handshake {
    Channel& ch;
    DpramAccess access;

    uint8_t read8(const uint8_t* at) const { return static_cast<uint8_t>(access.read(at, 1)); }
    uint16_t read16(const uint8_t* at) const { return static_cast<uint16_t>(access.read(at, 2)); }
    // In string-move mode every step ends with one more read of the scratch byte.
    void settle() const {
        if (access.scratch) (void)load8(access.scratch);
    }

    void point(int32_t step, char marker) {
        TracePoint p{step, marker, read8(ch.request), read8(ch.ack), read16(ch.h2cControl), read16(ch.c2hControl)};
        std::lock_guard guard(ch.lock);
        ch.points.push_back(p);
    }
    void pointSent(int32_t step, uint16_t h2c, uint16_t c2h) {
        TracePoint p{step, 'S', ch.number, read8(ch.ack), h2c, c2h};
        std::lock_guard guard(ch.lock);
        ch.points.push_back(p);
    }

    void clearStaleAck() {
        if (read8(ch.ack) == ch.number) store8(ch.ack, 0);
    }

    // The card idle (request byte 0) and the card's mutex taken, both within the time-out.
    int32_t idleAndLock() {
        const uint32_t start = base::tickCount();
        for (;;) {
            if (access.scratch) {
                void* window = nullptr;
                uint32_t size = 0;
                if (VCardGetPhysMem(ch.card, &window) != 0 || VCardGetMemSize(ch.card, &size) != 0) return kOutsideWindow;
                if (ch.requestOffset >= size || ch.scratchOffset >= size) return kOutsideWindow;
            }
            const int32_t r = waitForValue(access, ch.request, 1, 0, ch.timeoutMs);
            if (r != 0) return r;
            // The clock before the mutex: a mutex let go in time is taken however late
            // this thread gets to try.
            const bool late = base::tickCount() - start >= static_cast<uint32_t>(ch.timeoutMs);
            const uint32_t taken = win::waitForSingleObject(ch.cardMutex, 0);
            if (taken == win::WAIT_OBJECT_0 || taken == win::WAIT_ABANDONED_0) return 0;
            if (late) return kTimeout;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    void unlock() { win::releaseMutex(ch.cardMutex); }

    // Card idle and locked, signalled (trace point `step` with the control words just set),
    // unlocked, answered: nothing, or the status of the step that failed (`state` 0x81 or
    // 0x82 for the time-outs, class 15 for the lock, 7 for the answer).
    std::optional<StateBytes> handshake(int32_t step, uint16_t h2c, uint16_t c2h, uint8_t state) {
        if (int32_t r = idleAndLock(); r != 0) return r == kTimeout ? StateBytes{state, 15, 0, kFlags} : mirrowError(r);
        signal();
        pointSent(step, h2c, c2h);
        unlock();
        if (int32_t r = answer(); r != 0) return r == kTimeout ? StateBytes{state, 7, 0, kFlags} : mirrowError(r);
        return std::nullopt;
    }

    void signal() {
        store8(ch.request, ch.number);
        if (ch.boardType == kBoardWp7) {
            uint32_t one = 1;
            VCardWritePort(ch.card, ch.ioBase + 3, 1, &one);
        } else if (ch.boardType == kBoardPci) {
            uint32_t value = 0;
            VCardReadPort(ch.card, ch.ioBase, 4, &value);
            value ^= 0x04;
            VCardWritePort(ch.card, ch.ioBase, 4, &value);
        } else if (ch.interrupt) {
            store8(ch.interrupt, 0xFF);
        }
        settle();
    }
    int32_t answer() {
        const int32_t r = waitForValue(access, ch.ack, 1, ch.number, ch.timeoutMs);
        settle();
        return r;
    }

    static StateBytes byAnswerCode(uint16_t h2c) {
        switch ((h2c >> 8) & 0x7F) {
            case 0: return {1, 0, 0, 0};
            case 1: return {kFailed, 31, 1, kFlags};
            case 2: return {kFailed, 0x80, 2, kFlags};
            case 3: return {kFailed, 16, 3, kFlags};
            case 4: return {kFailed, 0x80, 4, kFlags};
            default: return {kFailed, 0x80, 5, kFlags};
        }
    }
    static StateBytes mirrowError(int32_t r) { return {kFailed, 0x80, static_cast<uint8_t>(r), kFlagsMirrow}; }

    StateBytes reset() {
        point(1, '-');
        store16(ch.c2hControl, 0);
        store16(ch.h2cControl, kH2cReset);
        clearStaleAck();
        if (auto failed = handshake(2, kH2cReset, 0, kFailed)) return *failed;
        point(3, 'R');
        const uint16_t h2c = read16(ch.h2cControl);
        store16(ch.h2cControl, 0);
        store8(ch.ack, 0);
        point(4, '-');
        return byAnswerCode(h2c);
    }

    StateBytes exchange() {
        point(1, '-');
        store16(ch.c2hControl, 0);
        if (read8(ch.ack) == ch.number) {
            store8(ch.ack, 0);
            return {kFailedReset, 16, 6, kFlags};
        }
        store16(ch.h2cControl, kH2cTelegram);
        copyToCard(ch.h2cBuffer, ch.frame.data(), std::min<size_t>(ch.frame.length(), ch.h2cSize));
        ch.frame.clear();
        if (auto failed = handshake(2, kH2cTelegram, 0, kFailedReset)) return *failed;
        point(3, 'R');
        const uint16_t h2c = read16(ch.h2cControl);
        store16(ch.h2cControl, 0);
        store8(ch.ack, 0);
        if (StateBytes code = byAnswerCode(h2c); code[0] != 1) return code;
        if (int32_t r = answer(); r != 0) return r == kTimeout ? StateBytes{kFailedReset, 2, 0, 0} : mirrowError(r);
        point(4, 'R');
        if ((read16(ch.c2hControl) & 0x7F) == 1) {
            // The length word plus itself, at most a frame buffer, never past the window.
            size_t length = std::min<size_t>(load16(ch.c2hBuffer) + 2u, FrameBuffer::kSize);
            length = std::min<size_t>(length, static_cast<size_t>(ch.windowEnd - ch.c2hBuffer));
            copyFromCard(ch.frame.data(), ch.c2hBuffer, length);
            ch.frame.setReceived(static_cast<uint16_t>(length));
        }
        store16(ch.c2hControl, kC2hReceipt);
        store8(ch.ack, 0);
        if (auto failed = handshake(5, 0, kC2hReceipt, kFailedReset)) return *failed;
        store8(ch.ack, 0);
        point(6, '-');
        return {5, 0, 0, 0};
    }

    // After a failure that leaves 0x82: the channel is reset in the same round, so the next
    // command starts from a clean handshake. The state becomes 0x81, class and code kept.
    void channelReset(StateBytes& status) {
        store16(ch.c2hControl, 0);
        clearStaleAck();
        store16(ch.h2cControl, kH2cReset);
        status[0] = kFailed;
        if (idleAndLock() != 0) return;
        signal();
        unlock();
        pointSent(7, kH2cReset, 0);
        const int32_t r = answer();
        if (r != 0 && r != kTimeout) return;
        point(8, 'R');
        store16(ch.h2cControl, 0);
        store8(ch.ack, 0);
        point(9, '-');
    }

    void stop() {
        if (!ch.detached.load()) {
            store16(ch.h2cControl, 0);
            store16(ch.c2hControl, 0);
            clearStaleAck();
        }
        ch.cardMutex = 0;
        ch.set({1, 0, 0, 0});
    }
};

}  // namespace

uint32_t channelLoop(Channel& ch) {
    Handshake h{ch, ch.access()};
    for (;;) {
        win::waitForSingleObject(ch.requestEvent, win::INFINITE);
        const uint8_t command = ch.command.load();
        if (command == kCommandStop) break;
        if (command == kCommandReset) {
            ch.set(h.reset());
        } else if (command == kCommandExchange) {
            StateBytes status = h.exchange();
            if (status[0] == kFailedReset) h.channelReset(status);
            ch.set(status);
        } else {
            continue;
        }
        win::setEvent(ch.doneEvent);
    }
    h.stop();
    win::setEvent(ch.exitEvent);
    return 0;
}

}  // namespace kavolib::card
