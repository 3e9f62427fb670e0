// The J1939-73 stop/start broadcast message DM13 (PDU format 223) as the library sends it, and
// the 16-byte command data block a caller gives with commands 3 (stop) and 4 (start):
//   offset 0, 32-bit selection: bits 0-8 pick the DM13 data-link fields, higher bits are ignored;
//   offset 4, 16-bit allNodes: non-zero sends to every node (255) and awaits no answer.
//
// A command message holds one 2-bit field per selection bit (00 stop, 01 start; 11 "no change"
// where the bit is clear), in the standard's order: byte 0 bits 0-3 from the top down, byte 1
// bits 4-7, byte 2 bit 8 in its top two bits; bytes 3-7 are 0xFF. The hold message keeps every
// field at 11 and carries the hold signal 0001 in the top nibble of byte 3.
#pragma once

#include <cstdint>

#include "base/byte_order.h"
#include "protocols/generic_request.h"

namespace datalink {

inline constexpr uint8_t kDm13PduFormat = 223;
inline constexpr uint8_t kJ1939Global = 255;
inline constexpr uint16_t kDm13Length = 8;
inline constexpr int32_t kJ73StopBroadcast = 3;
inline constexpr int32_t kJ73StartBroadcast = 4;
inline constexpr uint32_t kDm13SelectionBits = 0x1FF;
inline constexpr uint16_t kJ73CommandDataBytes = 16;

inline uint32_t j73Selection(const uint8_t* commandData) {
    return base::readLe32(commandData);
}
inline void setJ73Selection(uint8_t* commandData, uint32_t selection) {
    base::writeLe32(commandData, selection);
}
inline uint16_t j73AllNodes(const uint8_t* commandData) {
    return base::readLe16(commandData + 4);
}

// Writes the 8 bytes of a stop (3) or start (4) command for the selection.
inline void writeDm13Command(int32_t command, uint32_t selection, uint8_t* out) {
    const uint8_t value = command == kJ73StartBroadcast ? 1 : 0;
    uint8_t fields[3] = {0xFF, 0xFF, 0xFF};
    for (unsigned bit = 0; bit <= 8; ++bit) {
        if (!(selection & (1u << bit))) continue;
        const unsigned shift = 6 - 2 * (bit % 4);
        uint8_t& byte = fields[bit / 4];
        byte = uint8_t((byte & ~(3u << shift)) | (unsigned(value) << shift));
    }
    for (int i = 0; i < 3; ++i) out[i] = fields[i];
    for (int i = 3; i < kDm13Length; ++i) out[i] = 0xFF;
}

inline void writeDm13Hold(uint8_t* out) {
    for (int i = 0; i < kDm13Length; ++i) out[i] = 0xFF;
    out[3] = 0x1F;
}

// The requests of the family send 8-byte DM13 messages with no head byte of their own: the
// message is what appendMessage writes, from the buffer's start.
class Dm13Request : public GenericRequest {
  public:
    using GenericRequest::GenericRequest;
    int16_t buildMessage() override {
        longAnswer_ = 0;
        chain_.clear();
        uint8_t* at = buffer_;
        if (!at) return 0;
        appendMessage(at);
        messageLength_ = uint16_t(at - buffer_);
        chainLength_ = messageLength_;
        return chain_.addSegment(chain_.first(), 0, buffer_, messageLength_, 1);
    }
    uint8_t messageHead() override { return 0; }
    const uint8_t* linkHeader() const override { return header_; }

  protected:
    // Source (the transmitter's template supplies it), destination, PDU format, then zeros.
    uint8_t header_[7] = {0, kJ1939Global, kDm13PduFormat, 0, 0, 0, 0};
};

}  // namespace datalink
