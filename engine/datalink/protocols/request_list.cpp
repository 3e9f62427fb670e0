/*
 * Keeps requests in a linked list sorted by a key taken from each request, and merges or drives
 * them in that order. Requests come in through insertOrdered, combine may then shrink the list,
 * and the remaining walks call one method on each entry.
 */
#include "protocols/request_list.h"

#include "protocols/generic_request.h"

namespace datalink {

namespace {
constexpr uint8_t kPageTwoEscape = 255;
}

J1587RequestList::J1587RequestList() : head_(slistCreate()), valid_(head_ ? 1 : 0) {}

J1587RequestList::~J1587RequestList() {
    slistDestroy(&head_);
}

bool J1587RequestList::isEmpty() const {
    return !head_ || slistGet(head_) == nullptr;
}

uint16_t J1587RequestList::orderKey(const GenericRequest* request) {
    const uint8_t id = request->identifierByte();
    // Escape 255 followed by 3 gives 259, behind every one-byte identifier.
    return id == kPageTwoEscape ? uint16_t(256 + request->pageTwoIdentifier()) : id;
}

wnxStatus J1587RequestList::insertOrdered(GenericRequest* request) {
    if (!head_) return wnx::kNoMemory;
    const uint16_t key = orderKey(request);
    SListNode* cursor = head_;
    while (auto* listed = static_cast<GenericRequest*>(slistGet(cursor))) {
        // Stopping at an equal key puts the newcomer in front: 20 into 10, 20, 30 lands before the
        // listed 20.
        if (orderKey(listed) >= key) break;
        cursor = slistNext(cursor);
    }
    return slistInsert(cursor, request) ? wnx::kSuccess : wnx::kNoMemory;
}

void J1587RequestList::combine(uint32_t options) {
    if (!head_) return;
    SListNode* absorbing = head_;  // the cursor of the absorbing request
    while (auto* keeper = static_cast<GenericRequest*>(slistGet(absorbing))) {
        // Read afresh each turn because the old follower may be gone: if A takes B but not C, C
        // absorbs next.
        SListNode* follower = slistNext(absorbing);
        auto* other = static_cast<GenericRequest*>(slistGet(follower));
        if (!other) break;
        if (keeper->absorb(other, options))
            slistRemove(follower);  // absorb deleted the request; its node goes too
        else
            absorbing = follower;
    }
}

void J1587RequestList::deleteAll() {
    if (!head_) return;
    // The nodes hold dangling pointers until slistClear has run.
    forEach([](GenericRequest* r) { delete r; });
    slistClear(head_);
}

void J1587RequestList::buildAll() {
    forEach([](GenericRequest* r) { r->buildMessage(); });
}

void J1587RequestList::resetAll() {
    forEach([](GenericRequest* r) { r->resetTries(); });
}

void J1587RequestList::queueAll() {
    forEach([](GenericRequest* r) { r->queue(0); });
}

void J1587RequestList::cancelAll(int32_t status) {
    forEach([status](GenericRequest* r) { r->cancel(status); });
}

}  // namespace datalink
