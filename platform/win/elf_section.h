// The bytes of one named section of an ELF file, read from the file by path without loading
// it: how the layer reads what the build put into a module (version records, resources).
//
// Only 64-bit little-endian ELF files are read. The file is read in chunks (the file header,
// the section header table, the section name table, the section itself) and every offset and
// size is checked against the file before it is used; a missing file, a damaged structure, a
// section without bytes in the file (SHT_NOBITS), one larger than `maxBytes` or an absent
// section all give nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace win {

std::optional<std::vector<uint8_t>> readElfSection(const std::filesystem::path& file,
                                                   std::string_view sectionName, uint64_t maxBytes);

}  // namespace win
