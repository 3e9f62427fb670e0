// MessageChain: a request's message store, byte segments ordered by their offset in one logical
// message. The chain owns its segment records, never the bytes they point into. A position
// (node, offset) is where a walk starts; any position of the chain is a valid start, the first
// one is (first node, 0). Offsets saturate at 0xFFFFFFFF; a segment that would end past it is
// refused.
//
// The chain locks nothing: its request is driven under the kernel lock.
#pragma once

#include <cstdint>

#include "kernel/list.h"

namespace datalink {

struct MessageSegment {
    uint8_t* data = nullptr;
    uint16_t length = 0;
    uint32_t offset = 0;
};

struct ChainPosition {
    ListNode* node = nullptr;
    uint32_t offset = 0;
};

class MessageChain {
  public:
    MessageChain();
    ~MessageChain();
    MessageChain(const MessageChain&) = delete;
    MessageChain& operator=(const MessageChain&) = delete;

    bool valid() const { return list_ != nullptr; }
    // Frees every segment record.
    void clear();
    ChainPosition first() const;
    // The segment that holds the offset, or the first one that starts after it.
    ChainPosition seek(uint32_t offset) const;
    // 1 added; 0 when the end would pass 0xFFFFFFFF or memory is short. copyIn 1 first copies
    // data into the overlapping parts of the segments there, 0 fills data from them (gaps 0).
    int16_t addSegment(ChainPosition at, uint32_t offset, uint8_t* data, uint16_t length,
                       int16_t copyIn);
    // Copy between a flat buffer and the overlapping segment parts from `at` on; read fills what
    // no segment covers with 0. Both answer the position reached; *end gets the end offset.
    ChainPosition write(ChainPosition at, uint32_t offset, const uint8_t* data, uint32_t length,
                        uint32_t* end = nullptr);
    ChainPosition read(ChainPosition at, uint32_t offset, uint8_t* buffer, uint32_t length,
                       uint32_t* end = nullptr) const;
    // Adds one segment for every part of a source segment inside [sourceOffset, sourceOffset +
    // count), pointing into the source's bytes, at `offset` plus the part's distance into the
    // range; count 0 reaches the end of the offset range. copyIn as for addSegment. 1; 0 when a
    // part could not be added (the parts before it stay) or the source is this chain.
    int16_t appendRange(ChainPosition at, uint32_t offset, const MessageChain& source,
                        ChainPosition from, uint32_t sourceOffset, uint32_t count,
                        int16_t copyIn);
    // 1 when the segment with this data pointer was there.
    int16_t removeSegment(const uint8_t* data);
    // Moves every segment record of the source here, in its offset order, and leaves the source
    // empty; where a moved segment overlaps the ones here, copyIn 1 copies its bytes into them
    // and 0 copies theirs into it. Unlike addSegment's, a moved segment's bytes that nothing
    // overlaps are kept. Nothing moves from the chain itself.
    void move(MessageChain& source, int16_t copyIn);
    void zero();
    // Compares [offset, offset + length) here with [otherOffset, otherOffset + length) of the
    // other chain 16 bytes at a time, what no segment covers read as 0: below, at or above 0 as
    // memcmp.
    int32_t compare(ChainPosition at, uint32_t offset, const MessageChain& other,
                    ChainPosition otherAt, uint32_t otherOffset, uint32_t length) const;
    uint32_t segmentCount() const;

  private:
    ListNode* startNode(ChainPosition at, uint32_t offset) const;
    // Copies the overlapping segment parts into the buffer; bytes no segment covers stay.
    ListNode* copyOut(ChainPosition at, uint32_t offset, uint8_t* buffer, uint32_t length) const;
    // Where a segment goes: before the first one that starts after it, or that starts with it
    // and is not longer.
    ListNode* insertionPoint(uint32_t offset, uint16_t length) const;
    ListNode* list_ = nullptr;
};

// Saturating offset sum.
inline uint32_t chainAdd(uint32_t offset, uint32_t length) {
    const uint64_t sum = uint64_t(offset) + length;
    return sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(sum);
}

}  // namespace datalink
