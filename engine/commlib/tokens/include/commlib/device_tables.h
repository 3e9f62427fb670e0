// The device operators' tables, as constant data: which data-link instruction protocol a
// token protocol number takes on the port's link protocol (commands, reads, writes), the read
// and write types with their byte swap and write method, and the token commands as the
// data-link library's commands. Runs of consecutive numbers share one row.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The link protocols the tables know: J1939 (11-bit), J1708 and the USB link.
inline constexpr int32_t kTvlLinkJ1939 = 0;
inline constexpr int32_t kTvlLinkJ1708 = 2;
inline constexpr int32_t kTvlLinkUsb = 8;

// The instruction protocols that leave the data-link library for the secured session.
inline constexpr int32_t kTvlSecuredRead = 100;
// The secured values lie outside 0 to 9, the range of the other instruction values in these
// tables, so a caller can tell a secured transfer from the instruction alone. The type tables
// repeat them: protocols 70 to 72 have read type 100 and write type 101.
inline constexpr int32_t kTvlSecuredWrite = 101;

// Token protocols first to last on a link protocol take one instruction protocol.
struct tvlProtocolRun {
    // A link of -1 marks a filler row. It equals none of the link constants, so a lookup with one
    // of those passes over it.
    int32_t link;
    uint8_t first;
    uint8_t last;
    int32_t instruction;
};

// Link and protocol are matched together because one token protocol can differ by link: 2 gives
// instruction 0 on J1708 but 3 on J1939 and USB. Runs of the same link do not overlap, here or in
// the read and write tables, so row order does not affect the result; a new row must keep that.
inline constexpr std::array<tvlProtocolRun, 13> kTvlCommandProtocols{{
    {kTvlLinkJ1708, 1, 2, 0},   {kTvlLinkJ1708, 11, 12, 2},  {kTvlLinkJ1708, 121, 121, 4},
    {kTvlLinkJ1708, 102, 102, 5}, {kTvlLinkJ1708, 51, 51, 9}, {kTvlLinkJ1708, 61, 61, 6},
    {kTvlLinkJ1939, 1, 2, 3},   {kTvlLinkJ1939, 11, 12, 3},  {kTvlLinkJ1939, 21, 21, 3},
    {kTvlLinkUsb, 1, 2, 3},     {kTvlLinkUsb, 11, 12, 3},    {kTvlLinkUsb, 21, 21, 3},
    {-1, 0, 0, 0},
}};

// J1939 and USB have rows for 1 and 5 but not for 2 to 4, so they cannot share the single run 1 to
// 5 that J1708 has. A row here does not imply one in kTvlReadTypes: 51, 61 and 73 have an
// instruction but no read type, so each lookup needs its own check.
inline constexpr std::array<tvlProtocolRun, 18> kTvlReadProtocols{{
    {kTvlLinkJ1708, 1, 5, 0},     {kTvlLinkJ1708, 11, 15, 2},   {kTvlLinkJ1708, 111, 115, 4},
    {kTvlLinkJ1708, 122, 123, 4}, {kTvlLinkJ1708, 101, 102, 5}, {kTvlLinkJ1708, 51, 52, 9},
    {kTvlLinkJ1708, 61, 61, 6},   {kTvlLinkJ1939, 1, 1, 3},     {kTvlLinkJ1939, 5, 5, 3},
    {kTvlLinkJ1939, 11, 15, 3},   {kTvlLinkJ1939, 22, 23, 3},   {kTvlLinkUsb, 1, 1, 3},
    {kTvlLinkUsb, 5, 5, 3},       {kTvlLinkUsb, 11, 15, 3},     {kTvlLinkUsb, 22, 23, 3},
    {kTvlLinkJ1939, 70, 73, kTvlSecuredRead}, {-1, 0, 0, 0}, {-1, 0, 0, 0},
}};

