// Classification of the installed interface's type code (hollen/kavo_type.h): the interface
// kind the API works with, the real-type class, the type name shown to applications ("Type"
// key, unit entries) and the unit type code of the unit entries. Codes the table does not
// know have kind, class and unit type 0xFFFF and the name "???".
#pragma once

#include <cstdint>

namespace kavolib {

inline constexpr uint16_t kUnknownKind = 0xFFFF;

struct InterfaceClass {
    uint16_t kind;
    uint16_t realClass;
};

InterfaceClass classifyType(uint16_t typeCode);
// The name by kind; kinds 9 and 10 are told apart by the type code.
const char* typeNameOf(uint16_t kind, uint16_t typeCode);
uint16_t unitTypeCodeOf(uint16_t kind);
// The firmware loader's grouping: kind 6 -> 3, kinds 8..11 -> 4, kind 12 -> 5, else 2.
uint16_t loaderGroupOf(uint16_t kind);

}  // namespace kavolib
