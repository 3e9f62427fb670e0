/*
 * Keeps requests in the order they were appended and applies one operation to each of them in
 * turn. The end is a node without an item, so an empty list is one whose head has none.
 */
#include "protocols/j73/j73_request_list.h"

#include "datalink/wnx_status.h"
#include "protocols/generic_request.h"

namespace datalink {

J73RequestList::J73RequestList() : head_(slistCreate()), valid_(head_ ? 1 : 0) {}

// Frees the list only; the requests themselves are deleted by deleteAll, which has to run first.
J73RequestList::~J73RequestList() {
    slistDestroy(&head_);
}

GenericRequest* J73RequestList::item(const SListNode* cursor) {
    return cursor ? static_cast<GenericRequest*>(slistGet(cursor)) : nullptr;
}

wnxStatus J73RequestList::append(GenericRequest* request) {
    if (!head_) return wnx::kNoMemory;
    // Walks to the end node, so a null request must not be appended: it would read as the end.
    SListNode* last = head_;
    while (slistGet(last)) last = slistNext(last);
    return slistInsert(last, request) ? wnx::kSuccess : wnx::kNoMemory;
}

bool J73RequestList::isEmpty() const {
    return item(head_) == nullptr;
}

void J73RequestList::deleteAll() {
    if (!head_) return;
    forEach([](GenericRequest* r) { delete r; });
    slistClear(head_);
}

void J73RequestList::buildAll() {
    forEach([](GenericRequest* r) { r->buildMessage(); });
}

void J73RequestList::resetAll() {
    forEach([](GenericRequest* r) { r->resetTries(); });
}

void J73RequestList::queueAll() {
    forEach([](GenericRequest* r) { r->queue(0); });
}

void J73RequestList::cancelAll(int32_t status) {
    forEach([status](GenericRequest* r) { r->cancel(status); });
}

}  // namespace datalink
