/*
 * Finds or creates one chain per request id and files caller buffers in it until a request takes a
 * position there. Entries are allocated one by one, so the chain pointers handed out in a
 * DataPosition hold until clearAll deletes the entries.
 */
#include "protocols/newproto/buffer_map.h"

#include <new>

namespace datalink {

// busy goes from 0 to 1 in position and is not set back while the entry lives.
struct BufferMap::Entry {
    uint32_t id = 0;
    int16_t busy = 0;
    MessageChain chain;
};

BufferMap::BufferMap() : list_(listCreate()) {}

BufferMap::~BufferMap() {
    clearAll();
    listDestroy(&list_);
}

BufferMap::Entry* BufferMap::find(uint32_t id) const {
    if (!list_) return nullptr;
    for (ListNode* n = list_->next; n != list_; n = n->next)
        if (static_cast<Entry*>(n->data)->id == id) return static_cast<Entry*>(n->data);
    return nullptr;
}

MessageChain* BufferMap::chain(uint32_t id) {
    if (Entry* e = find(id)) return &e->chain;
    if (!list_) return nullptr;
    auto* e = new (std::nothrow) Entry;
    if (!e) return nullptr;
    e->id = id;
    if (!e->chain.valid() || !listAppend(list_, e)) {
        delete e;
        return nullptr;
    }
    return &e->chain;
}

bool BufferMap::position(uint32_t id, uint32_t offset, DataPosition* out) {
    MessageChain* c = chain(id);
    if (!c) return false;
    // chain has just found or made the entry, so find cannot fail here, even for an id without
    // buffers.
    find(id)->busy = 1;
    out->chain = c;
    out->at = c->seek(offset);
    return true;
}

bool BufferMap::registerBuffer(uint32_t id, uint32_t offset, uint8_t* buffer, uint32_t length) {
    MessageChain* c = chain(id);
    if (!c || find(id)->busy) return false;
    // A segment holds at most 0xFFFF bytes: a longer buffer goes in as several.
    while (length > 0) {
        // A length of 0x18000 becomes segments of 0xFFFF and 0x8001 bytes, the second 0xFFFF
        // further on.
        const uint16_t chunk = uint16_t(length > 0xFFFF ? 0xFFFF : length);
        if (!c->addSegment(c->first(), offset, buffer, chunk, 1)) return false;
        buffer += chunk;
        offset = chainAdd(offset, chunk);
        length -= chunk;
    }
    return true;
}

void BufferMap::clearAll() {
    if (!list_) return;
    while (!listIsEmpty(list_)) {
        delete static_cast<Entry*>(list_->next->data);
        listUnlink(list_->next);
    }
}

}  // namespace datalink
