// Reader of the ".kavo_version" record (layout in cmake/kavo_version.cmake), taken from the
// file's section (elf_section.h).
#include "win/version_resource.h"

#include "elf_section.h"

#include "base/byte_order.h"
#include "base/text.h"

#include <cstdio>

namespace win {
namespace {

constexpr std::string_view kVersionSectionName = ".kavo_version";
constexpr std::string_view kVersionMagic = "KAVOVER1";
constexpr uint64_t kMaxRecordBytes = 1 << 20;  // far beyond any real version record

// Reads up to a zero byte and consumes it, so the reader stands at the next field afterwards.
std::string recordText(base::ByteReader& r) {
    std::string s;
    for (uint8_t c = r.u8(); c != 0; c = r.u8()) s.push_back(char(c));
    return s;
}

// The layout read here is the magic, a 32-bit body length, two versions of four 16-bit parts, the
// language, then name and value pairs. All numbers are little-endian.
std::optional<VersionResource> parseRecord(std::span<const uint8_t> bytes) {
    base::ByteReader r(bytes);
    if (r.remaining() < kVersionMagic.size()) return std::nullopt;
    auto magic = r.raw(kVersionMagic.size());
    if (std::string_view(reinterpret_cast<const char*>(magic.data()), magic.size()) !=
        kVersionMagic)
        return std::nullopt;
    uint32_t length = r.le32();
    if (length > r.remaining()) return std::nullopt;
    // A reader over just the declared length keeps the text loops from running into bytes that
    // follow the record.
    base::ByteReader body(r.raw(length));
    VersionResource v;
    for (uint16_t& part : v.fileVersion) part = body.le16();
    for (uint16_t& part : v.productVersion) part = body.le16();
    v.language = recordText(body);
    // An empty name ends the list, while an empty value is kept as a normal entry.
    for (std::string name = recordText(body); !name.empty(); name = recordText(body))
        v.strings.emplace_back(name, base::utf8ToAnsi(recordText(body)));
    return v;
}

}  // namespace

// An empty lang accepts the record's language whatever it is. If a name occurs twice, the first
// entry wins.
std::optional<std::string> VersionResource::value(std::string_view name,
                                                  std::string_view lang) const {
    if (!lang.empty() && !base::ansiEqualNoCase(lang, language)) return std::nullopt;
    for (const auto& [key, text] : strings)
        if (base::ansiEqualNoCase(key, name)) return text;
    return std::nullopt;
}

std::string versionText(const VersionNumber& v) {
    // The longest text, 65535.65535.65535.65535, has 23 characters, which with the terminating
    // zero fills the 24 bytes exactly.
    char text[24];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(v[0]), unsigned(v[1]),
                  unsigned(v[2]), unsigned(v[3]));
    return text;
}

std::optional<VersionResource> readVersionResource(const std::filesystem::path& path) {
    try {
        auto record = readElfSection(path, kVersionSectionName, kMaxRecordBytes);
        // Parsing may run out of bytes midway; the exception then discards the partly filled
        // result.
        return record ? parseRecord(*record) : std::nullopt;
    } catch (const base::TruncatedRecord&) {
        return std::nullopt;
    }
}

}  // namespace win
