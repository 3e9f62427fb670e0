// The USB process: the protocol requests of the devices on one USB link and local address, sent
// through one transmit mailbox (each message behind a 2-byte prefix, at most 1024 bytes) and
// answered through one receive mailbox on the link's channel. Like the J1939 process with one
// send queue: requests from `confirmed` up to `next` are on the way, those before wait for
// answers (at most maxPending, default 1), listen-only requests sit in queue 1. Every received
// frame is offered to every sent request and every listener, whatever each answers.
//
// Link activity starts in `service` and stops when the last request is withdrawn or on abortAll.
// Everything runs inside the service pass or a set call under channel 2.
#pragma once

#include <cstdint>

#include "datalink/wnx_link.h"
#include "kernel/list.h"
#include "kernel/timer.h"
#include "protocols/generic_process.h"

namespace datalink {

class USBProcess;

inline constexpr uint16_t kUsbMessages = 8;
inline constexpr uint16_t kUsbFrameBytes = 1024;
inline constexpr uint16_t kUsbPrefixBytes = 2;
// Messages must leave the transmit mailbox within this long.
inline constexpr uint32_t kUsbDrainMs = 1000;

using UsbDone = void (*)(USBProcess* process, int32_t status);
using UsbReceive = void (*)(USBProcess* process, const uint8_t* data, uint16_t length,
                            int32_t status);

class UsbTransmitter {
  public:
    // `channel` is the first byte of the link's USB options (its local address).
    UsbTransmitter(LAT_HANDLE link, uint8_t channel);
    ~UsbTransmitter();
    UsbTransmitter(const UsbTransmitter&) = delete;
    UsbTransmitter& operator=(const UsbTransmitter&) = delete;

    wnxStatus status() const { return status_; }
    wnxStatus recreate();
    wnxStatus bind(USBProcess* owner, UsbDone done);
    // Free places; the mailbox's callbacks wait until resume while there are any.
    uint16_t free();
    void resume() { tmbResumeCallBack(mailbox_); }
    // 59 for 1025 bytes and more; every failure also reaches `done`.
    wnxStatus send(const uint8_t* data, uint32_t length);
    void enable() { tmbEnable(mailbox_); }
    void disableAndEmpty();
    void stop();

  private:
    void fail(wnxStatus status);
    static int32_t onMailbox(uint32_t mailbox, wnxStatus status, void* self);
    static void onTimer(void* self);

    wnxTmbHandle mailbox_ = 0;
    LAT_HANDLE link_;
    uint8_t header_[2] = {};
    Timer* timer_ = nullptr;
    USBProcess* owner_ = nullptr;
    UsbDone done_ = nullptr;
    wnxStatus status_ = 0;
};

class UsbReceiver {
  public:
    UsbReceiver(LAT_HANDLE link, uint8_t channel);
    ~UsbReceiver();
    UsbReceiver(const UsbReceiver&) = delete;
    UsbReceiver& operator=(const UsbReceiver&) = delete;

    wnxStatus status() const { return status_; }
    wnxStatus recreate();
    wnxStatus bind(UsbReceive handler, USBProcess* owner);
    // 63 for a process that does not own the receiver.
    wnxStatus activate(USBProcess* process);
    void deactivate(USBProcess* process);
    int16_t isActiveFor(const USBProcess* process) const { return process == owner_ ? active_ : 0; }

  private:
    static int32_t onMailbox(uint32_t mailbox, wnxStatus status, void* self);

    wnxRmbHandle mailbox_ = 0;
    LAT_HANDLE link_;
    USBProcess* owner_ = nullptr;
    UsbReceive handler_ = nullptr;
    int16_t active_ = 0;
    uint8_t* buffer_ = nullptr;
    uint8_t channel_;
    wnxStatus status_ = 0;
};

class USBProcess : public GenericProcess {
  public:
    // Takes the transmitter and the receiver.
    USBProcess(UsbTransmitter* transmitter, UsbReceiver* receiver);
    ~USBProcess() override;

    void withdraw(GenericRequest* request, int16_t keepRunning) override;
    ListNode* registerRequest(GenericRequest* request) override;
    int16_t getStatus() override { return valid_ && status_ == 0 ? 1 : 0; }
    void unregisterRequest(GenericRequest* request) override;
    void enqueue(GenericRequest* request) override;
    void enqueueFirst(GenericRequest* request) override;
    void abortAll(int32_t status) override;
    int16_t isBusy() override { return 0; }
    void setMaxPendingReplies(uint8_t limit) override { maxPending_ = limit; }
    void service() override;

  private:
    void place(GenericRequest* request, bool first);
    bool running() const { return receiver_->isActiveFor(this) != 0; }
    void sendPass();
    void stopLinkActivity();
    static void onDone(USBProcess* process, int32_t status);
    static void onFrame(USBProcess* process, const uint8_t* data, uint16_t length, int32_t status);

    wnxStatus status_ = 0;
    uint8_t* frame_ = nullptr;
    ListNode* idle_ = nullptr;
    int16_t held_ = 0;
    ListNode* next_ = nullptr;
    UsbReceiver* receiver_;
    ListNode* confirmed_ = nullptr;
    ListNode* queues_[2] = {};
    UsbTransmitter* transmitter_;
    uint16_t credits_ = 0;
    uint8_t pending_ = 0;
    uint8_t maxPending_ = 1;
};

}  // namespace datalink
