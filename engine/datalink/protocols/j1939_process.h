// The J1939 process: the protocol requests of one device link (shared by the devices on the
// same link and remote address) sent through two transmit mailboxes (8 short messages; one long
// message the link stack carries by its transport) and answered through two receive mailboxes
// that take only what the remote node sends to the local address.
//
// Queues: 0 short messages, 1 long ones, 2 listen-only requests. In a send queue the requests
// from `confirmed` up to `next` are on the way (sent, confirmation outstanding), those before
// `confirmed` wait for answers, those from `next` on wait to be sent. At most maxPending[0]
// requests wait for answers, of them at most maxPending[1] for a long one.
//
// Link activity (receive mailboxes on, transmit mailboxes enabled) starts in `service` and stops
// when the last request is withdrawn, on abortAll and while an address claim is under way.
//
// Everything runs inside the service pass or a set call under channel 2.
#pragma once

#include <cstdint>

#include "datalink/wnx_link.h"
#include "kernel/list.h"
#include "kernel/timer.h"
#include "protocols/generic_process.h"
#include "protocols/message_chain.h"

namespace datalink {

class GenericDevice;
class Process;

inline constexpr uint16_t kJ1939ShortMessages = 8;
inline constexpr uint16_t kJ1939ShortBytes = 8;
inline constexpr uint16_t kJ1939LongBytes = 1700;
inline constexpr uint16_t kJ1939LongReceiveBytes = 1785;
// The short queue must drain within this long.
inline constexpr uint32_t kJ1939ShortDrainMs = 1000;

using ProcessDone = void (*)(Process* process, int32_t status);
using ProcessReceive = void (*)(Process* process, const uint8_t* data, uint16_t length,
                                int32_t status);

class J1939Transmitter {
  public:
    J1939Transmitter(LAT_HANDLE link, uint8_t localAddress, uint8_t remoteAddress);
    ~J1939Transmitter();
    J1939Transmitter(const J1939Transmitter&) = delete;
    J1939Transmitter& operator=(const J1939Transmitter&) = delete;

    wnxStatus status() const { return status_; }
    wnxStatus recreate();
    wnxStatus bind(Process* owner, ProcessDone shortDone, ProcessDone longDone);
    // Free places; the mailbox's callbacks wait until resume while there are any.
    uint16_t freeShort();
    uint16_t freeLong();
    void resumeShort() { tmbResumeCallBack(shortMailbox_); }
    void resumeLong() { tmbResumeCallBack(longMailbox_); }
    wnxStatus sendShort(const uint8_t* data, uint16_t length, const uint8_t* header);
    // 1 sent, 0 refused.
    int16_t sendLong(MessageChain* chain, ChainPosition at, uint32_t length,
                     const uint8_t* header);
    void enable();
    void disableAndEmpty();
    void stop();

  private:
    void headerFor(const uint8_t* requestHeader, uint8_t* out) const;
    void destroyMailboxes();
    static int32_t onShort(uint32_t mailbox, wnxStatus status, void* self);
    static int32_t onLong(uint32_t mailbox, wnxStatus status, void* self);
    static void onTimer(void* self);

    wnxTmbHandle shortMailbox_ = 0;
    wnxTmbHandle longMailbox_ = 0;
    LAT_HANDLE link_;
    uint8_t header_[7] = {};
    uint8_t pad_[8] = {};
    Timer* timer_ = nullptr;
    Process* owner_ = nullptr;
    ProcessDone shortDone_ = nullptr;
    ProcessDone longDone_ = nullptr;
    wnxStatus status_ = 0;
};

class J1939Receiver {
  public:
    J1939Receiver(LAT_HANDLE link, uint8_t localAddress, uint8_t remoteAddress);
    ~J1939Receiver();
    J1939Receiver(const J1939Receiver&) = delete;
    J1939Receiver& operator=(const J1939Receiver&) = delete;

    wnxStatus status() const { return status_; }
    wnxStatus recreate();
    wnxStatus bind(Process* owner, ProcessReceive shortHandler, ProcessReceive longHandler);
    // 63 for a process that does not own the receiver.
    wnxStatus activate(Process* process);
    void deactivate(Process* process);
    int16_t isActiveFor(const Process* process) const {
        return process == owner_ ? active_ : 0;
    }
    LAT_HANDLE link() const { return link_; }
    uint8_t localAddress() const { return localAddress_; }
    uint8_t remoteAddress() const { return remoteAddress_; }

  private:
    void destroyMailboxes();
    static int32_t onMailbox(uint32_t mailbox, wnxStatus status, void* self);

    wnxRmbHandle shortMailbox_ = 0;
    wnxRmbHandle longMailbox_ = 0;
    LAT_HANDLE link_;
    Process* owner_ = nullptr;
    ProcessReceive shortHandler_ = nullptr;
    ProcessReceive longHandler_ = nullptr;
    int16_t active_ = 0;
    uint8_t localAddress_;
    uint8_t remoteAddress_;
    wnxStatus status_ = 0;
};

class Process : public GenericProcess {
  public:
    // Takes the transmitter and the receiver.
    Process(GenericDevice* device, J1939Transmitter* transmitter, J1939Receiver* receiver);
    ~Process() override;

    void withdraw(GenericRequest* request, int16_t keepRunning) override;
    ListNode* registerRequest(GenericRequest* request) override;
    int16_t getStatus() override { return valid_ && status_ == 0 ? 1 : 0; }
    void unregisterRequest(GenericRequest* request) override;
    void enqueue(GenericRequest* request) override;
    void enqueueFirst(GenericRequest* request) override;
    void abortAll(int32_t status) override;
    int16_t isBusy() override { return 0; }
    void setMaxPendingReplies(uint8_t limit) override { maxPending_[0] = limit; }
    void service() override;

    void holdForAddressClaim();
    void releaseAfterAddressClaim();

    wnxStatus status() const { return status_; }

  private:
    // Queue of a request with a transmission: 1 for a message of more than 8 bytes.
    static int queueOf(GenericRequest* request);
    void place(GenericRequest* request, bool first);
    void sendPass();
    void sendQueue(int q);
    void startLinkActivity();
    void stopLinkActivity();
    bool running() const;
    void offer(const uint8_t* data, uint16_t length);
    void confirm(int q, uint16_t free);
    static void onShortDone(Process* process, int32_t status);
    static void onLongDone(Process* process, int32_t status);
    static void onShortMessage(Process* process, const uint8_t* data, uint16_t length,
                               int32_t status);
    static void onLongMessage(Process* process, const uint8_t* data, uint16_t length,
                              int32_t status);

    wnxStatus status_ = 0;
    uint8_t* frame_ = nullptr;
    uint16_t frameSize_ = 0;
    ListNode* idle_ = nullptr;
    int16_t held_ = 0;
    ListNode* next_[2] = {};
    J1939Receiver* receiver_;
    ListNode* confirmed_[2] = {};
    ListNode* queues_[3] = {};
    int16_t confirming_ = 0;
    J1939Transmitter* transmitter_;
    uint16_t credits_[2] = {};
    uint8_t maxPending_[2] = {8, 1};
    uint8_t pending_[2] = {};
};

}  // namespace datalink
