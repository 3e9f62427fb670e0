// Full-path building, one of the small helpers the library shares: a directory, a backslash
// when the directory does not end in one, a name and an extension, cut to the 260 characters
// of a path. Every path built is written to the administration trace ("FullPath=", file-path
// mask), so that a trace shows which file the library went to open.
#pragma once

#include <string>
#include <string_view>

namespace kavolib {

inline constexpr std::size_t kMaxFullPath = 260;

// False (and `out` empty) without a name.
bool buildFullPath(std::string_view directory, std::string_view name, std::string_view extension,
                   std::string& out);

}  // namespace kavolib
