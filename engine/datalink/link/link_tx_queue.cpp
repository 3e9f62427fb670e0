/*
 * Carries each posted message from its job to the adapter and the outcome back to the client's
 * callback. A post fills the job, moves it from the idle list to list 0 or 1 and arms the timer
 * with no delay; the timer runs a service pass, which offers front jobs to halSend. The completion
 * comes either within that pass, when the adapter leaves no token, or later through
 * onAdapterComplete, which then runs another pass. The lists, the job fields and the in-flight
 * count share one lock, released around client callbacks.
 */
#include "link/link_tx_queue.h"

#include <cstring>
#include <new>

#include "link/link_support.h"

namespace datalink {

LinkTxQueue::LinkTxQueue(HalClient* client, uint16_t paced) : paced_(paced), client_(client) {
    timer_ = makeTimer(onTimer, this);
    if (!timer_) {
        status_ = wnx::kNoMemory;
        return;
    }
    status_ = makeLock(&lock_);
}

LinkTxQueue::~LinkTxQueue() {
    dropTimer(timer_);
    for (auto* list : {&idle_, &lists_[0], &lists_[1], &retired_})
        for (LinkTxJob* job : *list) delete job;
    dropLock(lock_);
}

LinkTxJob* LinkTxQueue::attach(void* owner, LinkTransmitCallback callback, int32_t queueIndex) {
    ChannelLock held(kChannelObject, lock_);
    LinkTxJob* job = nullptr;
    // A reused job keeps its handedOver mark, so its next detach retires it again instead of
    // freeing it.
    if (!retired_.empty()) {
        job = retired_.front();
        retired_.pop_front();
    } else {
        job = new (std::nothrow) LinkTxJob;
        if (!job) return nullptr;
    }
    job->owner = owner;
    job->callback = callback;
    job->queueIndex = queueIndex == 0 ? 0 : 1;
    job->queue = this;
    job->list = -1;
    job->at = idle_.insert(idle_.end(), job);
    return job;
}

void LinkTxQueue::detach(LinkTxJob* job) {
    if (!job) return;
    // A send under way finishes first (it may be inside the adapter's send call).
    for (int i = 0; i < 100; ++i) {
        {
            ChannelLock held(kChannelObject, lock_);
            if (!job->sent) break;
        }
        osSleep(3);
    }
    ChannelLock held(kChannelObject, lock_);
    // The owner goes once this returns: a callback into it still running must end first.
    while (held.taken() && job->calling && job->caller != std::this_thread::get_id()) {
        // The callback's thread needs the lock to lower calling. The thread check above keeps a
        // callback that detaches its own job from waiting for itself.
        held.release();
        osSleep(1);
        held.retake();
    }
    cancelLocked(job);
    idle_.erase(job->at);
    // handedOver is set before any callback can run, so a job detached from its own callback is
    // retired, and completeLocked can still lower calling in it.
    if (!job->handedOver) {
        delete job;
        return;
    }
    // The adapter may still call its completion back: the job stays, owing nothing.
    job->owner = nullptr;
    job->callback = nullptr;
    retired_.push_back(job);
}

void LinkTxQueue::moveLocked(LinkTxJob* job, int32_t list) {
    std::list<LinkTxJob*>& from = job->list < 0 ? idle_ : lists_[job->list];
    std::list<LinkTxJob*>& to = list < 0 ? idle_ : lists_[list];
    // Splicing allocates nothing and keeps job->at valid, so the same iterator serves the next
    // move and the erase in detach.
    to.splice(to.end(), from, job->at);
    job->list = list;
}

wnxStatus LinkTxQueue::post(LinkTxJob* job, const uint8_t* frameAddress, const uint8_t* data,
                            uint16_t length, uint32_t timeout, uint16_t retries) {
    if (!job) return wnx::kInvalidLinkHandle;
    ChannelLock held(kChannelObject, lock_);
    // Both refusals come before the first write, so a refused post leaves the job as it was. 1785
    // bytes pass, 1786 do not.
    if (job->busy) return wnx::kBusy;
    if (length > kLinkMaxMessage) return wnx::kInvalidLength;
    std::memcpy(job->frameAddress, frameAddress, kFrameAddressSize);
    if (length) std::memcpy(job->data, data, length);
    job->length = length;
    job->timeout = timeout;
    job->retries = retries;
    job->busy = 1;
    moveLocked(job, job->queueIndex);
    armExactTimer(timer_, 0);
    return 0;
}

void LinkTxQueue::cancelLocked(LinkTxJob* job) {
    job->busy = 0;
    moveLocked(job, -1);
    if (job->counted || job->sent) {
        if (job->pending || job->sent) halCancelSend(client_, job->pending);
        // With these cleared, a late onAdapterComplete skips both the callback and a second
        // decrement of the count.
        job->pending = 0;
        job->counted = 0;
        job->sent = 0;
        if (inFlight_ > 0) --inFlight_;
    }
}

void LinkTxQueue::cancel(LinkTxJob* job) {
    if (!job) return;
    ChannelLock held(kChannelObject, lock_);
    cancelLocked(job);
}

uint16_t LinkTxQueue::inFlight() const {
    ChannelLock held(kChannelObject, lock_);
    return inFlight_;
}

void LinkTxQueue::stopPasses() {
    dropTimer(timer_);
}

void LinkTxQueue::completeLocked(LinkTxJob* job, int32_t status, ChannelLock& held) {
    job->pending = 0;
    job->counted = 0;
    job->busy = 0;
    job->sent = 0;
    // Copied while the lock is held, since the job may be detached or posted anew once it is
    // released. busy is already 0, so the callback may post this same job again.
    LinkTransmitCallback callback = job->callback;
    void* owner = job->owner;
    if (!callback) return;
    ++job->calling;
    job->caller = std::this_thread::get_id();
    held.release();
    // A callback's exception must not unwind through the adapter or the service pass.
    try {
        callback(owner, status);
    } catch (...) {
    }
    if (held.retake()) --job->calling;
}

void LinkTxQueue::servicePass() {
    ChannelLock held(kChannelObject, lock_);
    if (!held.taken() || (paced_ && inFlight_ != 0)) return;
    // An unpaced pass offers at most one job from each list, list 0 first.
    for (int32_t list = 0; list < 2; ++list) {
        if (lists_[list].empty()) continue;
        LinkTxJob* job = lists_[list].front();
        HalToken pending = 0;
        uint16_t sent = 0;
        job->handedOver = 1;
        const wnxStatus r = halSend(client_, job, onAdapterComplete, job->frameAddress, job->data,
                                    job->length, job->timeout, job->retries, &pending, &sent);
        // The job stays at the front of its list, and the return holds list 1 back as well.
        if (r == wnx::kBusy) {
            armExactTimer(timer_, queueRetryMs());
            return;
        }
        if (r != 0) {
            moveLocked(job, -1);
            completeLocked(job, r, held);
            return;
        }
        // Idle before any callback, because a post made from the callback moves the job from idle
        // to its list.
        moveLocked(job, -1);
        job->pending = pending;
        job->sent = sent;
        if (pending != 0) {
            ++inFlight_;
            job->counted = 1;
        } else {
            // Armed before completeLocked, which gives up the lock while the callback runs.
            armExactTimer(timer_, queueRetryMs());
            completeLocked(job, 0, held);
        }
        if (paced_) return;
    }
}

void LinkTxQueue::onTimer(void* queue) {
    static_cast<LinkTxQueue*>(queue)->servicePass();
}

void LinkTxQueue::onAdapterComplete(void* userData, int32_t status) {
    auto* job = static_cast<LinkTxJob*>(userData);
    LinkTxQueue* queue = job->queue;
    {
        ChannelLock held(kChannelObject, queue->lock_);
        if (job->counted && job->pending != 0) {
            if (queue->inFlight_ > 0) --queue->inFlight_;
            queue->completeLocked(job, status, held);
        }
    }
    // servicePass takes the lock itself, so the block above ends first. In a paced queue this pass
    // can send the next waiting job.
    queue->servicePass();
}

}  // namespace datalink
