/*
 * Keeps byte segments sorted by offset in a circular list whose head node, list_, carries no
 * segment and marks the end. Reading, writing and adding ranges all go through forOverlaps, which
 * finds the parts of segments inside an offset range and relies on the sort order to stop early.
 * Segments may overlap or leave gaps, so one logical byte can live in several buffers or in none.
 * Adding or moving a segment first exchanges bytes with the segments already there and only then
 * links it in.
 */
#include "protocols/message_chain.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace datalink {

namespace {

MessageSegment* segmentAt(const ListNode* node) {
    return static_cast<MessageSegment*>(node->data);
}

// Summed in 64 bits so that an end near 0xFFFFFFFF cannot wrap to a small offset.
uint64_t segmentEnd(const MessageSegment* s) {
    return uint64_t(s->offset) + s->length;
}

// Calls f(segment, overlap start, overlap length) for every segment from `node` on that
// overlaps [offset, offset + length); answers the node after the last segment looked at.
template <class F>
ListNode* forOverlaps(ListNode* list, ListNode* node, uint32_t offset, uint32_t length, F f) {
    // For the range 15 to 30, a segment at 10 of length 10 gives f(s, 15, 5). An empty segment or
    // range gives from equal to to, and f is not called.
    const uint64_t end = uint64_t(offset) + length;
    for (; node != list; node = node->next) {
        MessageSegment* s = segmentAt(node);
        // Segments are sorted by start, so no later one can overlap either.
        if (s->offset >= end) break;
        const uint64_t from = std::max<uint64_t>(s->offset, offset);
        const uint64_t to = std::min<uint64_t>(segmentEnd(s), end);
        if (from < to) f(s, uint32_t(from), uint32_t(to - from));
    }
    return node;
}

}  // namespace

MessageChain::MessageChain() : list_(listCreate()) {}

MessageChain::~MessageChain() {
    clear();
    if (list_) listDestroy(&list_);
}

void MessageChain::clear() {
    if (!list_) return;
    while (!listIsEmpty(list_)) {
        ListNode* n = list_->next;
        // The record is reached through its node, so it is deleted before the node is unlinked.
        delete segmentAt(n);
        listUnlink(n);
    }
}

ChainPosition MessageChain::first() const {
    return {list_ ? list_->next : nullptr, 0};
}

// Each skipped segment ends at or before the offset, so a walk from the result misses nothing that
// covers it. With segments 0 to 10 and 10 to 20, offset 10 gives the second.
ChainPosition MessageChain::seek(uint32_t offset) const {
    if (!list_) return {};
    ListNode* n = list_->next;
    while (n != list_ && segmentEnd(segmentAt(n)) <= offset) n = n->next;
    return {n, offset};
}

// Segments before the returned node are not looked at, so a position must not lie past a longer,
// earlier segment that still covers the offset. Callers check list_ first.
ListNode* MessageChain::startNode(ChainPosition at, uint32_t offset) const {
    // A position past the offset cannot be walked back from: start at the front.
    if (!at.node || at.node == list_ || segmentAt(at.node)->offset > offset) return list_->next;
    return at.node;
}

// Among equal starts the longer comes first: with (offset 10, length 20) and (10, 8) present, a
// new (10, 8) goes between them.
ListNode* MessageChain::insertionPoint(uint32_t offset, uint16_t length) const {
    ListNode* n = list_->next;
    while (n != list_) {
        const MessageSegment* s = segmentAt(n);
        if (s->offset > offset || (s->offset == offset && s->length <= length)) break;
        n = n->next;
    }
    return n;
}

int16_t MessageChain::addSegment(ChainPosition at, uint32_t offset, uint8_t* data,
                                 uint16_t length, int16_t copyIn) {
    if (!list_ || uint64_t(offset) + length > 0xFFFFFFFFull) return 0;
    auto* segment = new (std::nothrow) MessageSegment{data, length, offset};
    if (!segment) return 0;
    // The copy runs before the segment is linked, or the walk would meet the new segment itself.
    if (copyIn)
        write(at, offset, data, length);
    else
        read(at, offset, data, length);
    if (!listAppend(insertionPoint(offset, length), segment)) {
        delete segment;
        return 0;
    }
    return 1;
}

