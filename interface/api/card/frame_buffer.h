// The PC-card driver's frame buffer of one context: 1024 bytes holding one frame, u16
// little-endian length L (the bytes after the length field, checksum included), L-1 payload
// bytes and a checksum byte (XOR of the payload). An empty frame is three zero bytes. The same
// buffer holds the frame to send and, after an exchange, the frame received.
//
// Fill state after a put: 0 the bytes fitted with room to spare, 2 they filled the buffer
// exactly, 3 they did not fit and were cut.
#pragma once

#include <array>
#include <cstdint>

namespace kavolib::card {

class FrameBuffer {
  public:
    static constexpr uint16_t kSize = 1024;
    static constexpr int32_t kMaxOffset = 1020;
    // Fill states.
    static constexpr uint8_t kRoomLeft = 0, kFull = 2, kCut = 3;

    // Length 0 (no frame), fill state 0: the state after an open.
    void reset();
    // An empty frame (length 3, three zero bytes), fill state 0.
    void clear();
    // Appends in place of the checksum; rewrites the length field and the checksum. Returns
    // the number of bytes taken.
    uint16_t put(const uint8_t* bytes, uint16_t n);
    // Payload bytes from `offset` (limited to 1020): mode 1 copies up to `requested` into
    // dest, mode 2 gives their address through *pointer instead. Returns the count.
    uint16_t get(uint8_t* dest, uint16_t requested, int32_t mode, int32_t offset, const uint8_t** pointer = nullptr);

    // A received frame of `length` bytes was copied to data().
    void setReceived(uint16_t length);

    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    uint16_t length() const { return length_; }
    uint8_t fillState() const { return fill_; }

  private:
    std::array<uint8_t, kSize> bytes_{};
    uint16_t length_ = 0;
    uint8_t fill_ = 0;
};

}  // namespace kavolib::card
