/*
 * Prepares restricted requests for sending with a valid access response, one after another.
 * queueForAccess puts a request at the end of the pending list, and requestAccess gets a seed for
 * the one at its head, either by queueing the seed read or by going straight to onSeed. There the
 * response is computed and the request is put first in its process. When the head leaves the list,
 * requestAccess runs again for its successor. enabled_ is 0 while a cancel or a mass failure runs,
 * so that nothing called from within it starts new work.
 */
#include "protocols/newproto/session_state.h"

#include <cstring>
#include <new>

#include "base/clock.h"
#include "datalink/wnx_status.h"
#include "protocols/generic_process.h"

namespace datalink {

namespace {

// After this many attempts the served request finishes with the ECU's refusal.
constexpr uint8_t kMaxAccessAttempts = 3;

bool isAccessRefusal(int32_t status) {
    return status == 27 || status == 50;
}

}  // namespace

NMfp_RacReq::NMfp_RacReq(GenericDevice* device, int32_t processIndex,
                         const DataPosition& position, NMfp_SessionState* owner)
    : NMfp_ReadReq(device, nullptr, 0, 0, 0, processIndex, mfp::kSeedName, 0, mfp::kSeedBytes,
                   position),
      owner_(owner) {}

// The state gets the status while the seed read is still with its process. arm comes last because
// the same object is queued again for the next seed.
void NMfp_RacReq::finish(int32_t status) {
    complete(status);
    owner_->onSeed(status);
    if (GenericProcess* p = process()) p->withdraw(this, 1);
    arm();
}

void NMfp_RacReq::setTiming(uint32_t timeout, uint16_t retries) {
    timeout_ = timeout ? timeout : defaultTimeout();
    retries_ = retries ? retries : defaultRetries();
}

// key_ points into the member keys_, not into the parameter, so it holds as long as the state
// does. computedAt_ starts one full reuse period in the past, so the first request reads a seed
// instead of using the zeros in seed_.
NMfp_SessionState::NMfp_SessionState(GenericDevice* device, const char* password,
                                     int32_t processIndex, const mfp::AccessKeys& keys)
    : computedAt_(base::tickCount() - mfp::kSeedReuseMs),
      keys_(keys),
      key_(keys_.application.data()) {
    if (password) std::memcpy(password_, password, strnlen(password, mfp::kPasswordBytes));
    pending_ = listCreate();
    registered_ = listCreate();
    if (seedChain_.valid()) seedChain_.addSegment(seedChain_.first(), 0, seed_, sizeof seed_, 1);
    seedRead_ = new (std::nothrow)
        NMfp_RacReq(device, processIndex, DataPosition{&seedChain_, seedChain_.first()}, this);
    // The segment count shows whether the seed buffer really got into the chain, as addSegment's
    // result is not looked at.
    valid_ = (pending_ && registered_ && seedChain_.segmentCount() == 1 && seedRead_ &&
              seedRead_->isValid() && seedRead_->buildMessage())
                 ? 1
                 : 0;
}

NMfp_SessionState::~NMfp_SessionState() {
    enabled_ = 0;
    if (seedRead_) seedRead_->cancel(wnx::kPending);
    delete seedRead_;
    listDestroy(&pending_);
    listDestroy(&registered_);
}

// The list node is kept in the request itself, so later moves between the two lists need neither a
// search nor memory.
bool NMfp_SessionState::registerRequest(NMfp_Request* request) {
    return registered_ && listAppend(registered_, request, &request->accessNode());
}

void NMfp_SessionState::unregisterRequest(NMfp_Request* request) {
    ListNode*& node = request->accessNode();
    if (!node) return;
    // Has to be found out before the unlink, since afterwards the head is already another request.
    // If the head goes, the access work under way was for it and starts anew for the next.
    const bool wasFirst = pending_ && pending_->next == node;
    listUnlink(node);
    node = nullptr;
    if (wasFirst && enabled_ && !listIsEmpty(pending_)) requestAccess(true);
}

NMfp_Request* NMfp_SessionState::firstPending() const {
    return pending_ && !listIsEmpty(pending_) ? static_cast<NMfp_Request*>(pending_->next->data)
                                              : nullptr;
}

void NMfp_SessionState::queueForAccess(NMfp_Request* request) {
    if (!request->accessNode()) return;
    if (firstPending() == request) {
        // Being at the head already means this request was served before and is back for another
        // try. attempts_ 0 and 1 pick the application key, 2 and 3 the boot key; with 4,
        // checkFinish lets the refusal through.
        key_ = ((attempts_ / 2) & 1) == 0 ? keys_.application.data() : keys_.boot.data();
        computedAt_ = base::tickCount() - mfp::kSeedReuseMs;  // a fresh seed
        ++attempts_;
        requestAccess(false);
        return;
    }
    listMoveBefore(request->accessNode(), pending_);
    // It is first only if nobody else was waiting. Otherwise it stays idle until those before it
    // have left.
    if (firstPending() == request) requestAccess(true);
}

void NMfp_SessionState::requestAccess(bool resetAttempts) {
    if (resetAttempts) attempts_ = 0;
    // The difference is unsigned, so it stays right when the tick counter wraps. The seed is still
    // in the chain, and onSeed computes the response from it with the present key.
    if (reuse_ && base::tickCount() - computedAt_ < mfp::kSeedReuseMs) {
        onSeed(0);
        return;
    }
    enabled_ = 0;
    seedRead_->cancel(wnx::kPending);
    enabled_ = 1;
    if (NMfp_Request* first = firstPending())
        seedRead_->setTiming(first->timeout(), first->retries());
    seedRead_->resetTries();
    seedRead_->queue(1);
    if (GenericProcess* p = seedRead_->process()) p->signal();
}

void NMfp_SessionState::onSeed(int32_t status) {
    if (!enabled_) return;
    // Without a seed none of the waiting requests can be served, so the failure ends them all and
    // not just the first.
    if (status != 0) {
        failAll(status);
        return;
    }
    computedAt_ = base::tickCount();
    uint8_t input[mfp::kPasswordBytes + mfp::kSeedBytes];
    std::memcpy(input, password_, mfp::kPasswordBytes);
    seedChain_.read(seedChain_.first(), 0, input + mfp::kPasswordBytes, mfp::kSeedBytes);
    mfp::scrambleAccessKey(input, response_, key_, keys_);
    NMfp_Request* first = firstPending();
    if (!first) return;
    first->arm();
    if (first->accessMode() == 1) first->setAccessMode(2);
    if (GenericProcess* p = first->process()) {
        p->enqueueFirst(first);
        p->signal();
    }
}

void NMfp_SessionState::failAll(int32_t status) {
    enabled_ = 0;
    seedRead_->cancel(wnx::kPending);
    // finish is expected to take the request off the pending list, which brings up the next one.
    // With enabled_ 0, leave and unregisterRequest do not ask for a seed in between.
    while (NMfp_Request* first = firstPending()) {
        first->finish(status);
        // A request that did not leave (it could not) must not hold the loop.
        if (firstPending() == first) listMoveBefore(first->accessNode(), registered_);
    }
    enabled_ = 1;
}

bool NMfp_SessionState::checkFinish(NMfp_Request* request, int32_t status) {
    // The key is switched before the tests below, so it also counts for later requests when this
    // one is not tried again.
    if (status == 29) key_ = keys_.boot.data();
    if (status == 48) key_ = keys_.application.data();
    // While everything waiting is failed, nothing is tried again.
    if (!enabled_ || !isAccessRefusal(status) || !request->accessNode()) return false;
    return !(attempts_ > kMaxAccessAttempts && firstPending() == request);
}

void NMfp_SessionState::leave(NMfp_Request* request) {
    if (!request->accessNode()) return;
    const bool wasFirst = firstPending() == request;
    listMoveBefore(request->accessNode(), registered_);
    if (wasFirst && enabled_ && firstPending()) requestAccess(true);
}

}  // namespace datalink
