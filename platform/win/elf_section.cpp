// See elf_section.h.
#include "elf_section.h"

#include <cstring>
#include <fstream>

#include "base/byte_order.h"

namespace win {
namespace {

constexpr uint32_t kNoBits = 8;  // SHT_NOBITS: the section has no bytes in the file
constexpr size_t kElfHeaderSize = 64;
constexpr size_t kSectionHeaderSize = 64;
// The limit covers the section header table and also the section name table.
constexpr uint64_t kMaxTableBytes = 1 << 20;  // far beyond any real section table

// The size is measured once on opening, and read() checks each request against it.
class FileBytes {
  public:
    explicit FileBytes(const std::filesystem::path& path) : in_(path, std::ios::binary) {
        if (in_) {
            in_.seekg(0, std::ios::end);
            size_ = uint64_t(in_.tellg());
        }
    }
    // `count` bytes from `offset`, or nothing when they lie outside the file.
    std::optional<std::vector<uint8_t>> read(uint64_t offset, uint64_t count) {
        // Subtracting instead of adding offset and count avoids overflow, and the offset test
        // before it keeps the subtraction from wrapping. In a file of 100 bytes, 20 bytes from
        // offset 90 are refused because 20 > 10. The check comes before the allocation, so a
        // damaged count cannot demand a huge buffer.
        if (!in_ || offset > size_ || count > size_ - offset) return std::nullopt;
        std::vector<uint8_t> bytes(count);
        in_.seekg(std::streamoff(offset));
        if (!in_.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(count)))
            return std::nullopt;
        return bytes;
    }

  private:
    std::ifstream in_;
    uint64_t size_ = 0;
};

}  // namespace

std::optional<std::vector<uint8_t>> readElfSection(const std::filesystem::path& path,
                                                   std::string_view sectionName,
                                                   uint64_t maxBytes) {
    FileBytes file(path);
    auto header = file.read(0, kElfHeaderSize);
    if (!header) return std::nullopt;
    const uint8_t* h = header->data();
    if (h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F' || h[4] != 2 || h[5] != 1)
        return std::nullopt;  // not a 64-bit little-endian ELF file
    uint64_t tableOffset = base::readLe64(h + 0x28);
    uint16_t entrySize = base::readLe16(h + 0x3A);
    uint16_t count = base::readLe16(h + 0x3C);
    uint16_t namesIndex = base::readLe16(h + 0x3E);
    // Entries may be larger than 64 bytes but not smaller, or section() could read past the end of
    // the table. The product is formed in 64 bits so that it cannot overflow.
    if (entrySize < kSectionHeaderSize || count == 0 || namesIndex >= count ||
        uint64_t(entrySize) * count > kMaxTableBytes)
        return std::nullopt;
    auto table = file.read(tableOffset, uint64_t(entrySize) * count);
    if (!table) return std::nullopt;

    struct Section {
        uint32_t name, type;
        uint64_t offset, size;
    };
    // Steps by the file's own entry size; `i` must be below `count`.
    auto section = [&](uint16_t i) {
        const uint8_t* s = table->data() + size_t(i) * entrySize;
        return Section{base::readLe32(s), base::readLe32(s + 4), base::readLe64(s + 24),
                       base::readLe64(s + 32)};
    };
    Section names = section(namesIndex);
    if (names.size > kMaxTableBytes) return std::nullopt;
    auto nameBytes = file.read(names.offset, names.size);
    if (!nameBytes) return std::nullopt;
    for (uint16_t i = 0; i < count; ++i) {
        Section s = section(i);
        // A section whose name lies outside the name table is skipped, and the search goes on.
        if (s.type == kNoBits || s.name >= nameBytes->size()) continue;
        const char* n = reinterpret_cast<const char*>(nameBytes->data()) + s.name;
        // The last name may lack its terminating zero, so the comparison is bounded by the end of
        // the table.
        size_t maxLen = nameBytes->size() - s.name;
        if (std::string_view(n, strnlen(n, maxLen)) != sectionName) continue;
        // The first match with bytes in the file decides: if it is too large, later sections of
        // that name are not tried.
        if (s.size > maxBytes) return std::nullopt;
        return file.read(s.offset, s.size);
    }
    return std::nullopt;
}

}  // namespace win
