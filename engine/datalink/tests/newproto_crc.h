// The CRC that closes a new-protocol message, for the tests that build the ECU's messages.
#pragma once

#include <cstdint>
#include <vector>

#include "protocols/newproto/crc16.h"

namespace datalink::tests {

// `message` with its CRC after it, high byte first.
inline std::vector<uint8_t> withCrc(std::vector<uint8_t> message) {
    const uint16_t crc = mfp::crc16(message.data(), message.size());
    message.push_back(uint8_t(crc >> 8));
    message.push_back(uint8_t(crc));
    return message;
}

}  // namespace datalink::tests
