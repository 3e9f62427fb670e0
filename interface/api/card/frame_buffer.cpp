/*
 * Builds and reads one length-prefixed, checksummed frame in a fixed array. clear starts an empty
 * frame, put extends it and keeps it valid after every call, and get hands out payload without
 * consuming it. After an exchange the bytes are written through data() and setReceived records how
 * many count.
 */
#include "card/frame_buffer.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"

namespace kavolib::card {

void FrameBuffer::reset() {
    length_ = 0;
    fill_ = 0;
}

void FrameBuffer::clear() {
    std::memset(bytes_.data(), 0, 3);
    length_ = 3;
    fill_ = 0;
}

uint16_t FrameBuffer::put(const uint8_t* bytes, uint16_t n) {
    if (length_ < 3) clear();
    const uint16_t room = static_cast<uint16_t>(kSize - length_);
    fill_ = n < room ? kRoomLeft : n == room ? kFull : kCut;
    const uint16_t taken = std::min(n, room);
    // The copy starts on the old checksum byte. Putting 0x10, 0x20 into an empty frame fills
    // indices 2 and 3, makes the length 5 and the length field 3, and puts the checksum 0x30 at
    // index 4.
    if (taken && bytes) std::memcpy(bytes_.data() + length_ - 1, bytes, taken);
    length_ = static_cast<uint16_t>(length_ + taken);
    base::writeLe16(bytes_.data(), static_cast<uint16_t>(length_ - 2));
    uint8_t sum = 0;
    for (uint16_t i = 2; i + 1 < length_; ++i) sum ^= bytes_[i];
    bytes_[length_ - 1] = sum;
    return taken;
}

uint16_t FrameBuffer::get(uint8_t* dest, uint16_t requested, int32_t mode, int32_t offset, const uint8_t** pointer) {
    offset = std::clamp<int32_t>(offset, 0, kMaxOffset);
    // The 3 leaves out the two length bytes and the checksum, so a frame of length 5 offers 2
    // bytes at offset 0 and none from offset 2 on.
    const int32_t available = offset < length_ - 3 ? length_ - offset - 3 : 0;
    const uint16_t count = static_cast<uint16_t>(std::min<int32_t>(requested, available));
    if (mode == 1 && dest && count) std::memcpy(dest, bytes_.data() + 2 + offset, count);
    if (mode == 2 && pointer) *pointer = bytes_.data() + 2 + offset;
    fill_ = 0;
    return count;
}

void FrameBuffer::setReceived(uint16_t length) {
    length_ = std::min(length, kSize);
    fill_ = 0;
}

}  // namespace kavolib::card
