// The J1708 transmitters and receivers the J1708-family processes share. One transmitter and one
// receiver exist per link and message priority; every process of that link and priority listens
// on them, so each started listener hears every completion and every received message and
// looks only at its own requests. A listener record is started or stopped per process; a
// receiver's mailbox is on while any of its listeners is started.
//
// Messages are MID first: a transmitter puts the MID into the mailbox's frame address (priority,
// MID) and sends the rest; a receiver puts the frame address's MID back in front.
//
// Everything runs inside the service pass or a set call under channel 2.
#pragma once

#include <cstdint>
#include <vector>

#include "datalink/wnx_link.h"
#include "kernel/timer.h"

namespace datalink {

class GenericProcess;

using J1708SendHandler = void (*)(GenericProcess* process, int32_t status);
using J1708ReceiveHandler = void (*)(GenericProcess* process, const uint8_t* data, uint16_t length,
                                     int32_t status);

inline constexpr uint16_t kJ1708Messages = 8;
inline constexpr uint16_t kJ1708LargestMessage = 1023;
// A message must leave the transmit mailbox within this long.
inline constexpr uint32_t kJ1708SendMs = 1500;
inline constexpr uint8_t kJ1708DefaultPriority = 6;

class J1708Transceiver {
  public:
    J1708Transceiver() = default;
    virtual ~J1708Transceiver();
    J1708Transceiver(const J1708Transceiver&) = delete;
    J1708Transceiver& operator=(const J1708Transceiver&) = delete;

    // 1 when started.
    virtual int16_t start() { return 1; }
    virtual void stop() {}

    // 0 without memory. A send listener starts started, a receive listener stopped.
    int16_t addSendListener(J1708SendHandler handler, GenericProcess* process);
    int16_t addReceiveListener(J1708ReceiveHandler handler, GenericProcess* process);
    // 0 when starting the transceiver failed.
    int16_t startFor(GenericProcess* process);
    void stopFor(GenericProcess* process);
    void removeListener(GenericProcess* process);
    int16_t isStartedFor(const GenericProcess* process) const;
    int16_t isValid() const { return valid_; }

  protected:
    void reportSent(int32_t status);
    void reportReceived(const uint8_t* data, uint16_t length, int32_t status);

    int16_t valid_ = 0;

  private:
    struct Listener {
        GenericProcess* process;
        int16_t started;
        J1708SendHandler sent;
        J1708ReceiveHandler received;
        Listener* next;
    };
    Listener* find(const GenericProcess* process) const;
    int16_t add(Listener listener);

    Listener* listeners_ = nullptr;
    int32_t users_ = 0;
};

class J1708Transmitter : public J1708Transceiver {
  public:
    explicit J1708Transmitter(LAT_HANDLE link);
    ~J1708Transmitter() override;

    // Stops the timer and empties the mailbox.
    virtual void reset();
    // Free places; the mailbox's callbacks wait until resume while there are any.
    virtual uint16_t free();
    // The message is MID first; priority 0 takes the default. A failure is reported to the
    // listeners at once and returned.
    virtual wnxStatus send(const uint8_t* message, uint16_t length, uint8_t priority);
    virtual void resume();
    virtual void onMailbox(wnxStatus status);
    void setDefaultPriority(uint8_t priority) { defaultPriority_ = priority; }
    uint8_t getDefaultPriority() const { return defaultPriority_; }
    LAT_HANDLE link() const { return link_; }

  protected:
    // Into the mailbox without a report; restarts the send timer when taken.
    wnxStatus insert(const uint8_t* message, uint16_t length, uint8_t priority);
    uint16_t messagesLeft();

    LAT_HANDLE link_;
    wnxTmbHandle mailbox_ = 0;
    Timer* timer_ = nullptr;

  private:
    static int32_t onMailboxCallback(uint32_t mailbox, wnxStatus status, void* self);
    static void onTimer(void* self);

    uint8_t header_[2] = {};
    uint8_t defaultPriority_ = kJ1708DefaultPriority;
};

class J1708Receiver : public J1708Transceiver {
  public:
    J1708Receiver(LAT_HANDLE link, uint16_t messages, uint16_t largest, uint16_t smallest);
    ~J1708Receiver() override;

    int16_t start() override;
    void stop() override;
    virtual void onMailbox(wnxStatus status);
    // Non-zero while a transfer from the other node is under way.
    virtual int16_t isBusy() { return 0; }

  protected:
    // The next message into `buffer_`, MID first; false when none is waiting.
    bool take(uint16_t* length);
    wnxStatus setFilter(const uint8_t* mask, const uint8_t* value);

    LAT_HANDLE link_;
    wnxRmbHandle mailbox_ = 0;
    std::vector<uint8_t> buffer_;

  private:
    static int32_t onMailboxCallback(uint32_t mailbox, wnxStatus status, void* self);
};

}  // namespace datalink
