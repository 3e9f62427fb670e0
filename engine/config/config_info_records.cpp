// symbolicTypeOfKind; see config_info_records.h.
#include "config_info_records.h"

namespace config {

// Plain numbers and named constants share one code space: 8 is kKindEnumeration and gives
// SymEnumeration, 19 is kKindContiguousField and gives SymArray. A new constant whose value
// repeats a label here does not compile.
tagQzSymbolicType symbolicTypeOfKind(int32_t kind) {
    switch (kind) {
        case 1:
        case 15:
        case 16:
        case 17:
        case 18:
        case kKindContiguousField:
            return tagQzSymbolicType::SymArray;
        case 2:
        case kKindEnumeration:
            return tagQzSymbolicType::SymEnumeration;
        case 3:
        case 11:
            return tagQzSymbolicType::SymDataBlock;
        case 4:
            return tagQzSymbolicType::SymCodeBlock;
        case 5:
        case 7:
        case 14:
            return tagQzSymbolicType::SymStructure;
        case 6:
            return tagQzSymbolicType::SymDateTime;
        case 9:
        case 12:
            return tagQzSymbolicType::SymInteger;
        case 10:
            return tagQzSymbolicType::SymFloatingPoint;
        case 13:
            return tagQzSymbolicType::SymString;
        case kKindTis:
        case kKindGroup:
            return tagQzSymbolicType::SymGrouping;
        case kKindOperation:
            return tagQzSymbolicType::SymOperation;
        // Codes 1 to 18 all have a label above, so this catches 0 (kKindNone), the unassigned 21,
        // negatives and anything above 23.
        default:
            return tagQzSymbolicType::SymDataSource;
    }
}

}  // namespace config
