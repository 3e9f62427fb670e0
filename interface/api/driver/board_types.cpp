// The mapping of interface type codes to board types and the trace columns of the board
// parameter table. The card geometry columns live with the PC-card driver.
#include "driver/board_types.h"

namespace kavolib::driver {

uint16_t boardTypeOf(uint16_t typeCode) {
    switch (typeCode) {
        case 0x203: return 0;
        case 0x101: case 0x102: return 1;
        case 0x105: return 2;
        case 0x120: return 3;
        case 0x200: case 0x201: return 4;
        case 0x204: return 5;
        case 0x130: case 0x131: return 6;
        case 0x140: return 7;
        case 0x210: return 8;
        case 0x150: case 0x160: case 0x220: case 0x230: return 9;
        case 0x151: case 0x161: case 0x221: return 10;
        case 0x231: return 12;
        default: return kBoardUnknown;
    }
}

const BoardParameters* boardParameters(uint16_t boardType) {
    static const BoardParameters rows[kBoardTypeCount] = {
        {1, 6, 5, 65536}, {1, 6, 5, 65536}, {1, 5, 3, 65536}, {1, 8, 25, 65536},
        {1, 6, 5, 65536}, {1, 6, 5, 65536}, {1, 6, 5, 65536}, {1, 6, 5, 65536},
        {1, 6, 5, 65536}, {1, 6, 5, 65536}, {1, 6, 5, 65536}, {1, 6, 5, 65536},
        {1, 6, 5, 65536},
    };
    return boardType < kBoardTypeCount ? &rows[boardType] : nullptr;
}

}  // namespace kavolib::driver
