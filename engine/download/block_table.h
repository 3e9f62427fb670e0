// The block table of a heavy-duty calibration: the modules the calibration is written in, each
// a start address and a length, and the largest number of bytes in one module write. The
// families keep it as the bytes of its header records with every multi-byte field turned low
// byte first when they read it:
//
//   offset 2   chunk size (16-bit)
//   offset 4   module count N (16-bit)
//   offset 6   a spare byte (absent for ECM types 5, 61, 130 and 131)
//   next       S1, the width of a start address (2 or 4), then N starts of S1 bytes
//   next       a spare byte (absent for the same types)
//   next       S2, the width of a length (2 or 4), then N lengths of S2 bytes
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace download {

struct BlockTable {
    uint16_t chunkSize = 0;
    std::vector<uint32_t> starts;
    std::vector<uint32_t> lengths;
};

// The table of a calibration for `ecmType`; nothing when the bytes end early or a width is
// neither 2 nor 4.
std::optional<BlockTable> DecodeBlockTable(std::span<const uint8_t> bytes, uint16_t ecmType);
// The table of a Varnel Plus calibration, whose file holds it low byte first in a layout of its
// own: offset 2 the chunk size, 4 N, 6 S1 (one byte; byte 7 unused), 8 the N starts of S1 bytes,
// then S2 as a 16-bit word and the N lengths of S2 bytes. Nothing when the bytes end early or a
// width is neither 2 nor 4.
std::optional<BlockTable> DecodeVarnelPlusBlockTable(std::span<const uint8_t> bytes);
// The same for the bytes as the calibration file holds them (every multi-byte field high byte
// first), which are turned into the table's order in place, as far as they could be read.
std::optional<BlockTable> BlockTableFromFileOrder(std::span<uint8_t> bytes, uint16_t ecmType);

}  // namespace download
