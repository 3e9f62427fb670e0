// The driver files Hollen compares and copies: their version words and the component check of a
// source set (in the installer folder or a driver-set folder) against the installed files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace hollen {

// The three words Hollen compares, most significant first: the high and low half of the most
// significant file-version word and the low half of the least significant one (2.10.300.4
// gives 2, 10, 4). Nothing when the file has no version resource.
using VersionWords = std::array<uint16_t, 3>;
std::optional<VersionWords> versionWordsOf(const std::filesystem::path& file);

// One component: a library, and a driver file or none. Result 0: current (or the source set is
// not usable), 1-3: the component needs an update (3 after setting the installed files to
// normal attributes).
struct ComponentFiles {
    std::filesystem::path sourceLibrary, sourceDriver;  // sourceDriver empty: library only
    std::filesystem::path installedLibrary, installedDriver;
};
int32_t checkComponent(const ComponentFiles& files);

// The driver-set check of Windows 95 and NT 4 (the NT 4 check counts an installed driver of
// version 4, 0, 1381 as different).
int32_t checkDriverSet(const ComponentFiles& files, bool nt4);

// Copies over an existing target, with normal attributes before and after; a failed copy goes
// unnoticed, as the driver updates expect.
void copyDriverFile(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace hollen
