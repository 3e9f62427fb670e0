/*
 * Keeps a queue of fixed-size slots addressed by two indices that wrap with a mask. ringPut fills
 * the slot at writeIndex; a consumer calls ringPeek and ringPeekLength, uses the slot, then frees
 * it with ringDrop. A null ring or a lock not taken gives 0, the same answer as a full or empty
 * ring.
 */
#include "kernel/ring.h"

#include <cstring>
#include <new>

#include "kernel/os_lock.h"

namespace datalink {
namespace {

// The caller holds the kernel lock. The mask handles the wrap: with mask 7, read 6 and write 1, −5
// & 7 gives 3 entries.
uint16_t countLocked(const RingBuffer& ring) {
    return uint16_t((ring.writeIndex - ring.readIndex) & ring.mask);
}

}  // namespace

RingBuffer* ringCreate(uint16_t slotSize, uint16_t count) {
    uint32_t slots = 1;
    while (slots <= count) slots <<= 1;
    // Keeps the mask within 0x7FFF: a count of 32767 still gets 32768 slots, one of 32768 is
    // refused.
    if (slots > 0x8000u) return nullptr;
    auto* ring = new (std::nothrow) RingBuffer;
    if (!ring) return nullptr;
    try {
        ring->slots.resize(slots);
        ring->lengths.assign(slots, 0);
        for (auto& slot : ring->slots) slot.reset(new uint8_t[slotSize ? slotSize : 1]());
    } catch (const std::bad_alloc&) {
        delete ring;
        return nullptr;
    }
    ring->slotSize = slotSize;
    ring->mask = uint16_t(slots - 1);
    return ring;
}

void ringDestroy(RingBuffer** ring) {
    if (!ring) return;
    delete *ring;
    *ring = nullptr;
}

int16_t ringPut(RingBuffer* ring, const void* source, uint16_t length) {
    if (!ring) return 0;
    ChannelLock lock(kChannelKernel);
    if (!lock.taken() || countLocked(*ring) >= ring->mask || length > ring->slotSize) return 0;
    if (length == 0) length = ring->slotSize;
    // Without a source the slot keeps its old bytes, yet the entry still counts.
    if (source) std::memcpy(ring->slots[ring->writeIndex].get(), source, length);
    ring->lengths[ring->writeIndex] = length;
    ring->writeIndex = uint16_t((ring->writeIndex + 1) & ring->mask);
    return 1;
}

int16_t ringPeek(RingBuffer* ring, uint8_t** slot) {
    if (!ring) return 0;
    ChannelLock lock(kChannelKernel);
    if (!lock.taken() || countLocked(*ring) == 0) return 0;
    // The pointer is used after the lock is gone; it stays good until ringDrop or ringDiscard, as
    // ringPut does not write to a slot still in the queue.
    if (slot) *slot = ring->slots[ring->readIndex].get();
    return 1;
}

int16_t ringDrop(RingBuffer* ring) {
    if (!ring) return 0;
    ChannelLock lock(kChannelKernel);
    if (!lock.taken() || countLocked(*ring) == 0) return 0;
    ring->readIndex = uint16_t((ring->readIndex + 1) & ring->mask);
    return 1;
}

void ringDiscard(RingBuffer* ring) {
    if (!ring) return;
    ChannelLock lock(kChannelKernel);
    // Moves only the read side, so the producer's next slot stays the same.
    if (lock.taken()) ring->readIndex = ring->writeIndex;
}

uint16_t ringPeekLength(RingBuffer* ring) {
    if (!ring) return 0;
    ChannelLock lock(kChannelKernel);
    if (!lock.taken() || countLocked(*ring) == 0) return 0;
    return ring->lengths[ring->readIndex];
}

uint16_t ringCount(RingBuffer* ring) {
    if (!ring) return 0;
    ChannelLock lock(kChannelKernel);
    return lock.taken() ? countLocked(*ring) : 0;
}

}  // namespace datalink
