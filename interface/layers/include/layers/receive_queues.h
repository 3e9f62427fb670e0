// The receive queues of one link connection: a 64 KB ring per channel (0..2), filled by the
// receive thread, read by ReadData on any of the caller's threads. Each ring has its own lock.
//
// A ring never overwrites unread bytes. What happens to a telegram that does not fit is chosen
// per channel, and the receive thread must never block on it (it also carries channel 0's
// answers):
//   - the trace channel (1) drops the telegram and, once room is back, puts an overrun item
//     {2,0,0,0,0,0} in front of the next telegram, so the trace reader sees the gap;
//   - a telegram channel (0, 2) refuses it and the link breaks (kQueueOverflow), so the caller
//     gets the broken-link result instead of answers with a hole.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "layers/link_protocol.h"

namespace layers::link {

enum class OverflowPolicy : uint8_t { breakLink, dropAndMark };

inline constexpr OverflowPolicy overflowPolicyOf(int32_t channel) {
    return channel == kTraceChannel ? OverflowPolicy::dropAndMark : OverflowPolicy::breakLink;
}

class ReceiveQueues {
  public:
    enum class Append : uint8_t {
        queued,          // the bytes are in the ring
        refusedChannel,  // no ring for this channel
        dropped,         // trace channel full: dropped, an overrun item will follow
        overflow,        // telegram channel full: nothing queued, the link must break
    };

    // Zero-filled rings for channels 0..count-1 (count at most 3); earlier rings go away.
    void create(uint16_t count);
    // Frees every ring; reads then answer -1.
    void release();

    Append append(int32_t channel, std::span<const uint8_t> bytes);
    // Bytes copied (0 when the ring is empty), -1 for a channel without ring or a size of
    // 65,537 or more (nothing consumed then).
    int32_t read(int32_t channel, uint8_t* buffer, int32_t size);
    // Bytes waiting in a channel's ring (0 without ring).
    size_t waiting(int32_t channel) const;

  private:
    struct Ring {
        mutable std::mutex lock;
        std::vector<uint8_t> bytes;  // empty while the channel has no ring
        size_t readPos = 0;
        size_t count = 0;
        bool overrun = false;  // data was dropped; the overrun item is still owed
    };
    Ring* ringOf(int32_t channel);
    static void putLocked(Ring& r, std::span<const uint8_t> bytes);

    std::array<Ring, kMaxChannels> rings_;
};

}  // namespace layers::link
