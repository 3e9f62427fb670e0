// Pending requests of a link (remote_pending.h).
#include "remote/remote_pending.h"

#include <algorithm>

#include "win/thread.h"

namespace kavolib::remote {
namespace {

// Pairs answers with the callers that wait for them. A caller adds its request and gets a tag; the
// receive thread claims the request by that tag, fills its answer with the list unlocked and
// releases it, which sets the request's event. A caller that gives up abandons its request, and
// deactivation fails those still waiting. One mutex guards the list, the late tags and each
// request's state.
constexpr std::size_t kLateTagsKept = 16;

}  // namespace

bool PendingList::add(const std::shared_ptr<RemoteRequest>& request) {
    std::lock_guard lock(mutex_);
    if (!active_) {
        // The event is set on refusal too, so a caller that waits on it is not left hanging.
        request->state = RemoteRequest::State::Failed;
        request->released->set();
        return false;
    }
    // Tags stay unique among the waiting requests: a wrapped counter skips those in use.
    do {
        // If nextTag_ is 7 while an older request still waits under 7, the first pass is rejected
        // and the second takes 8.
        request->tag = nextTag_++;
    } while (std::any_of(waiting_.begin(), waiting_.end(),
                         [&](const auto& r) { return r->tag == request->tag; }));
    request->state = RemoteRequest::State::Pending;
    waiting_.push_back(request);
    return true;
}

std::shared_ptr<RemoteRequest> PendingList::claim(uint32_t tag) {
    std::lock_guard lock(mutex_);
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if ((*it)->tag != tag) continue;
        std::shared_ptr<RemoteRequest> request = *it;
        waiting_.erase(it);
        request->state = RemoteRequest::State::Claimed;
        return request;
    }
    return nullptr;
}

bool PendingList::late(uint32_t tag) {
    std::lock_guard lock(mutex_);
    return std::find(lateTags_.begin(), lateTags_.end(), tag) != lateTags_.end();
}

void PendingList::release(const std::shared_ptr<RemoteRequest>& request, bool completed) {
    {
        std::lock_guard lock(mutex_);
        request->state = completed ? RemoteRequest::State::Completed : RemoteRequest::State::Failed;
    }
    request->released->set();
}

bool PendingList::abandon(const std::shared_ptr<RemoteRequest>& request) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(waiting_.begin(), waiting_.end(), request);
        if (it != waiting_.end()) {
            waiting_.erase(it);
            request->state = RemoteRequest::State::Failed;
            // The seventeenth entry pushes out the oldest, so late() knows the last 16 abandoned
            // tags.
            lateTags_.push_back(request->tag);
            if (lateTags_.size() > kLateTagsKept) lateTags_.pop_front();
            return false;
        }
    }
    // Claimed by the receive thread: it bounds the rest of the frame by its own time-out.
    request->released->wait(win::Thread::kForever);
    // release() stores the state before it sets the event, so the state is final here. The wait
    // runs unlocked because release() needs the same mutex.
    return completed(*request);
}

void PendingList::deactivate() {
    std::list<std::shared_ptr<RemoteRequest>> failed;
    {
        std::lock_guard lock(mutex_);
        active_ = false;
        // A claimed request has already left the list, so it is not failed here and still gets its
        // own release().
        failed.swap(waiting_);
        for (const auto& request : failed) request->state = RemoteRequest::State::Failed;
    }
    for (const auto& request : failed) request->released->set();
}

bool PendingList::completed(const RemoteRequest& request) {
    std::lock_guard lock(mutex_);
    return request.state == RemoteRequest::State::Completed;
}

std::size_t PendingList::waiting() {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

}  // namespace kavolib::remote
