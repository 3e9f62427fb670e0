// Fixed-slot ring buffers: the queues of the mailboxes, shared between a producer on one thread
// and a consumer on another. Slots are allocated once at creation; putting and taking copy into
// and out of them without allocation.
//
// The slot count is the smallest power of two above the count asked for (5 gives 8, 4 gives 8);
// one slot always stays empty, so a ring holds up to slots − 1 entries. Each entry records its
// length; a put of length 0 fills a whole slot and records the slot size. Every call that reads
// or moves the indices takes the kernel lock (channel 16).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace datalink {

struct RingBuffer {
    uint16_t readIndex = 0;
    uint16_t writeIndex = 0;
    uint16_t slotSize = 0;
    uint16_t mask = 0;  // slots − 1
    std::vector<std::unique_ptr<uint8_t[]>> slots;
    std::vector<uint16_t> lengths;
};

// None when any block cannot be allocated.
RingBuffer* ringCreate(uint16_t slotSize, uint16_t count);
// Frees the ring and clears the caller's pointer.
void ringDestroy(RingBuffer** ring);
// 1 stored; 0 when full or the length exceeds the slot size. With a source the bytes are copied.
int16_t ringPut(RingBuffer* ring, const void* source, uint16_t length);
// The oldest slot, not taken; 0 when empty.
int16_t ringPeek(RingBuffer* ring, uint8_t** slot);
// Discards the oldest entry; 0 when empty.
int16_t ringDrop(RingBuffer* ring);
// Discards every entry.
void ringDiscard(RingBuffer* ring);
// The length of the oldest entry; 0 when empty.
uint16_t ringPeekLength(RingBuffer* ring);
uint16_t ringCount(RingBuffer* ring);

}  // namespace datalink
