// The J1587 transport between the library's MID and the ECU's MID: connection management in
// parameter 197 (request to send, clear to send, end of message, abort) and data packets of 15
// bytes in parameter 198. The transmitter sends one transfer at a time, in the windows the
// ECU's clear-to-send messages grant; the receiver takes one transfer at a time from the ECU,
// granting windows of at most 5 packets, and reports the whole message to its listeners.
//
// While either side carries a transfer the transmitter takes no new one (117). Identical
// messages that follow each other are repeats of the link and are dropped.
//
// Everything runs inside the service pass or a set call under channel 2.
#pragma once

#include <cstdint>
#include <vector>

#include "protocols/j1708_transceivers.h"

namespace datalink {

inline constexpr uint8_t kJ1587TransportCm = 197;
inline constexpr uint8_t kJ1587TransportData = 198;
inline constexpr uint16_t kJ1587PacketBytes = 15;
inline constexpr uint8_t kJ1587TransportPriority = 8;
// What 255 packets carry: the most a transfer may announce.
inline constexpr uint16_t kJ1587TransportLargest = 255 * kJ1587PacketBytes;
inline constexpr uint8_t kJ1587WindowPackets = 5;
// The waits for the ECU: longer on the adapter type that is slow to answer.
inline constexpr int32_t kSlowAdapterType = 11;
inline constexpr uint32_t kJ1587SlowWaitMs = 15000;
inline constexpr uint32_t kJ1587WaitMs = 1000;

// The last message taken, to drop the link's repeats.
class RepeatFilter {
  public:
    // True when the message equals the previous one; it becomes the previous one.
    bool repeated(const uint8_t* message, uint16_t length);
    void clear() { last_.clear(); }

  private:
    std::vector<uint8_t> last_;
};

class J1587TPReceiver : public J1708Receiver {
  public:
    J1587TPReceiver(LAT_HANDLE link, uint8_t ownMid, uint8_t remoteMid);
    ~J1587TPReceiver() override;

    int16_t isBusy() override { return state_ != kIdle ? 1 : 0; }
    void onMailbox(wnxStatus status) override;

  private:
    enum State : int32_t { kIdle = 0, kCtsSent = 1, kReceiving = 2, kEomSent = 3, kAbortSent = 4 };

    void onMessage(const uint8_t* message, uint16_t length);
    void onPacket(const uint8_t* message, uint16_t length);
    void onConnection(const uint8_t* message, uint16_t length);
    void sendCts(uint8_t from);
    void sendEom();
    void sendAbort(int32_t status);
    wnxStatus reply(const uint8_t* message, uint16_t length);
    void startWait();
    void onWaitOver();
    void end(int32_t status);
    static int32_t onReply(uint32_t mailbox, wnxStatus status, void* self);
    static void onTimer(void* self);

    uint8_t ownMid_;
    uint8_t remoteMid_;
    int32_t state_ = kIdle;
    int32_t status_ = 0;
    int32_t adapterType_ = 0;
    uint8_t packets_ = 0;
    uint8_t expected_ = 0;
    uint16_t size_ = 0;
    uint16_t received_ = 0;
    uint8_t windowStart_ = 0;
    uint8_t windowSize_ = 0;
    std::vector<uint8_t> data_;
    wnxTmbHandle replyMailbox_ = 0;
    Timer* timer_ = nullptr;
    RepeatFilter repeats_;
};

class J1587TPTransmitter : public J1708Transmitter {
  public:
    J1587TPTransmitter(LAT_HANDLE link, J1587TPReceiver* receiver, uint8_t ownMid, uint8_t destMid);
    ~J1587TPTransmitter() override;

    void reset() override;
    // 1 when neither this transmitter nor the receiver carries a transfer.
    uint16_t free() override;
    // 117 while a transfer is under way; else starts one and answers 0.
    wnxStatus send(const uint8_t* message, uint16_t length, uint8_t priority) override;
    void resume() override {}
    void onMailbox(wnxStatus status) override;

  private:
    enum State : int32_t {
        kIdle = 0,
        kWaitingForCts = 1,
        kSending = 2,
        kWaitingForEom = 3,
        kAbortSent = 4
    };

    void onConnection(const uint8_t* message, uint16_t length);
    wnxStatus sendPacket();
    wnxStatus sendOwn(const uint8_t* message, uint16_t length);
    // A failed message or an expired wait: an abort goes out and the transfer ends with 22
    // (a packet) or 97 (no answer).
    void fail();
    void end(int32_t status);
    uint32_t waitMs() const;
    static int32_t onCmMailbox(uint32_t mailbox, wnxStatus status, void* self);

    int32_t state_ = kIdle;
    uint8_t ownMid_;
    uint8_t destMid_;
    uint8_t packets_ = 0;
    uint8_t current_ = 0;
    uint16_t size_ = 0;
    uint8_t windowCount_ = 0;
    uint8_t windowNext_ = 0;
    int32_t status_ = 0;
    int32_t adapterType_ = 0;
    std::vector<uint8_t> data_;
    wnxRmbHandle cmMailbox_ = 0;
    J1587TPReceiver* receiver_;
    std::vector<uint8_t> incoming_;
    RepeatFilter repeats_;
};

}  // namespace datalink
