// The token engine's operator codes and value types the generated expressions use, and the
// element identifier that stands for the desired value of the item being written.
#pragma once

#include <cstdint>

namespace tvldata {

constexpr uint8_t kDataRead = 39, kDataWrite = 40, kDivide = 41, kMultiply = 65, kSignedInt = 69,
                  kTextOf = 83, kSimReadArray = 70, kSimWrite = 71, kSimWriteArray = 72;
constexpr uint8_t kUchar = 0, kUshort = 2, kShort = 3, kUlong = 4, kFloat = 6, kText = 8;
constexpr uint16_t kDesiredValue = 0xFFFF;

// The bytes a data read of `type` asks for: numbers by their width (floats travel as two
// bytes), texts by `textSize`.
inline uint16_t linkWidthOf(uint8_t type, uint16_t textSize = 16) {
    switch (type) {
        case kUchar:
            return 1;
        case kUlong:
            return 4;
        case kText:
            return textSize;
        default:
            return 2;
    }
}

}  // namespace tvldata
