// The fixed ECM parameter rows.
#include "ecm_parameter_table.h"

#include <array>

namespace download {
namespace {

// Fixed rows that tell where each ECM parameter lives, handed out whole or looked up by
// identifier. Row 9 follows the 4-byte pointer at 0xC05C and takes 4 bytes from offset 4; row 8
// takes the last two of those, from offset 6. The rows are constant with resolvedAddress 0, so a
// read fills that field in a copy. Keep the count exact: a spare element would become a row with
// id 0.
constexpr std::array<EcmParameter, 42> kEcmParameters = {{
    {1, 3, 0x7BFE, -9, 2},   {3, 0, 0x404E, 0, 2},   {4, 0, 0x404C, 0, 2},
    {5, 0, 0x4050, 0, 2},    {6, 0, 0x4052, 0, 2},   {7, 0, 0x4054, 0, 2},
    {8, 1, 0xC05C, 6, 2},    {9, 1, 0xC05C, 4, 4},   {34, 0, 0x15, 0, 2},
    {28, 1, 0x8054, 0, 6},   {20, 1, 0xC0B0, 0, 72}, {21, 1, 0xC0B0, 72, 1},
    {22, 1, 0xC0D0, 0, 145}, {10, 1, 0xC0D0, 61, 8}, {23, 1, 0xC0B0, 256, 6},
    {26, 1, 0x4060, 2, 2},   {24, 0, 0x4, 0, 4},     {25, 1, 0x4042, 0, 2},
    {27, 1, 0x401A, 132, 1}, {31, 0, 0x2000, 0, 1},  {45, 1, 0x10, 6, 1},
    {30, 0, 0x6000, 0, 2},   {2, 0, 0x0, 0, 2},      {15, 0, 0xC, 0, 2},
    {17, 0, 0xD, 0, 2},      {18, 0, 0xB, 0, 2},     {19, 0, 0x10, 0, 1},
    {16, 0, 0x18, 0, 4},     {29, 0, 0x5, 0, 6},     {32, 1, 0x7, 0, 36},
    {33, 1, 0x7, 36, 1},     {35, 1, 0x7, 4, 44},    {36, 1, 0x7, 3, 1},
    {37, 1, 0x79, 0, 1},     {38, 1, 0x7, 4, 88},    {39, 1, 0x7, 3, 1},
    {40, 1, 0x6, 0, 332},    {41, 1, 0x6, 24, 4},    {42, 1, 0x6, 28, 3},
    {44, 0, 0x11B2, 0, 4},   {43, 0, 0x4, 0, 10},    {46, 0, 0x18, 0, 2},
}};

}  // namespace

std::span<const EcmParameter> EcmParameterTable() {
    return kEcmParameters;
}

// Scans from the front because the rows are not sorted by id. The pointer refers to the static
// table and stays valid; an id without a row, such as 11, gives null.
const EcmParameter* FindEcmParameter(uint16_t id) {
    for (const EcmParameter& row : kEcmParameters)
        if (row.id == id) return &row;
    return nullptr;
}

}  // namespace download
