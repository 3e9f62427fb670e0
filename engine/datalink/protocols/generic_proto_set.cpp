/*
 * Holds library requests in a list under one cursor. Adding, removing or changing options first
 * drops the built protocol requests through discardBuilt, so they cannot refer to an outdated
 * list.
 */
#include "protocols/generic_proto_set.h"

namespace datalink {

GenericProtoSet::GenericProtoSet(uint32_t options) : options_(options) {
    requests_ = slistCreate();
    cursor_ = requests_;
    valid_ = requests_ ? 1 : 0;
}

GenericProtoSet::~GenericProtoSet() {
    slistDestroy(&requests_);
}

wnxStatus GenericProtoSet::addRequest(INSTR_STRUCT* request) {
    if (const wnxStatus refused = checkRequest(request)) return refused;
    discardBuilt();
    // A failed insert leaves the list as it was, but what was built is gone already and needs a
    // new prepare.
    if (!requests_ || !slistInsert(requests_, request)) return wnx::kNoMemory;
    cursor_ = requests_;
    return wnx::kSuccess;
}

void GenericProtoSet::rewind() {
    cursor_ = requests_;
}

wnxStatus GenericProtoSet::next() {
    if (const int16_t end = atEnd()) return end;
    cursor_ = slistNext(cursor_);
    return wnx::kSuccess;
}

INSTR_STRUCT* GenericProtoSet::current() const {
    return cursor_ ? static_cast<INSTR_STRUCT*>(slistGet(cursor_)) : nullptr;
}

void GenericProtoSet::removeCurrent() {
    if (atEnd()) return;
    discardBuilt();
    // The cursor's node takes on the following request, so a loop that removes must not call next
    // as well.
    slistRemove(cursor_);
}

wnxStatus GenericProtoSet::setOptions(uint32_t options, Device*) {
    options_ = options;
    discardBuilt();
    return wnx::kSuccess;
}

int16_t GenericProtoSet::atEnd() const {
    return current() == nullptr ? 1 : 0;
}

void GenericProtoSet::finishPrepare(int16_t fresh) {
    if (fresh) buildMessages();
    resetRequests();
}

}  // namespace datalink
