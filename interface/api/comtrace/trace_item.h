// The items of the communication trace, as the interface writes them into the ring and as
// the readers get them back.
//
// Raw item (in the ring, as delivered on channel 1): byte 0 type, byte 1 data length n,
// bytes 2..5 raw time stamp (LE; a sequence number for type 240), then n data bytes. An item
// of a type that carries data occupies 6 + n bytes rounded up to a multiple of 6; any other
// item occupies 6 bytes whatever its byte 1 says.
//
// ComTraceItem (what a reader is handed, rewritten in place in the ring): byte 0 type,
// bytes 1..4 time stamp (LE, converted), byte 5 data length n, then the n data bytes.
//
// Time conversion: raw << shift, divided by the divisor unless it is 0, in 64 bits and cut to
// 32. Type 240 keeps its sequence number.
#pragma once

#include <cstdint>

namespace kavolib::comtrace {

inline constexpr uint32_t kItemGranularity = 6;

// Types this trace gives a meaning to.
inline constexpr uint8_t kTypeOverrun = 2;
inline constexpr uint8_t kTypeWrapMarker = 15;
inline constexpr uint8_t kTypeText = 240;

// The six bytes of the overrun item a reader is given when it lost items.
inline constexpr uint8_t kOverrunItem[kItemGranularity] = {kTypeOverrun, 0, 0, 0, 0, 0};

// The types whose items carry data bytes: 0, 15, 20, 32, 33, 34, 48, 49, 208..215, 224, 240,
// 242.
bool carriesData(uint8_t type);

// Length of a raw item for the caller: 6 + n for types with data, else 6.
uint32_t itemLength(const uint8_t* raw);
// Bytes the raw item occupies in the ring: its length rounded up to a multiple of 6.
uint32_t ringStep(const uint8_t* raw);

// The converted time stamp of a raw time value.
uint32_t convertTime(uint32_t raw, uint16_t shift, uint16_t divisor);

// Converts the raw item's time stamp in place, keeping the raw layout (the block copy of
// KavoComTrcGetTrace). Type 240 is left as it is.
void convertTimeInPlace(uint8_t* raw, uint16_t shift, uint16_t divisor);
// Turns a raw item into a ComTraceItem in place; the time stamp is converted when `convert`
// is set and the type is not 240.
void toComTraceItem(uint8_t* raw, bool convert, uint16_t shift, uint16_t divisor);

}  // namespace kavolib::comtrace
