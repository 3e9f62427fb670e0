// Small parts the adapter drivers share: bounded copies into the information record's texts,
// the row cells of the raw CAN drivers, which pass every frame and leave segmenting, claiming
// and filtering to the library's J1939 stack, and the receiver walk of the drivers that call
// their receivers with their own locks released.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "adapters/hal.h"
#include "kernel/os_thread.h"
#include "kernel/os_wait.h"
#include "win/sync.h"

namespace datalink {

// At most `limit` characters of `from`, always terminated. Texts the adapters report are cut to
// the field; a plain copy keeps the optimiser's truncation check from taking the cut for a fault.
template <size_t N>
void copyText(char (&to)[N], const char* from, size_t limit = N - 1) {
    const size_t n = strnlen(from, std::min(N - 1, limit));
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// Raw CAN adapters: one frame in flight per queue, up to 32 packets per clear-to-send.
inline void rawCanCapabilities(void*, halCapabilities* capabilities) {
    capabilities->pacedQueue1 = 1;
    capabilities->pacedQueue2 = 1;
    capabilities->ctsPacketLimit = 32;
}

// The controllers take every frame: a filter is always accepted.
inline int16_t acceptEveryFilter(void*, const uint8_t*, const uint8_t*) {
    return 1;
}

// ---- Deliveries with the driver's locks released ----
//
// A receiver's callback takes its link's and its mailbox's locks, and the mailbox and link calls
// hold those while they reach the driver (a switch-off disables the receiver): calling a
// receiver under the driver's own lock would leave the two threads waiting for each other. So
// the walk counts the receivers it will call under the lock and calls each with the lock
// released; a destroy unlists the receiver under the lock, then waits with it released until
// the receiver's count is 0, so that no call is under way or still to come when the receiver
// and the callback's data go. A receiver is never destroyed from its own callback.
//
// A receiver type has `enabled` and `destroyed` (under the driver's lock) and
// `std::atomic<uint32_t> delivering`; its client (which outlives its receivers and every walk
// of its list) has a DeliveryEnds.

// Where a destroy waits for a client's calls under way to end: the walk tells it when one ended
// while a destroy waits. A library wait, woken by the walk (not by the clock), in slices so that
// two destroys waiting at once both see their counts fall.
class DeliveryEnds {
  public:
    // After a call's count went down.
    void ended() {
        if (waiters_.load() != 0 && event_) osSetEvent(*event_);
    }
    // With the driver's locks released: until no call into `receiver` is under way.
    template <class Receiver>
    void await(const Receiver* receiver) {
        waiters_.fetch_add(1);
        while (receiver->delivering.load() != 0) {
            win::Waitable* ended[] = {event_.get()};
            if (!event_ || osWaitObjects(ended, kSliceMs) == kWaitStopped) osSleep(1);
        }
        waiters_.fetch_sub(1);
    }

  private:
    static constexpr uint32_t kSliceMs = 10;
    static std::shared_ptr<win::Event> makeEvent() {
        try {
            return win::Event::create(false, false);
        } catch (...) {
            return nullptr;  // the destroy polls instead
        }
    }

    std::shared_ptr<win::Event> event_ = makeEvent();
    std::atomic<uint32_t> waiters_{0};
};

// The driver's lock as the walk uses it: release() and retake(), false when it could not be had
// again (a worker being stopped).
template <class Mutex>
class HeldMutex {
  public:
    explicit HeldMutex(std::unique_lock<Mutex>& lock) : lock_(lock) {}
    void release() { lock_.unlock(); }
    bool retake() {
        lock_.lock();
        return true;
    }

  private:
    std::unique_lock<Mutex>& lock_;
};

// Two locks taken in order (`outer` first), released together.
template <class Lock>
class HeldPair {
  public:
    HeldPair(Lock& outer, Lock& inner) : outer_(outer), inner_(inner) {}
    void release() {
        inner_.release();
        outer_.release();
    }
    bool retake() { return outer_.retake() && inner_.retake(); }

  private:
    Lock& outer_;
    Lock& inner_;
};

// Called with `held` taken: calls `call(receiver)` for each enabled receiver of the list, with
// `held` released around each call. Receivers disabled or destroyed meanwhile are skipped; a
// call that throws ends the walk. True when `held` is taken again at the end; false when it
// could not be retaken (the caller then touches nothing of the driver's).
template <class Receiver, class Held, class Call>
bool deliverUnheld(Held& held, const std::list<Receiver*>& receivers, DeliveryEnds& ends,
                   Call call) {
    std::vector<Receiver*> due;
    try {
        due.reserve(receivers.size());
    } catch (...) {
        return true;  // no memory: the message is dropped
    }
    for (Receiver* r : receivers) {
        if (!r->enabled || r->destroyed) continue;
        r->delivering.fetch_add(1);
        due.push_back(r);
    }
    bool had = true, thrown = false;
    for (Receiver* r : due) {
        if (had && !thrown && r->enabled && !r->destroyed) {
            held.release();
            try {
                call(r);
            } catch (...) {
                thrown = true;
            }
            // Counted down only with the lock had again (or given up): a destroy that saw the
            // count reach 0 may close the client next, which takes the lock first.
            had = held.retake();
        }
        r->delivering.fetch_sub(1);
        ends.ended();
    }
    return had;
}

}  // namespace datalink