// The J1708 process: the requests of the old proprietary and the auxiliary-device protocols of
// the devices on one link and message priority, sent through the shared J1708 transmitter and
// answered through the shared receiver. One request is on the way at a time and only the first
// of the queue is offered answers, so a second request waits until the first is withdrawn.
//
// The J1587 and J1587-transport processes derive from it and replace the queue handling; the
// process starts itself on the receiver in `service` and stops when its queues run empty.
//
// Everything runs inside the service pass or a set call under channel 2.
#pragma once

#include <cstdint>

#include "kernel/list.h"
#include "protocols/generic_process.h"
#include "protocols/j1708_transceivers.h"
#include "protocols/send_queue.h"

namespace datalink {

class Process1708 : public GenericProcess {
  public:
    // The transmitter and the receiver stay their owner's.
    Process1708(J1708Transmitter* transmitter, J1708Receiver* receiver);
    ~Process1708() override;

    void withdraw(GenericRequest* request, int16_t keepRunning) override;
    ListNode* registerRequest(GenericRequest* request) override;
    int16_t getStatus() override { return valid_ && ownValid_ ? 1 : 0; }
    void unregisterRequest(GenericRequest* request) override;
    void enqueue(GenericRequest* request) override;
    void enqueueFirst(GenericRequest* request) override;
    void abortAll(int32_t status) override;
    int16_t isBusy() override { return 0; }
    void setMaxPendingReplies(uint8_t) override {}
    void service() override;

    virtual void onReceive(const uint8_t* data, uint16_t length, int32_t status);
    virtual void onTransmitDone(int32_t status);
    virtual void resumeTransmitter() { transmitter_->resume(); }
    virtual uint16_t freeTransmitPlaces() { return transmitter_->free(); }
    virtual bool hasUnconfirmed() const { return next_ != confirmed_; }
    virtual void sendPass();
    virtual void sendQueue();

  protected:
    static GenericRequest* requestAt(const ListNode* node) {
        return static_cast<GenericRequest*>(node->data);
    }
    // Copies the request's message into `frame_`; its length (at most the frame).
    uint16_t copyMessage(GenericRequest* request);
    // Moves `next` and `confirmed` past the node when they point at it.
    void stepPast(const ListNode* node);
    // The node before `next` (the queue's end included), and the pointers that follow.
    void placeInQueue(ListNode* node, bool first);
    // Cancels every request of the list; one that stays is taken out all the same.
    void cancelAll(ListNode* list, int32_t status);
    // Confirms the sent requests the transmitter's free places tell of.
    void confirmSent(ListNode* into);
    bool startedOnReceiver() const { return receiver_->isStartedFor(this) != 0; }

    static void sentHandler(GenericProcess* process, int32_t status);
    static void receiveHandler(GenericProcess* process, const uint8_t* data, uint16_t length,
                               int32_t status);

    int16_t ownValid_ = 0;
    uint8_t* frame_ = nullptr;
    ListNode* idle_ = nullptr;
    uint8_t pending_ = 0;
    ListNode* next_ = nullptr;
    J1708Receiver* receiver_;
    ListNode* confirmed_ = nullptr;
    ListNode* queue_ = nullptr;
    J1708Transmitter* transmitter_;
    uint16_t credits_ = 0;
};

}  // namespace datalink
