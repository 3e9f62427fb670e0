// Item format of the communication trace (trace_item.h).
#include "comtrace/trace_item.h"

#include "base/byte_order.h"

namespace kavolib::comtrace {

// Sizes raw trace items and rewrites their time stamps. The type decides whether byte 1 counts as
// a data length; itemLength and ringStep build on that answer, and both in-place rewriters take
// their time value from convertTime.
bool carriesData(uint8_t type) {
    switch (type) {
        case 0: case 15: case 20: case 32: case 33: case 34: case 48: case 49: case 224:
        case 240: case 242:
            return true;
        default:
            return type >= 208 && type <= 215;
    }
}

uint32_t itemLength(const uint8_t* raw) {
    return carriesData(raw[0]) ? kItemGranularity + raw[1] : kItemGranularity;
}

uint32_t ringStep(const uint8_t* raw) {
    const uint32_t length = itemLength(raw);
    // Adding 5 before the division rounds up: 8 data bytes give a length of 14 and a step of 18.
    return (length + kItemGranularity - 1) / kItemGranularity * kItemGranularity;
}

uint32_t convertTime(uint32_t raw, uint16_t shift, uint16_t divisor) {
    // A shift past the 64 bits leaves nothing, as the wide computation would.
    uint64_t value = shift < 64 ? uint64_t(raw) << shift : 0;
    if (divisor != 0) value /= divisor;
    return static_cast<uint32_t>(value);
}

void convertTimeInPlace(uint8_t* raw, uint16_t shift, uint16_t divisor) {
    if (raw[0] == kTypeText) return;
    base::writeLe32(raw + 2, convertTime(base::readLe32(raw + 2), shift, divisor));
}

void toComTraceItem(uint8_t* raw, bool convert, uint16_t shift, uint16_t divisor) {
    // Length and time are both read before the first write, because the new time stamp covers
    // bytes 1..4 and with them the old length.
    const uint8_t length = raw[1];
    uint32_t time = base::readLe32(raw + 2);
    if (convert && raw[0] != kTypeText) time = convertTime(time, shift, divisor);
    base::writeLe32(raw + 1, time);
    raw[5] = length;
}

}  // namespace kavolib::comtrace
