// The request descriptors the communicator hands to the data-link library, and the
// gas-engine controller's block that replaces a descriptor's offset and the fields after it.
#pragma once

#include <cstdint>
#include <cstring>

#include "datalink/wnx.h"

namespace download {

// Bytes 12-20 of a read or write descriptor for the gas-engine controller: the code, two
// 16-bit fields and a 32-bit field, little-endian.
struct ControllerBlock {
    uint8_t code = 0;
    uint16_t a = 0;
    uint16_t b = 0;
    uint32_t c = 0;
};

inline constexpr size_t kControllerBlockOffset = 12;
inline constexpr size_t kControllerBlockSize = 9;

template <class Descriptor>
void putControllerBlock(Descriptor& descriptor, const ControllerBlock& block) {
    static_assert(sizeof(Descriptor) >= kControllerBlockOffset + kControllerBlockSize);
    const uint8_t bytes[kControllerBlockSize] = {block.code,
                                                 uint8_t(block.a),
                                                 uint8_t(block.a >> 8),
                                                 uint8_t(block.b),
                                                 uint8_t(block.b >> 8),
                                                 uint8_t(block.c),
                                                 uint8_t(block.c >> 8),
                                                 uint8_t(block.c >> 16),
                                                 uint8_t(block.c >> 24)};
    std::memcpy(reinterpret_cast<uint8_t*>(&descriptor) + kControllerBlockOffset, bytes,
                sizeof bytes);
}

inline WNX_READ_PARAMS readDescriptor(uint32_t length, uint32_t type, uint32_t name,
                                      uint32_t offset) {
    WNX_READ_PARAMS descriptor;
    std::memset(&descriptor, 0, sizeof descriptor);
    descriptor.length = length;
    descriptor.readType = type;
    descriptor.name = name;
    descriptor.address = offset;
    return descriptor;
}

inline WNX_WRITE_PARAMS writeDescriptor(uint32_t length, uint32_t type, uint32_t name,
                                        uint32_t offset, uint32_t method) {
    WNX_WRITE_PARAMS descriptor;
    std::memset(&descriptor, 0, sizeof descriptor);
    descriptor.length = length;
    descriptor.writeType = type;
    descriptor.name = name;
    descriptor.address = offset;
    descriptor.writeMethod = method;
    return descriptor;
}

// A controller descriptor: length 2, every field 0 but the block.
template <class Descriptor>
Descriptor controllerDescriptor(const ControllerBlock& block) {
    Descriptor descriptor;
    std::memset(&descriptor, 0, sizeof descriptor);
    descriptor.length = 2;
    putControllerBlock(descriptor, block);
    return descriptor;
}

}  // namespace download
