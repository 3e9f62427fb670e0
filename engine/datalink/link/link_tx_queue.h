// The transmit queue of a link stack: the jobs of its transmit clients (one message each) wait
// in two lists, list 0 served before list 1, and a service pass hands them to the adapter.
//
// A paced queue keeps one frame in flight: nothing is sent while the adapter owes a completion,
// and a pass sends at most one job. An adapter that answers "busy" (117) is retried from the
// queue's timer after a pause; an at-once completion is followed by the same pause before the
// next pass, unless a new post wakes the queue sooner. Posting allocates nothing: a client's
// jobs are made once, when it attaches.
//
// A job once handed to the adapter may still be named by a completion call the adapter makes
// later (the RP1210A driver calls back from an event after its send already completed): a
// detached job is kept, retired, and given to the next attach, so that such a call finds a
// job whose completion is no longer owed; the queue frees its jobs when it goes. A detach waits
// for a completion callback of its job running on another thread: its owner may go as soon as
// the detach returns.
//
// Locks: the queue lock guards the lists and the jobs' fields. The queue calls out with it held
// only into the adapter's halSend and halCancelSend; completion callbacks run without it. A
// client posts while holding its own lock (client lock, then queue lock).
#pragma once

#include <cstdint>
#include <list>
#include <thread>

#include "adapters/hal.h"
#include "link/link_stack.h"
#include "kernel/os_lock.h"
#include "kernel/timer.h"

namespace datalink {

class LinkTxQueue;

// The longest message a queue carries (a J1939 transport message).
inline constexpr uint16_t kLinkMaxMessage = 1785;

struct LinkTxJob {
    void* owner = nullptr;
    LinkTransmitCallback callback = nullptr;
    int32_t queueIndex = 0;
    LinkTxQueue* queue = nullptr;
    // Copies taken when posted: the poster's buffers may go as soon as post returns.
    uint8_t frameAddress[kFrameAddressSize] = {};
    uint8_t data[kLinkMaxMessage] = {};
    uint16_t length = 0;
    uint32_t timeout = 0;
    uint16_t retries = 0;
    HalToken pending = 0;
    uint16_t counted = 0;  // counted in inFlight
    uint16_t sent = 0;     // the adapter's sent flag
    uint16_t busy = 0;     // from post to completion
    uint16_t handedOver = 0;  // once given to the adapter
    // A completion callback running, on that thread, with the queue lock released.
    uint16_t calling = 0;
    std::thread::id caller;
    // Where the job is: -1 idle, else its list.
    int32_t list = -1;
    std::list<LinkTxJob*>::iterator at;
};

class LinkTxQueue {
  public:
    // 0, 2 when a part cannot be made, 102 when the lock service is stopped.
    LinkTxQueue(HalClient* client, uint16_t paced);
    ~LinkTxQueue();
    LinkTxQueue(const LinkTxQueue&) = delete;
    LinkTxQueue& operator=(const LinkTxQueue&) = delete;

    wnxStatus status() const { return status_; }

    // A cleared job at the end of the idle list; none without memory. An index other than 0
    // joins list 1.
    LinkTxJob* attach(void* owner, LinkTransmitCallback callback, int32_t queueIndex);
    // Waits a little for a send under way and, on another thread than the callback's, for its
    // completion callback to return; cancels the job and frees it, or retires it when it was
    // ever handed to the adapter.
    void detach(LinkTxJob* job);
    // 75 without a job, 117 while the job is busy, 59 above the longest message; else queued
    // and the queue woken: 0.
    wnxStatus post(LinkTxJob* job, const uint8_t* frameAddress, const uint8_t* data,
                   uint16_t length, uint32_t timeout, uint16_t retries);
    // Back to idle without a callback; a completion the adapter owes is cancelled.
    void cancel(LinkTxJob* job);

    // Jobs whose completion the adapter owes.
    uint16_t inFlight() const;
    // No further pass from the queue's timer: before its client closes, since a pass sends on
    // it. The jobs stay until the queue goes, for the completion calls the client still makes.
    void stopPasses();

  private:
    void servicePass();
    void moveLocked(LinkTxJob* job, int32_t list);
    void cancelLocked(LinkTxJob* job);
    // Clears the job and calls its owner with the queue lock released.
    void completeLocked(LinkTxJob* job, int32_t status, ChannelLock& held);

    static void onTimer(void* queue);
    static void onAdapterComplete(void* job, int32_t status);

    std::list<LinkTxJob*> idle_;
    std::list<LinkTxJob*> lists_[2];
    std::list<LinkTxJob*> retired_;
    Timer* timer_ = nullptr;
    uint16_t inFlight_ = 0;
    wnxStatus status_ = 0;
    uint16_t paced_ = 0;
    HalClient* client_ = nullptr;
    LockObject* lock_ = nullptr;
};

}  // namespace datalink
