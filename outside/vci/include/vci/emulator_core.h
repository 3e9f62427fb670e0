// One interface link as the box runs it, without any I/O: bytes from the PC go in with the
// current time, frames for the PC come out when they are due. The TCP and pseudo-terminal
// servers (emulator.h) and the USB simulation feed it; tests drive it on made-up times.
//
// It answers the synchronisation telegram (unless a fault drops it), hands channel-0 commands
// to the firmware and frames its answers, notes channel-2 system-mode requests, and after a
// synchronisation sends trace items on channel 1 at the set rate. Faults: unanswered sync
// telegrams, a frame with a wrong complement, a frame cut in the middle followed by a close,
// a flood of one channel, late answers, answers held until after the next synchronisation.
// Not thread-safe: the owner serialises its calls.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "vci/firmware.h"
#include "vci/j1939_trace.h"
#include "vci/link_frames.h"

namespace vci {

struct Faults {
    uint32_t dropSyncAnswers = 0;     // this many sync telegrams stay unanswered
    int32_t badComplementFrame = -1;  // the frame with this number goes out with a wrong complement
    int32_t cutFrame = -1;            // the frame with this number is cut mid-telegram, then closed
    uint32_t answerDelayMs = 0;       // channel-0 answers go out this late
    uint32_t syncAnswerDelayMs = 0;   // sync answers go out this late
    // The answers to this many channel-0 telegrams are held back until the next sync answer
    // and go out right behind it: a box still busy with a telegram when the PC resynchronises.
    uint32_t answersAfterNextSync = 0;
};
// Frames are numbered from 0 per link (since the last connect), in the order they go out.

struct LinkOptions {
    Dialect dialect = Dialect::tcp;
    bool alternateSyncAnswer = false;  // answer F3 F2 F1 F0 33 66 (TCP box)
    uint32_t traceIntervalMs = 0;      // 0: no trace items
    Faults faults;
    J1939TraceOptions j1939 = {};      // J1939 telegrams answered and reported on channel 1
};

struct LinkStats {
    uint32_t syncTelegrams = 0;  // received
    uint32_t syncAnswers = 0;    // sent
    uint32_t framesSent = 0;
    uint32_t traceItems = 0;  // sent
    uint32_t badHeaders = 0;  // headers from the PC with a wrong complement
    uint32_t systemModeRequests = 0;
    std::array<uint32_t, kChannels> telegrams{};  // received per channel
};

// What goes to the PC now; `close` ends the link after the bytes.
struct LinkOutput {
    std::vector<uint8_t> bytes;
    bool close = false;
};

class EmulatorCore {
  public:
    EmulatorCore(Firmware& firmware, LinkOptions options);

    LinkOptions& options() { return options_; }
    const LinkStats& stats() const { return stats_; }
    bool synchronised() const { return synchronised_; }
    // The telegrams received on a channel (the latest 256).
    const std::deque<std::vector<uint8_t>>& received(uint8_t channel) const;

    // A new link (accepted connection, carrier back): framing and frame numbers start over.
    void connect(uint64_t now);
    // The link went away: nothing more is sent on it.
    void disconnect();
    void onBytes(std::span<const uint8_t> bytes, uint64_t now);

    // A telegram the box sends by itself, and a flood of `bytes` bytes on a channel.
    void send(uint8_t channel, std::vector<uint8_t> telegram, uint64_t now);
    void flood(uint8_t channel, size_t bytes, uint64_t now);
    // The next frame that goes out is cut and the link closed.
    void cutNextFrame() { options_.faults.cutFrame = int32_t(framesOnLink_); }

    // Everything due at `now`, in order.
    std::vector<LinkOutput> takeDue(uint64_t now);
    // When something falls due next (none: nothing planned).
    std::optional<uint64_t> nextDue() const;

  private:
    struct Planned {
        bool raw = false;  // sync answer bytes, else a telegram to frame
        uint8_t channel = 0;
        std::vector<uint8_t> bytes;
    };
    void plan(uint64_t due, Planned p);
    void onItem(const FrameReader::Item& item, uint64_t now);
    std::vector<uint8_t> traceItem();

    Firmware& firmware_;
    LinkOptions options_;
    LinkStats stats_;
    FrameReader reader_;
    bool connected_ = false;
    bool synchronised_ = false;
    uint8_t sequence_ = 0;
    uint32_t framesOnLink_ = 0;
    uint32_t traceSequence_ = 0;
    uint64_t nextTrace_ = 0;
    std::multimap<uint64_t, Planned> planned_;
    std::vector<std::vector<uint8_t>> heldAnswers_;  // go out behind the next sync answer
    std::array<std::deque<std::vector<uint8_t>>, kChannels> received_;
    J1939Trace j1939_;
};

}  // namespace vci
