// Receive rings of the link connection.
#include "layers/receive_queues.h"

#include <algorithm>

namespace layers::link {

// Gives the first count channels an empty ring and the others no storage at all, which append and
// read take as a closed channel. Unread bytes are lost. The locks are taken one ring at a time.
void ReceiveQueues::create(uint16_t count) {
    for (uint16_t i = 0; i < kMaxChannels; ++i) {
        Ring& r = rings_[i];
        std::lock_guard g(r.lock);
        r.bytes.assign(i < count ? kQueueSize : 0, 0);
        r.bytes.shrink_to_fit();
        r.readPos = 0;
        r.count = 0;
        r.overrun = false;
    }
}

void ReceiveQueues::release() {
    create(0);
}

ReceiveQueues::Ring* ReceiveQueues::ringOf(int32_t channel) {
    if (channel < 0 || channel >= int32_t(kMaxChannels)) return nullptr;
    return &rings_[size_t(channel)];
}

// The caller holds the ring's lock and has checked the room; nothing is checked here. With the
// write position 3 bytes before the end, 5 bytes are split into 3 at the end and 2 at the start.
void ReceiveQueues::putLocked(Ring& r, std::span<const uint8_t> bytes) {
    size_t writePos = (r.readPos + r.count) % kQueueSize;
    const size_t first = std::min(bytes.size(), kQueueSize - writePos);
    std::copy_n(bytes.begin(), first, r.bytes.begin() + long(writePos));
    std::copy(bytes.begin() + long(first), bytes.end(), r.bytes.begin());
    r.count += bytes.size();
}

ReceiveQueues::Append ReceiveQueues::append(int32_t channel, std::span<const uint8_t> bytes) {
    Ring* r = ringOf(channel);
    if (!r) return Append::refusedChannel;
    std::lock_guard g(r->lock);
    if (r->bytes.empty()) return Append::refusedChannel;
    const size_t room = kQueueSize - r->count;
    // Under this policy the bytes go in whole or not at all, and the caller learns of the
    // overflow.
    if (overflowPolicyOf(channel) == OverflowPolicy::breakLink) {
        if (bytes.size() > room) return Append::overflow;
        putLocked(*r, bytes);
        return Append::queued;
    }
    // After a drop, the overrun item must fit together with the next bytes. It then stands in the
    // queue exactly where data is missing, once per gap however many appends were dropped.
    const size_t owed = r->overrun ? kOverrunItem.size() : 0;
    if (bytes.size() + owed > room) {
        r->overrun = true;
        return Append::dropped;
    }
    if (r->overrun) putLocked(*r, kOverrunItem);
    r->overrun = false;
    putLocked(*r, bytes);
    return Append::queued;
}

int32_t ReceiveQueues::read(int32_t channel, uint8_t* buffer, int32_t size) {
    Ring* r = ringOf(channel);
    if (!r) return -1;
    std::lock_guard g(r->lock);
    if (r->bytes.empty()) return -1;
    if (r->count == 0) return 0;
    // Checked after the empty case, so a bad size on an empty open queue yields 0, not -1.
    if (size >= kMaxReadSize + 1 || size < 0) return -1;
    const size_t n = std::min(size_t(size), r->count);
    if (n == 0) return 0;
    const size_t first = std::min(n, kQueueSize - r->readPos);
    std::copy_n(r->bytes.begin() + long(r->readPos), first, buffer);
    std::copy_n(r->bytes.begin(), n - first, buffer + first);
    r->readPos = (r->readPos + n) % kQueueSize;
    r->count -= n;
    return int32_t(n);
}

size_t ReceiveQueues::waiting(int32_t channel) const {
    if (channel < 0 || channel >= int32_t(kMaxChannels)) return 0;
    const Ring& r = rings_[size_t(channel)];
    std::lock_guard g(r.lock);
    return r.count;
}

}  // namespace layers::link
