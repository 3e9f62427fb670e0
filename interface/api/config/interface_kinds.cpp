// The interface classification table (interface_kinds.h).
#include "config/interface_kinds.h"

namespace kavolib {
namespace {

// Translates an interface type code into a kind through one table, and the kind into a display
// name, a unit type code or a loader group through switches and ranges. Callers classify first and
// pass the kind on.
struct TypeRow {
    uint16_t code;
    InterfaceClass cls;
};

// Kind and real class can differ: 0x151 has kind 10 but class 9, and 0x160 the reverse. Keep codes
// unique, since the first matching row wins.
constexpr TypeRow kTypes[] = {
    {0x101, {1, 1}},  {0x102, {1, 1}},  {0x105, {2, 2}},   {0x120, {3, 3}},
    {0x130, {6, 6}},  {0x131, {6, 6}},  {0x140, {7, 7}},   {0x150, {9, 9}},
    {0x151, {10, 9}}, {0x160, {9, 10}}, {0x161, {10, 10}}, {0x200, {4, 4}},
    {0x201, {4, 4}},  {0x203, {0, 0}},  {0x204, {5, 5}},   {0x210, {8, 8}},
    {0x220, {9, 11}}, {0x221, {10, 11}}, {0x230, {9, 12}}, {0x231, {12, 12}},
};

}  // namespace

InterfaceClass classifyType(uint16_t typeCode) {
    for (const TypeRow& row : kTypes)
        if (row.code == typeCode) return row.cls;
    return {kUnknownKind, kUnknownKind};
}

const char* typeNameOf(uint16_t kind, uint16_t typeCode) {
    switch (kind) {
    case 0: return "Kavo-Vask";
    case 1: return "Kavocard";
    case 2: return "Kavocard2";
    case 3: return "Kavo-WP7";
    case 4: return "ED_Jorvast";
    case 5: return "KavoFelwick";
    case 6: return "Kavonet";
    case 7: return "Kavopci";
    case 8: return "Kavo-Trelm";
    case 9:
    case 10:
        if (typeCode == 0x150 || typeCode == 0x151) return "Travet";
        if (typeCode == 0x160 || typeCode == 0x161) return "Glimmet";
        if (typeCode == 0x220 || typeCode == 0x221) return "VaskGorsand";
        // Reached by 0x230, for example, which has kind 9 but none of the codes above.
        return "VCI";
    case 12: return "VCI";
    default: return "???";
    }
}

uint16_t unitTypeCodeOf(uint16_t kind) {
    switch (kind) {
    case 0: return 7;
    case 1: return 6;
    case 2: return 9;
    case 3: return 8;
    case 4: return 10;
    case 5: return 11;
    case 6: return 12;
    case 7: return 13;
    case 8: return 14;
    case 9: return 15;
    case 12: return 16;
    default: return 0xFFFF;
    }
}

uint16_t loaderGroupOf(uint16_t kind) {
    if (kind == 6) return 3;
    // The upper bound also keeps kUnknownKind out, which therefore gets group 2.
    if (kind >= 8 && kind <= 11) return 4;
    if (kind == 12) return 5;
    return 2;
}

}  // namespace kavolib
