// ConvertByteOrder; see util/byte_order.h.
#include "util/byte_order.h"

namespace util {

// Keeps or reverses the low size bytes of a value and drops the higher ones, an order set in the
// mask beating the value's own: 0x1234 over two bytes reverses to 0x3412.
uint32_t ConvertByteOrder(uint32_t value, uint32_t size, uint32_t valueOrder, uint32_t overrideMask,
                          uint32_t hostOrder) {
    if (size < 1 || size > 4) throw ByteCountError();
    const bool keep = (overrideMask & hostOrder) != 0 ||
                      ((overrideMask & (kOrderMsb | kOrderLsb)) == 0 && valueOrder == hostOrder);
    uint32_t out = 0;
    for (uint32_t i = 0; i < size; ++i) {
        const uint32_t byte = (value >> (8 * i)) & 0xFF;
        out |= byte << (8 * (keep ? i : size - 1 - i));
    }
    return out;
}

}  // namespace util