// On J1708 the range 11 to 21 is split in three, because 15 to 17 take instruction 0 while both
// neighbours take 2. On J1939 and USB the whole range 11 to 25 takes 3.
inline constexpr std::array<tvlProtocolRun, 16> kTvlWriteProtocols{{
    {kTvlLinkJ1708, 1, 9, 0},     {kTvlLinkJ1708, 15, 17, 0},   {kTvlLinkJ1708, 11, 14, 2},
    {kTvlLinkJ1708, 18, 21, 2},   {kTvlLinkJ1708, 111, 114, 4}, {kTvlLinkJ1708, 118, 125, 4},
    {kTvlLinkJ1708, 51, 51, 9},   {kTvlLinkJ1708, 61, 62, 6},   {kTvlLinkJ1939, 1, 1, 3},
    {kTvlLinkJ1939, 4, 4, 3},     {kTvlLinkJ1939, 7, 7, 3},     {kTvlLinkJ1939, 11, 25, 3},
    {kTvlLinkUsb, 1, 1, 3},       {kTvlLinkUsb, 4, 4, 3},       {kTvlLinkUsb, 7, 7, 3},
    {kTvlLinkUsb, 11, 25, 3},
}};
// Secured writes, J1939 only.
inline constexpr tvlProtocolRun kTvlSecuredWrites{kTvlLinkJ1939, 70, 73, kTvlSecuredWrite};

struct tvlReadTypeRow {
    uint8_t protocol;
    uint8_t readType;
    bool swap;
};
// Each protocol has one row, whatever the link. Protocols 2 and 3 share read type 4 and differ
// only in the swap.
inline constexpr std::array<tvlReadTypeRow, 22> kTvlReadTypes{{
    {1, 1, false},   {2, 4, false},   {3, 4, true},    {4, 2, false},   {5, 1, true},
    {11, 1, false},  {12, 4, false},  {13, 4, true},   {14, 2, false},  {15, 1, true},
    {22, 3, false},  {23, 3, true},   {111, 1, false}, {112, 4, false}, {113, 4, true},
    {114, 2, false}, {115, 1, true},  {122, 3, false}, {123, 3, true},  {70, 100, false},
    {71, 100, false}, {72, 100, true},
}};

struct tvlWriteTypeRow {
    uint8_t protocol;
    uint8_t writeType;
    bool swap;
    uint8_t writeMethod;
};
// Protocols 1 and 4 both have write type 1 without swap and differ only in the write method, 2
// against 1. Method 0 appears only on the secured rows.
inline constexpr std::array<tvlWriteTypeRow, 39> kTvlWriteTypes{{
    {1, 1, false, 2},    {2, 4, false, 2},    {3, 4, true, 2},     {15, 1, true, 2},
    {4, 1, false, 1},    {5, 4, false, 1},    {6, 4, true, 1},     {16, 1, true, 1},
    {7, 1, false, 1},    {8, 4, false, 1},    {9, 4, true, 1},     {17, 1, true, 1},
    {11, 1, false, 1},   {12, 4, false, 1},   {13, 4, true, 1},    {18, 1, true, 1},
    {14, 4, false, 3},   {19, 4, true, 3},    {20, 1, false, 3},   {21, 1, true, 3},
    {22, 3, false, 1},   {23, 3, true, 1},    {24, 3, false, 2},   {25, 3, true, 2},
    {111, 1, false, 1},  {112, 4, false, 1},  {113, 4, true, 1},   {118, 1, true, 1},
    {122, 3, false, 1},  {123, 3, true, 1},   {124, 3, false, 2},  {125, 3, true, 2},
    {114, 4, false, 2},  {119, 4, true, 2},   {120, 1, false, 2},  {121, 1, true, 2},
    {70, 101, false, 0}, {71, 101, false, 0}, {72, 101, true, 0},
}};

