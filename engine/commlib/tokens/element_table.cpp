// The table of element kinds. Rows in code order: the constants (code = kind = data type),
// then the operators. Columns: code, symbol, class, kind, shape, operand rule, fixed operand
// count, record encoding, lower and upper figure, mark, operator flag, slave count, parameter
// mask, master kind. CHS is given no figures and keeps the defaults.
#include "commlib/element_table.h"

#include <array>

namespace {

using S = tvlCtorShape;
using A = tvlArityRule;

// clang-format off
constexpr std::array<tvlElementRow, 91> kRows{{
    {0, "", "BINUCHAR_Ctor", 0, S::Constant, A::Fixed, 0, 0, -1, -1, 0, 0, 0, 0, -1},
    {1, "", "BINCHAR_Ctor", 1, S::Constant, A::Fixed, 0, 0, -1, -1, 0, 0, 0, 0, -1},
    {2, "", "BINUSHORT_Ctor", 2, S::Constant, A::Fixed, 0, 0, -1, -1, 0, 0, 0, 0, -1},
    {3, "", "BINSHORT_Ctor", 3, S::Constant, A::Fixed, 0, 0, -1, -1, 0, 0, 0, 0, -1},
    {4, "", "BINULONG_Ctor", 4, S::Constant, A::Fixed, 0, 0, -1, -1, 0, 0, 0, 0, -1},
    {5, "", "BINLONG_Ctor", 5, S::Constant, A::Fixed, 0, 0, -1, -1, 0, 0, 0, 0, -1},
    {6, "", "BINFLOAT_Ctor", 6, S::Constant, A::Fixed, 0, 0, -1, -1, 0, 0, 0, 0, -1},
    {7, "", "BINDOUBLE_Ctor", 7, S::Constant, A::Fixed, 0, 0, -1, -1, 0, 0, 0, 0, -1},
    {8, "", "BINTEXT_Ctor", 8, S::Constant, A::Fixed, 0, 0, -1, -1, 0, 0, 0, 0, -1},
    {9, "", "BINBINARY_Ctor", 9, S::Constant, A::Fixed, 0, 0, -1, -1, 0, 0, 0, 0, -1},
    {11, "", "BINRELTIME_Ctor", 11, S::Constant, A::Fixed, 0, 0, -1, -1, 0, 0, 0, 0, -1},
    {16, "ABS", "AbsValOp", 19, S::Operator, A::Fixed, 1, kTvlEncType, -1, -1, 0, 1, 0, 0, -1},
    {17, "+", "AddOp", 20, S::Commutative, A::Fixed, 2, kTvlEncType, -1, -1, 0, 1, 0, 0, -1},
    {18, "AN#", "AsciiNumOp", 21, S::Operator, A::Fixed, 2, kTvlEncParam2, -1, 0x7FFF, 1, 1, 0, 0, -1},
    {19, "BN#", "BinaryNumOp", 22, S::Operator, A::Fixed, 2, kTvlEncParam2, -1, 0x7FFF, 1, 1, 0, 0, -1},
    {20, "BX#", "BitExtractOp", 23, S::Operator, A::Fixed, 2, kTvlEncType | kTvlEncParam2, 1, 32, 1, 1, 0, 0, -1},
    {21, "BI#", "BitInsertOp", 24, S::Operator, A::Fixed, 3, kTvlEncType | kTvlEncParam2, 1, 32, 1, 1, 0, 0, -1},
    {24, "&", "BitwiseAndOp", 27, S::Commutative, A::Fixed, 2, kTvlEncType | kTvlEncDropped, -1, -1, 0, 1, 0, 0, -1},
    {25, "~", "BitwiseNotOp", 28, S::Operator, A::Fixed, 1, kTvlEncType | kTvlEncDropped, -1, -1, 0, 1, 0, 0, -1},
    {26, "|", "BitwiseOrOp", 29, S::Commutative, A::Fixed, 2, kTvlEncType | kTvlEncDropped, -1, -1, 0, 1, 0, 0, -1},
    {27, "^", "BitwiseXorOp", 30, S::Commutative, A::Fixed, 2, kTvlEncType | kTvlEncDropped, -1, -1, 0, 1, 0, 0, -1},
    {29, "CHS", "ChangeSignOp", 32, S::Operator, A::Fixed, 1, kTvlEncType, -1, -1, 0, 1, 0, 0, -1},
    {30, "CMD", "CommandOp", 33, S::Operator, A::Fixed, 2, 0, -1, -1, 0, 0, 0, 0, -1},
    {31, "CCM", "CompCommandOp", 34, S::Operator, A::Fixed, 3, 0, -1, -1, 0, 0, 0, 0, -1},
    {32, "CR#", "CompDataReadOp", 37, S::Operator, A::Fixed, 3, kTvlEncType | kTvlEncParam2, 1, 0x7FFF, 1, 1, 0, 0, -1},
    {33, "CW#", "CompDataWriteOp", 38, S::Operator, A::Fixed, 4, kTvlEncType | kTvlEncParam2, 1, 0x7FFF, 1, 1, 0, 0, -1},
    {34, "CX#", "CompVarSizeReadOp", 40, S::Operator, A::Fixed, 4, kTvlEncType | kTvlEncParam2, -1, 0x7FFF, 0, 1, 0, 0, -1},
    {35, "CY#", "CompVarSizeWriteOp", 42, S::Operator, A::Fixed, 5, kTvlEncType | kTvlEncParam2, -1, 0x7FFF, 0, 1, 0, 0, -1},
    {36, "CBH", "CountBitsHighOp", 43, S::Operator, A::Fixed, 1, kTvlEncType | kTvlEncDropped, -1, -1, 0, 1, 0, 0, -1},
    {37, "CBL", "CountBitsLowOp", 44, S::Operator, A::Fixed, 1, kTvlEncType | kTvlEncDropped, -1, -1, 0, 1, 0, 0, -1},
    {39, "DR#", "DataReadOp", 48, S::Operator, A::Fixed, 2, kTvlEncType | kTvlEncParam2, 1, 0x7FFF, 1, 1, 0, 0, -1},
    {40, "DW#", "DataWriteOp", 49, S::Operator, A::Fixed, 3, kTvlEncType | kTvlEncParam2, 1, 0x7FFF, 1, 1, 0, 0, -1},
    {41, "/", "DivideOp", 50, S::Operator, A::Fixed, 2, kTvlEncType, -1, -1, 0, 1, 0, 0, -1},
    {42, "==", "IsEqualOp", 51, S::Commutative, A::Fixed, 2, 0, -1, -1, 0, 1, 0, 0, -1},
    {43, "ERC", "ErrorCatchOp", 52, S::Master, A::Fixed, 1, 0, -1, -1, 0, 1, 1, 0x7FFF, -1},
    {44, "EN#", "ErrorNumOp", 53, S::Slave, A::Fixed, 0, 0, 1, 0x7FFF, 1, 1, 0, 0, 52},
    {45, "ERT", "ErrorThrowOp", 54, S::Operator, A::Fixed, 2, 0, -1, -1, 0, 1, 0, 0, -1},
    {46, "GPW", "GetPasswordOp", 56, S::Operator, A::Fixed, 0, 0, -1, -1, 0, 0, 0, 0, -1},
    {47, ">=", "GreaterOrEqualOp", 59, S::Operator, A::Fixed, 2, 0, -1, -1, 0, 1, 0, 0, -1},
    {48, ">", "GreaterThanOp", 60, S::Operator, A::Fixed, 2, 0, -1, -1, 0, 1, 0, 0, -1},
    {49, "NKQ", "IntScaleOp", 61, S::Operator, A::Fixed, 3, kTvlEncType, -1, -1, 0, 1, 0, 0, -1},
    {50, "IR#", "IntTokenReadOp", 62, S::Operator, A::Fixed, 0, kTvlEncParam4, -1, 0x7FFFFFFF, 1, 0, 0, 0, -1},
    {51, "IW#", "IntTokenWriteOp", 63, S::Operator, A::Fixed, 1, kTvlEncParam4, -1, 0x7FFFFFFF, 1, 0, 0, 0, -1},
    {52, "IT#", "IteratorOp", 64, S::Master, A::Fixed, 5, kTvlEncParam2, 1, 0x7FFF, 1, 1, 3, 0x1FFF, -1},
    {53, "IC#", "IterCountOp", 65, S::Slave, A::Fixed, 1, 0, 1, 0x7FFF, 1, 1, 0, 0, 64},
    {54, "II#", "IterInPosOp", 66, S::Slave, A::Fixed, 2, 0, 1, 0x7FFF, 1, 1, 0, 0, 64},
    {55, "IV#", "IterValueOp", 67, S::Slave, A::Fixed, 1, 0, 1, 0x7FFF, 1, 1, 0, 0, 64},
    {56, "<=", "LessOrEqualOp", 69, S::Operator, A::Fixed, 2, 0, -1, -1, 0, 1, 0, 0, -1},
    {57, "<", "LessThanOp", 70, S::Operator, A::Fixed, 2, 0, -1, -1, 0, 1, 0, 0, -1},
    {58, "AND", "LogicalAndOp", 72, S::Commutative, A::Fixed, 2, 0, -1, -1, 0, 1, 0, 0, -1},
    {59, "NOT", "LogicalNotOp", 73, S::Operator, A::Fixed, 1, 0, -1, -1, 0, 1, 0, 0, -1},
    {60, "OR", "LogicalOrOp", 74, S::Commutative, A::Fixed, 2, 0, -1, -1, 0, 1, 0, 0, -1},
    {61, "XOR", "LogicalXorOp", 75, S::Commutative, A::Fixed, 2, 0, -1, -1, 0, 1, 0, 0, -1},
    {62, "MX#", "MaximumOp", 76, S::Commutative, A::Parameter, 0, kTvlEncType | kTvlEncParam2, 2, 0x7FFF, 1, 1, 0, 0, -1},
    {63, "MN#", "MinimumOp", 77, S::Commutative, A::Parameter, 0, kTvlEncType | kTvlEncParam2, 2, 0x7FFF, 1, 1, 0, 0, -1},
    {64, "%", "ModOp", 78, S::Operator, A::Fixed, 2, kTvlEncType, -1, -1, 0, 1, 0, 0, -1},
    {65, "*", "MultOp", 79, S::Commutative, A::Fixed, 2, kTvlEncType, -1, -1, 0, 1, 0, 0, -1},
    {66, "!=", "NotEqualOp", 80, S::Commutative, A::Fixed, 2, 0, -1, -1, 0, 1, 0, 0, -1},
    {68, "SPW", "SetPasswordOp", 82, S::Operator, A::Fixed, 1, 0, -1, -1, 0, 0, 0, 0, -1},
    {69, "SI#", "SignedIntOp", 83, S::Operator, A::Fixed, 1, kTvlEncType, 2, 4, 1, 1, 0, 0, -1},
    {70, "SR#", "SimReadArrOp", 84, S::Operator, A::ParameterPlusOne, 0, kTvlEncParam2, 1, 0x7FFF, 1, 0, 0, 0, -1},
    {71, "SMW", "SimWriteOp", 85, S::Operator, A::Fixed, 1, 0, -1, -1, 0, 0, 0, 0, -1},
    {72, "SWA", "SimWriteArrOp", 86, S::Operator, A::Fixed, 2, 0, -1, -1, 0, 0, 0, 0, -1},
    {73, "-", "SubtractOp", 87, S::Operator, A::Fixed, 2, kTvlEncType, -1, -1, 0, 1, 0, 0, -1},
    {74, "SWP", "SwapBytesOp", 88, S::Operator, A::Fixed, 1, kTvlEncType | kTvlEncDropped, -1, -1, 0, 1, 0, 0, -1},
    {75, "TM#", "TableMatchOp", 90, S::Operator, A::ParameterPlusOne, 0, kTvlEncParam2, 2, 0x7FFF, 1, 1, 0, 0, -1},
    {76, "TS#", "TableSelectOp", 91, S::Operator, A::ParameterPlusOne, 0, kTvlEncType | kTvlEncParam2, 2, 0x7FFF, 1, 1, 0, 0, -1},
    {78, "BY#", "BinaryOp", 93, S::Operator, A::Fixed, 1, kTvlEncParam2, 0, 0x7FFF, 0, 1, 0, 0, -1},
    {79, "FL#", "FloatOp", 94, S::Operator, A::Fixed, 1, kTvlEncType, 4, 8, 1, 1, 0, 0, -1},
    {80, "TR#", "ExtTokenReadOp", 95, S::Operator, A::Fixed, 0, kTvlEncParam4, -1, 0x7FFFFFFF, 1, 0, 0, 0, -1},
    {81, "TW#", "ExtTokenWriteOp", 96, S::Operator, A::Fixed, 1, kTvlEncParam4, -1, 0x7FFFFFFF, 1, 0, 0, 0, -1},
    {82, "RLT", "RelTimeOp", 97, S::Operator, A::Fixed, 2, 0, -1, -1, 0, 1, 0, 0, -1},
    {83, "TX#", "TextOp", 98, S::Operator, A::Fixed, 1, kTvlEncParam2, 0, 0x7FFF, 0, 1, 0, 0, -1},
    {84, "UI#", "UnsignedIntOp", 100, S::Operator, A::Fixed, 1, kTvlEncType, 2, 4, 1, 1, 0, 0, -1},
    {85, "VR#", "VarSizeReadOp", 103, S::Operator, A::Fixed, 3, kTvlEncType | kTvlEncParam2, -1, 0x7FFF, 0, 1, 0, 0, -1},
    {86, "VW#", "VarSizeWriteOp", 104, S::Operator, A::Fixed, 4, kTvlEncType | kTvlEncParam2, -1, 0x7FFF, 0, 1, 0, 0, -1},
    {87, "WX#", "WordExtractOp", 106, S::Operator, A::Fixed, 2, kTvlEncType | kTvlEncParam2, 1, 0x7FFF, 1, 1, 0, 0, -1},
    {88, "WI#", "WordInsertOp", 107, S::Operator, A::Fixed, 3, kTvlEncParam2, 1, 0x7FFF, 1, 1, 0, 0, -1},
    {89, "GPR", "GetProtocolOp", 57, S::Operator, A::Fixed, 0, 0, -1, -1, 0, 0, 0, 0, -1},
    {91, "TL#", "TableLookupOp", 89, S::Operator, A::Fixed, 2, kTvlEncType | kTvlEncDropped | kTvlEncParam2, -1, 0x7FFF, 1, 1, 0, 0, -1},
    {93, "CG#", "CompDataGetOp", 35, S::Operator, A::Fixed, 4, kTvlEncType | kTvlEncParam2, 1, 0x7FFF, 1, 1, 0, 0, -1},
    {94, "CP#", "CompDataPutOp", 36, S::Operator, A::Fixed, 5, kTvlEncType | kTvlEncParam2, 1, 0x7FFF, 1, 1, 0, 0, -1},
    {95, "CL#", "CompVarSizeLeaveOp", 39, S::Operator, A::Fixed, 6, kTvlEncType | kTvlEncParam2, -1, 0x7FFF, 0, 1, 0, 0, -1},
    {96, "CT#", "CompVarSizeTakeOp", 41, S::Operator, A::Fixed, 5, kTvlEncType | kTvlEncParam2, -1, 0x7FFF, 0, 1, 0, 0, -1},
    {97, "DG#", "DataGetOp", 46, S::Operator, A::Fixed, 3, kTvlEncType | kTvlEncParam2, 1, 0x7FFF, 1, 1, 0, 0, -1},
    {98, "DP#", "DataPutOp", 47, S::Operator, A::Fixed, 4, kTvlEncType | kTvlEncParam2, 1, 0x7FFF, 1, 1, 0, 0, -1},
    {99, "VG#", "VarSizeGetOp", 101, S::Operator, A::Fixed, 4, kTvlEncType | kTvlEncParam2, -1, 0x7FFF, 0, 1, 0, 0, -1},
    {100, "VP#", "VarSizePutOp", 102, S::Operator, A::Fixed, 5, kTvlEncType | kTvlEncParam2, -1, 0x7FFF, 0, 1, 0, 0, -1},
    {101, "VER", "GetVersionOp", 58, S::Operator, A::Fixed, 1, 0, -1, -1, 0, 0, 0, 0, -1},
    {102, "LCH", "LatchOp", 68, S::Operator, A::Fixed, 2, 0, -1, -1, 0, 1, 0, 0, -1},
    {103, "GAD", "GetAdapterOp", 55, S::Operator, A::Fixed, 0, 0, -1, -1, 0, 0, 0, 0, -1},
}};
// clang-format on

}  // namespace

