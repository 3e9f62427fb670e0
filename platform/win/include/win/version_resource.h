// Version resources of the system's modules. A deliverable built with kavo_version() (CMake)
// carries its file version, product version and version strings in a record of the ELF
// section ".kavo_version"; this reads that record from the file by path, without loading
// it, the way the platform reads a module's version resource. Only 64-bit little-endian ELF
// files are read; any other file, or one without the section, has no version resource.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace win {

// Four 16-bit parts, most significant first: 2.1.0.3 is {2, 1, 0, 3}.
using VersionNumber = std::array<uint16_t, 4>;

struct VersionResource {
    VersionNumber fileVersion{};
    VersionNumber productVersion{};
    // Key of the string table: language and code page as eight hex digits ("040904E4").
    std::string language;
    // "FileVersion", "ProductVersion" and what the build gave ("ProductName", "CompanyName",
    // "FileDescription"), in ANSI text.
    std::vector<std::pair<std::string, std::string>> strings;

    // A string of the table, names compared without regard to case. `language` empty matches
    // any table; otherwise it must equal the table's key (without regard to case).
    std::optional<std::string> value(std::string_view name, std::string_view language = {}) const;
};

// The version resource of the file, or nothing when it has none or cannot be read.
std::optional<VersionResource> readVersionResource(const std::filesystem::path& file);

// "%u.%u.%u.%u" of the four parts.
std::string versionText(const VersionNumber& version);

}  // namespace win
