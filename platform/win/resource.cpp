// Reader of the ".kavo_resources" records (layout in win/resource.h, written by
// cmake/kavo_resource.cmake).
#include "win/resource.h"

#include <span>
#include <string>

#include "base/byte_order.h"
#include "base/text.h"
#include "elf_section.h"

namespace win {
namespace {

constexpr std::string_view kSectionName = ".kavo_resources";
constexpr std::string_view kMagic = "KAVORES1";
// 256 shifted left by 20 bits is 268,435,456 bytes; this cap goes to readElfSection along with the
// section name.
constexpr uint64_t kMaxSectionBytes = uint64_t(256) << 20;

// Consumes the terminating zero as well, so the reader stands on the byte after it. A text with no
// terminator runs off the end of its record.
std::string zeroTerminated(base::ByteReader& r) {
    std::string s;
    for (uint8_t c = r.u8(); c != 0; c = r.u8()) s.push_back(char(c));
    return s;
}

// Walks the records in section order and returns the data of the first one whose type and name
// both match, so a later duplicate is not reached.
std::optional<std::vector<uint8_t>> findRecord(std::span<const uint8_t> section,
                                               std::string_view type, std::string_view name) {
    base::ByteReader r(section);
    while (r.remaining() > 0) {
        // A record starts with the 'K' of the magic, so a zero byte here can only be padding; any
        // length of it is stepped over byte by byte.
        if (section[r.position()] == 0) {  // padding between records
            r.u8();
            continue;
        }
        auto magic = r.raw(kMagic.size());
        // Without the magic there is no length to go by and the next record cannot be located, so
        // the search ends.
        if (std::string_view(reinterpret_cast<const char*>(magic.data()), magic.size()) != kMagic)
            return std::nullopt;
        const uint32_t length = r.le32();
        // Taking the whole body off r before comparing names leaves r at the next record, so the
        // continue below needs no skip of its own.
        base::ByteReader record(r.raw(length));
        const std::string recordType = zeroTerminated(record);
        const std::string recordName = zeroTerminated(record);
        if (!base::ansiEqualNoCase(recordType, type) || !base::ansiEqualNoCase(recordName, name))
            continue;
        auto bytes = record.raw(record.remaining());
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<uint8_t>> findResource(const std::filesystem::path& moduleFile,
                                                 std::string_view type, std::string_view name) {
    // A record cut short is answered like a missing resource: nullopt, not an exception.
    try {
        auto section = readElfSection(moduleFile, kSectionName, kMaxSectionBytes);
        return section ? findRecord(*section, type, name) : std::nullopt;
    } catch (const base::TruncatedRecord&) {
        return std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> findResource(ModuleHandle module, std::string_view type,
                                                 std::string_view name) {
    const std::filesystem::path file = modulePath(module);
    if (file.empty()) return std::nullopt;
    return findResource(file, type, name);
}

}  // namespace win