int16_t MessageChain::appendRange(ChainPosition at, uint32_t offset, const MessageChain& source,
                                  ChainPosition from, uint32_t sourceOffset, uint32_t count,
                                  int16_t copyIn) {
    // Adding to the chain being walked would feed the walk its own new segments, so the chain
    // itself is refused as source.
    if (!list_ || !source.list_ || &source == this) return 0;
    const uint32_t length = count ? count : 0xFFFFFFFFu - sourceOffset;
    int16_t added = 1;
    forOverlaps(source.list_, source.startNode(from, sourceOffset), sourceOffset, length,
                [&](MessageSegment* s, uint32_t part, uint32_t partLength) {
                    // With offset 100, sourceOffset 20 and count 10, a source segment at 25 of
                    // length 8 yields a part at 25 of length 5, which lands at 105. A part is
                    // never longer than its segment, so its length fits 16 bits.
                    const uint64_t to = uint64_t(offset) + (part - sourceOffset);
                    if (added && (to > 0xFFFFFFFFull ||
                                  !addSegment(at, uint32_t(to), s->data + (part - s->offset),
                                              uint16_t(partLength), copyIn)))
                        added = 0;
                });
    return added;
}

// Every segment overlapping the range gets its own copy; bytes that no segment covers are dropped.
// *end is set even when there is no list.
ChainPosition MessageChain::write(ChainPosition at, uint32_t offset, const uint8_t* data,
                                  uint32_t length, uint32_t* end) {
    if (end) *end = chainAdd(offset, length);
    if (!list_) return {};
    ListNode* reached =
        forOverlaps(list_, startNode(at, offset), offset, length,
                    [&](MessageSegment* s, uint32_t from, uint32_t count) {
                        std::memmove(s->data + (from - s->offset), data + (from - offset), count);
                    });
    return {reached, chainAdd(offset, length)};
}

// Where segments overlap, the one later in the list is copied last and its bytes win.
ListNode* MessageChain::copyOut(ChainPosition at, uint32_t offset, uint8_t* buffer,
                                uint32_t length) const {
    return forOverlaps(list_, startNode(at, offset), offset, length,
                       [&](MessageSegment* s, uint32_t from, uint32_t count) {
                           std::memmove(buffer + (from - offset), s->data + (from - s->offset),
                                        count);
                       });
}

ChainPosition MessageChain::read(ChainPosition at, uint32_t offset, uint8_t* buffer,
                                 uint32_t length, uint32_t* end) const {
    if (end) *end = chainAdd(offset, length);
    // Zeroing before the copy is what fills the gaps; with length 0 the buffer is not touched.
    if (length) std::memset(buffer, 0, length);
    if (!list_) return {};
    return {copyOut(at, offset, buffer, length), chainAdd(offset, length)};
}

// Matches the pointer, not the offset, and takes out only the first match; the loop ends there
// because the node is gone.
int16_t MessageChain::removeSegment(const uint8_t* data) {
    if (!list_) return 0;
    for (ListNode* n = list_->next; n != list_; n = n->next) {
        if (segmentAt(n)->data != data) continue;
        delete segmentAt(n);
        listUnlink(n);
        return 1;
    }
    return 0;
}

void MessageChain::move(MessageChain& source, int16_t copyIn) {
    if (!list_ || !source.list_ || &source == this) return;
    // Relinking the source's own records cannot run short of memory.
    while (!listIsEmpty(source.list_)) {
        ListNode* n = source.list_->next;
        MessageSegment* s = segmentAt(n);
        // Segments moved in earlier rounds already count as part of this chain, so overlapping
        // source segments exchange bytes with each other too. copyOut is used because read would
        // zero the uncovered bytes.
        if (copyIn)
            write(first(), s->offset, s->data, s->length);
        else
            copyOut(first(), s->offset, s->data, s->length);
        listMoveBefore(n, insertionPoint(s->offset, s->length));
    }
}

void MessageChain::zero() {
    if (!list_) return;
    for (ListNode* n = list_->next; n != list_; n = n->next)
        if (segmentAt(n)->length) std::memset(segmentAt(n)->data, 0, segmentAt(n)->length);
}

int32_t MessageChain::compare(ChainPosition at, uint32_t offset, const MessageChain& other,
                              ChainPosition otherAt, uint32_t otherOffset, uint32_t length) const {
    uint8_t mine[16], theirs[16];
    while (length) {
        // A length of 20 is compared as 16 bytes and then 4. Each read moves its offset on through
        // the end pointer, while the start positions stay as given.
        const uint32_t slice = std::min<uint32_t>(length, sizeof mine);
        // Each slice walks from the given positions: a position reached by an earlier slice can
        // lie past a longer segment that started before it.
        read(at, offset, mine, slice, &offset);
        other.read(otherAt, otherOffset, theirs, slice, &otherOffset);
        if (const int r = std::memcmp(mine, theirs, slice)) return r;
        length -= slice;
    }
    return 0;
}

uint32_t MessageChain::segmentCount() const {
    uint32_t count = 0;
    if (list_)
        for (ListNode* n = list_->next; n != list_; n = n->next) ++count;
    return count;
}

}  // namespace datalink