// Token commands first to last of a token protocol take data-link commands from `wnx` on.
struct tvlCommandRun {
    uint8_t protocol;
    uint32_t first;
    uint32_t last;
    int32_t wnx;
};
// Protocol 21 maps 1 to 11 onto 0 to 10 and 15 to 24 onto 11 to 20, so 12 to 14 have no command.
// Protocols 2 and 12 map alike, except that only 12 has 0x51.
inline constexpr std::array<tvlCommandRun, 40> kTvlCommands{{
    {21, 1, 11, 0},       {21, 15, 24, 11},     {121, 1, 11, 0},      {121, 15, 24, 11},
    {1, 0x65, 0x65, 0},   {1, 0x66, 0x66, 3},   {1, 0x69, 0x69, 6},   {1, 0x71, 0x71, 4},
    {11, 0x65, 0x65, 0},  {11, 0x66, 0x66, 3},  {11, 0x69, 0x69, 6},  {11, 0x71, 0x71, 4},
    {2, 0x40, 0x40, 7},   {2, 0x41, 0x41, 14},  {2, 0x42, 0x42, 5},   {2, 0x43, 0x43, 10},
    {2, 0x50, 0x50, 12},  {2, 0x52, 0x52, 20},  {2, 0x53, 0x53, 1},   {12, 0x40, 0x40, 7},
    {12, 0x41, 0x41, 14}, {12, 0x42, 0x42, 5},  {12, 0x43, 0x43, 10}, {12, 0x50, 0x50, 12},
    {12, 0x52, 0x52, 20}, {12, 0x53, 0x53, 1},  {12, 0x51, 0x51, 19}, {51, 1, 3, 41},
    {61, 0x3B, 0x3B, 28}, {61, 0x33B, 0x33B, 29}, {61, 0x43B, 0x43B, 30}, {61, 0x53B, 0x53B, 31},
    {61, 0x63B, 0x63B, 32}, {61, 0x23B, 0x23B, 33}, {61, 0x13C, 0x13C, 34}, {61, 0x79, 0x79, 35},
    {61, 0x3D, 0x3D, 38}, {61, 0x42, 0x42, 39}, {102, 0x8000, 0x8000, 0}, {102, 0x4000, 0x4000, 40},
}};

// Both ends of a run are inclusive. Instruction 0 is a valid answer, so callers must test whether
// the optional holds a value, not whether that value is non-zero.
template <size_t N>
constexpr std::optional<int32_t> tvlFindProtocol(const std::array<tvlProtocolRun, N>& table,
                                                 int32_t link, uint8_t protocol) {
    for (const tvlProtocolRun& r : table)
        if (r.link == link && protocol >= r.first && protocol <= r.last) return r.instruction;
    return std::nullopt;
}

inline std::optional<int32_t> tvlCommandProtocol(int32_t link, uint8_t protocol) {
    return tvlFindProtocol(kTvlCommandProtocols, link, protocol);
}
inline std::optional<int32_t> tvlReadProtocol(int32_t link, uint8_t protocol) {
    return tvlFindProtocol(kTvlReadProtocols, link, protocol);
}
inline std::optional<int32_t> tvlWriteProtocol(int32_t link, uint8_t protocol) {
    // The condition tests presence, so an instruction of 0, as for protocol 1 on J1708, is
    // returned here as found.
    if (auto p = tvlFindProtocol(kTvlWriteProtocols, link, protocol)) return p;
    // Protocol 72 on J1939 misses the table and gets 101 here; on J1708 or USB it ends without a
    // value.
    if (link == kTvlSecuredWrites.link && protocol >= kTvlSecuredWrites.first &&
        protocol <= kTvlSecuredWrites.last)
        return kTvlSecuredWrites.instruction;
    return std::nullopt;
}
inline std::optional<tvlReadTypeRow> tvlReadTypeOf(uint8_t protocol) {
    for (const tvlReadTypeRow& r : kTvlReadTypes)
        if (r.protocol == protocol) return r;
    return std::nullopt;
}
inline std::optional<tvlWriteTypeRow> tvlWriteTypeOf(uint8_t protocol) {
    for (const tvlWriteTypeRow& r : kTvlWriteTypes)
        if (r.protocol == protocol) return r;
    return std::nullopt;
}
inline std::optional<int32_t> tvlWnxCommand(uint8_t protocol, uint32_t command) {
    // The lower bound check keeps the unsigned subtraction from wrapping. Protocol 21 with command
    // 17 falls in the run 15 to 24 and gives 11 + (17 - 15) = 13.
    for (const tvlCommandRun& r : kTvlCommands)
        if (r.protocol == protocol && command >= r.first && command <= r.last)
            return r.wnx + int32_t(command - r.first);
    return std::nullopt;
}
