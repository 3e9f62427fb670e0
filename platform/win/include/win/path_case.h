// Paths named by data from a platform that ignores case: a file written as "TOKENS.QZC" in a
// folder "Data" is the file "data/tokens.qzc" on disk.
#pragma once

#include <filesystem>

namespace win {

// `path` as it lies on disk: each part that is not found as written is matched without
// regard to case (1252 folding) among the entries of its folder. From the first part that
// matches nothing on, the rest stays as written, so the result also names a file still to be
// created in an existing folder. A path that exists as written is returned unchanged.
std::filesystem::path matchPathCase(const std::filesystem::path& path);

}  // namespace win