// The span refers to the constant array itself, so it stays valid for the whole run and copies
// nothing. The array is initialized at compile time, which lets constructors of static descriptors
// in other source files read it during startup. A row's encoding decides how many bytes
// readParameter() consumes, and its operand rule and slave count decide how many ids follow; a
// wrong value in any of them shifts the reading of the rest of the record.
std::span<const tvlElementRow> tvlElementRows() {
    return kRows;
}

// Finds a row by its code, which is neither its index nor its kind: code 50 (IR#) stands at index
// 41 and has kind 62, while code 62 is MX# with kind 76. The token reference descriptors
// dereference the result without a check while they are constructed, so the rows for codes 50, 51,
// 80 and 81 must stay in the table.
const tvlElementRow* tvlElementRowByCode(uint8_t code) {
    // Iterating by reference matters, because the address of the row is returned; with a copy it
    // would point to a loop variable that is gone after the return. The codes have gaps, so the
    // array cannot be indexed by code.
    for (const tvlElementRow& row : kRows) {
        // The codes in the table are distinct, so the first match is the only one. If a code were
        // entered twice, the later row would never be found here, although tvlElementRows() would
        // still show both.
        if (row.code == code) return &row;
    }
    // Reached for the gaps in the code sequence, such as 10, 12 to 15, 22, 23 or 28, and for
    // anything above 103, the last code. A caller that passes a code read from elsewhere has to
    // expect null.
    return nullptr;
}
