// ConvertByteOrder as module detection calls it: the low `size` bytes of a module value, kept
// when (mask AND toOrder) is not 0 or when mask names no order and toOrder equals fromOrder,
// reversed otherwise; the bytes above `size` are 0. A size outside 1..4 throws the plain
// integer E_INVALIDARG (an HRESULT, not a COM error object).
#pragma once

#include <cstdint>

#include "com/hresult.h"
#include "util/byte_order.h"

namespace detection {

inline uint32_t ConvertByteOrder(uint32_t value, uint32_t size, uint32_t fromOrder, uint32_t mask,
                                 uint32_t toOrder) {
    try {
        return util::ConvertByteOrder(value, size, fromOrder, mask, toOrder);
    } catch (const util::ByteCountError& error) {
        throw error.hresult();
    }
}

}  // namespace detection
