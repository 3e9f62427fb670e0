// The format versions each data-file reader accepts. A file's version is accepted when a pair
// of the reader's list has the same major number and a minor number at least the file's, so
// a reader of 1.0 refuses 1.1.
#pragma once

#include <cstdint>
#include <span>

#include "commlib/version.h"

namespace tvlFormatVersions {

inline constexpr tvlVersion kTokenFile[] = {{0, 0}, {1, 0}};
// Compiled and text module and simulator files.
inline constexpr tvlVersion kModuleFile[] = {{0, 0}, {1, 0}};
inline constexpr tvlVersion kNamesFile[] = {{1, 0}};

inline short accepts(std::span<const tvlVersion> list, const tvlVersion& file) {
    for (const tvlVersion& v : list)
        if (v.major == file.major && v.minor >= file.minor) return 1;
    return 0;
}

}  // namespace tvlFormatVersions
