// The requests of one link that wait for their answers, and who may write into an answer
// buffer when.
//
// A request is shared between its caller and the list. The receive thread claims a request
// by taking it off the list (under the list lock) before it reads the payload into the
// request's answer buffer, and releases it (completed or failed) when it is done. A caller
// whose time-out expires removes its request if it is still pending; if the receive thread
// has already claimed it, the caller waits for the release before it returns, so the
// caller's buffers are never written after the call has ended. The answer buffer itself is
// co-owned by the request, so an abandoned receive thread cannot write into freed memory.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "win/sync.h"

namespace kavolib::remote {

using Buffer = std::vector<uint8_t>;

struct RemoteRequest {
    enum class State { Pending, Claimed, Completed, Failed };

    uint32_t tag = 0;
    std::shared_ptr<Buffer> answer;  // where the receive thread puts the payload
    uint16_t received = 0;           // payload bytes of the answer
    State state = State::Pending;    // guarded by the list lock
    std::shared_ptr<win::Event> released = win::Event::create(true, false);
};

class PendingList {
public:
    // Appends the request with a fresh tag; false (the request failed) when the list is no
    // longer active.
    bool add(const std::shared_ptr<RemoteRequest>& request);
    // The receive thread takes the request with this tag off the list; nullptr when none.
    std::shared_ptr<RemoteRequest> claim(uint32_t tag);
    // The tag belongs to a request whose caller gave up: its late answer is dropped rather
    // than taken for a frame the server sent of its own accord.
    bool late(uint32_t tag);
    // The receive thread is done with a claimed request.
    void release(const std::shared_ptr<RemoteRequest>& request, bool completed);
    // The caller gives up on its request: removed if still pending, else waits until the
    // receive thread has released it. Returns whether the answer was completed.
    bool abandon(const std::shared_ptr<RemoteRequest>& request);
    // Fails every waiting request and refuses new ones.
    void deactivate();
    bool completed(const RemoteRequest& request);
    // Requests whose answer has not begun to arrive (none claimed it yet).
    std::size_t waiting();

private:
    std::mutex mutex_;
    std::list<std::shared_ptr<RemoteRequest>> waiting_;
    std::deque<uint32_t> lateTags_;  // the most recent ones
    uint32_t nextTag_ = 1;
    bool active_ = true;
};

}  // namespace kavolib::remote
