// Board types: the small number the driver layer works with instead of the interface type
// code, and the board parameter rows the communication trace reads (trace-capable flag,
// time-stamp shift and divisor, ring item count). Types 0 to 7 are PC cards, 8 to 12
// interfaces behind a device layer; 0xFFFF is unknown.
#pragma once

#include <cstdint>

namespace kavolib::driver {

inline constexpr uint16_t kBoardUnknown = 0xFFFF;
inline constexpr uint16_t kBoardTypeCount = 13;
// The WP7 PC card, whose I/O port is set up when it is connected and signals its channels.
inline constexpr uint16_t kBoardWp7 = 3;

struct BoardParameters {
    uint8_t traceCapable;
    uint8_t traceShift;
    uint16_t traceDivisor;
    uint32_t traceItems;
};

// The board type of an interface type code; kBoardUnknown for a code no board has.
uint16_t boardTypeOf(uint16_t typeCode);

// The row of a board type; nullptr for a type outside the table.
const BoardParameters* boardParameters(uint16_t boardType);

}  // namespace kavolib::driver
