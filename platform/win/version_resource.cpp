// Reader of the ".kavo_version" record (layout in cmake/kavo_version.cmake). The ELF file is
// read in pieces: the file header, the section header table, the section name table and the
// record itself; every offset and size is checked against the file before it is used.
#include "win/version_resource.h"

#include "base/byte_order.h"
#include "base/text.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace win {
namespace {

constexpr std::string_view kSectionName = ".kavo_version";
constexpr std::string_view kMagic = "KAVOVER1";
constexpr uint32_t kNoBits = 8;              // SHT_NOBITS: the section has no bytes in the file
constexpr size_t kElfHeaderSize = 64;
constexpr size_t kSectionHeaderSize = 64;
constexpr uint64_t kMaxTableBytes = 1 << 20;  // far beyond any real section table

class FileBytes {
public:
    explicit FileBytes(const std::filesystem::path& path)
        : in_(path, std::ios::binary) {
        if (in_) {
            in_.seekg(0, std::ios::end);
            size_ = uint64_t(in_.tellg());
        }
    }
    // `count` bytes from `offset`, or nothing when they lie outside the file.
    std::optional<std::vector<uint8_t>> read(uint64_t offset, uint64_t count) {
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

std::string zeroTerminated(base::ByteReader& r) {
    std::string s;
    for (uint8_t c = r.u8(); c != 0; c = r.u8()) s.push_back(char(c));
    return s;
}

std::optional<VersionResource> parseRecord(std::span<const uint8_t> bytes) {
    base::ByteReader r(bytes);
    if (r.remaining() < kMagic.size()) return std::nullopt;
    auto magic = r.raw(kMagic.size());
    if (std::string_view(reinterpret_cast<const char*>(magic.data()), magic.size()) != kMagic)
        return std::nullopt;
    uint32_t length = r.le32();
    if (length > r.remaining()) return std::nullopt;
    base::ByteReader body(r.raw(length));
    VersionResource v;
    for (uint16_t& part : v.fileVersion) part = body.le16();
    for (uint16_t& part : v.productVersion) part = body.le16();
    v.language = zeroTerminated(body);
    for (std::string name = zeroTerminated(body); !name.empty(); name = zeroTerminated(body))
        v.strings.emplace_back(name, base::utf8ToAnsi(zeroTerminated(body)));
    return v;
}

}  // namespace

std::optional<std::string> VersionResource::value(std::string_view name,
                                                  std::string_view lang) const {
    if (!lang.empty() && !base::ansiEqualNoCase(lang, language)) return std::nullopt;
    for (const auto& [key, text] : strings)
        if (base::ansiEqualNoCase(key, name)) return text;
    return std::nullopt;
}

std::string versionText(const VersionNumber& v) {
    char text[24];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(v[0]), unsigned(v[1]),
                  unsigned(v[2]), unsigned(v[3]));
    return text;
}

std::optional<VersionResource> readVersionResource(const std::filesystem::path& path) {
    try {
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
        if (entrySize < kSectionHeaderSize || count == 0 || namesIndex >= count ||
            uint64_t(entrySize) * count > kMaxTableBytes)
            return std::nullopt;
        auto table = file.read(tableOffset, uint64_t(entrySize) * count);
        if (!table) return std::nullopt;

        struct Section {
            uint32_t name, type;
            uint64_t offset, size;
        };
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
            if (s.type == kNoBits || s.name >= nameBytes->size()) continue;
            const char* n = reinterpret_cast<const char*>(nameBytes->data()) + s.name;
            size_t maxLen = nameBytes->size() - s.name;
            if (std::string_view(n, strnlen(n, maxLen)) != kSectionName) continue;
            if (s.size > kMaxTableBytes) return std::nullopt;
            auto record = file.read(s.offset, s.size);
            return record ? parseRecord(*record) : std::nullopt;
        }
        return std::nullopt;
    } catch (const base::TruncatedRecord&) {
        return std::nullopt;
    }
}

}  // namespace win
