// Paths named by data from a platform that ignores case: a file written as "TOKENS.QZC" in a
// folder "Data" is the file "data/tokens.qzc" on disk.
#pragma once

#include <filesystem>
#include <string_view>

namespace win {

// Two names as the file system spells them (UTF-8) equal without regard to case: letters of
// Windows-1252 fold as that code page folds them, every other character must match exactly.
bool nativeNamesEqualNoCase(std::string_view a, std::string_view b);

// `path` as it lies on disk: each part that is not found as written is matched without
// regard to case (1252 folding) among the entries of its folder. From the first part that
// matches nothing on, the rest stays as written, so the result also names a file still to be
// created in an existing folder. A path that exists as written is returned unchanged.
std::filesystem::path matchPathCase(const std::filesystem::path& path);

}  // namespace win
