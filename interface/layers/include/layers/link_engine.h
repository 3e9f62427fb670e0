// The PC side of the channel link protocol as a state machine: it takes one event at a time
// (bytes received, a read fault, a sync step, the current time) and answers with what to do
// (the frame to send, the deadline to wait for, what arrived, the link error). It owns no
// socket or port, starts no thread and never sleeps; LinkConnection is the shell that reads
// and writes the bytes and waits. Not thread-safe: the shell serialises its calls.
//
// Receive side: a frame is read in two parts, the 6-byte header and then the telegram (plus
// the 2-byte trailer over TCP); wanted() says how many bytes complete the current part.
// Headers equal to a synchronisation answer mark the link synchronised; telegrams that arrive
// before that are dropped. A header whose complement byte does not match breaks the link.
//
// Synchronisation: startSync() asks for the sync telegram and a deadline; each wake-up (the
// answer arrived, or the deadline passed) is fed to onSyncWake(). At most three telegrams go
// out; the third time-out fails the synchronisation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "layers/link_protocol.h"

namespace layers::link {

// Why the byte stream could not deliver the next bytes.
enum class ReadFault : uint8_t {
    failed,       // the read itself failed
    closed,       // the peer closed the stream (TCP)
    carrierLost,  // no byte and the carrier is off (serial port)
};

// What a completed part of a frame turned out to be.
struct RxEvent {
    enum class Kind : uint8_t { none, syncAnswer, data, badHeader };
    Kind kind = Kind::none;
    std::array<uint8_t, kHeaderSize> header{};
    // syncAnswer: the link was not synchronised before this answer.
    bool firstAnswer = false;
    // data: channel (header byte 2 shifted right by one), and whether the link is synchronised
    // so the telegram is to be queued (else it is dropped).
    int32_t channel = 0;
    bool deliver = false;
    // data: the telegram without trailer; valid until the next call into the engine.
    std::span<const uint8_t> telegram;

    uint8_t sequence() const { return header[0]; }
};

// One step of a synchronisation.
struct SyncStep {
    enum class State : uint8_t { waiting, succeeded, failed };
    State state = State::waiting;
    bool send = false;      // write the synchronisation telegram now
    uint64_t deadline = 0;  // while waiting: wake up no later than this (clock ms)
    bool timedOut = false;  // this step follows a time-out of the previous telegram
    uint32_t tries = 0;     // the try count after this step
};

class LinkEngine {
  public:
    LinkEngine(Dialect dialect, uint32_t syncResponseTimeoutMs);

    Dialect dialect() const { return dialect_; }
    void setSyncResponseTimeout(uint32_t ms) { syncResponseTimeout_ = ms; }

    // ---- Outbound ----
    // The header of a telegram of `total` bytes on `channel`; takes the current sequence
    // number and advances it (0..160, then 0).
    std::array<uint8_t, kHeaderSize> nextHeader(int32_t channel, uint16_t total);
    uint8_t sequence() const { return sequence_; }

    // ---- Receive ----
    // A new receive loop: header part, not synchronised.
    void beginReceive();
    bool synchronised() const { return synchronised_; }
    // Bytes that complete the current part (0 once the link broke on a bad header).
    size_t wanted() const;
    bool inTelegram() const { return phase_ == Phase::telegram; }
    // Feeds up to wanted() bytes; answers the event of a completed part (Kind::none while the
    // part is still incomplete).
    RxEvent onBytes(std::span<const uint8_t> bytes);
    // The link error for a read fault in the current part.
    int32_t onReadFault(ReadFault fault) const;

    // ---- Synchronisation ----
    SyncStep startSync(uint64_t now);
    // The synchronisation telegram could not be sent: the synchronisation fails at once.
    SyncStep onSyncSendFailed();
    // Woken up at `now`: by the answer, or because the deadline passed (or spuriously).
    SyncStep onSyncWake(uint64_t now);
    // The wait itself failed (counts as three tries), or the receive loop ended.
    SyncStep onSyncWaitFailed();

  private:
    enum class Phase : uint8_t { header, telegram, broken };
    SyncStep waitStep(bool send) const;

    Dialect dialect_;
    uint32_t syncResponseTimeout_;
    uint8_t sequence_ = 0;

    Phase phase_ = Phase::header;
    bool synchronised_ = false;
    std::array<uint8_t, kHeaderSize> header_{};
    size_t headerFill_ = 0;
    std::vector<uint8_t> telegram_;
    size_t telegramWanted_ = 0;
    uint16_t telegramLength_ = 0;

    uint32_t tries_ = 0;
    uint64_t deadline_ = 0;
};

}  // namespace layers::link
