// Reading the little-endian fields of a command: a field past the command's end reads as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/byte_order.h"

namespace vci {

inline uint16_t le16(std::span<const uint8_t> p, size_t at) {
    return p.size() >= at + 2 ? base::readLe16(&p[at]) : 0;
}

}  // namespace vci
