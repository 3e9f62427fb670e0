// Names inside an archive and the patterns that pick them: text rules only, no file access.
//
// Entry names use '/' between folders; a name read from an archive may use '\' as well (an
// archive written on Windows), and both count as separators. Patterns are the DOS wildcards
// * and ?, compared without regard to ASCII case; "*.*" and "*" take every name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zipctl {

// The relative path below the extraction folder for an entry name, or nothing when the name
// could land anywhere else: empty, absolute ("/x", "\x"), with a drive ("C:x"), or with a ".."
// step. "." steps and empty steps are dropped.
std::optional<std::filesystem::path> safeRelativePath(std::string_view entryName);

// Whether `name` matches the wildcard `pattern` (whole text).
bool wildcardMatch(std::string_view pattern, std::string_view name);

// Whether an entry is taken by the files-to-process list (an empty list takes every entry).
bool entrySelected(const std::vector<std::string>& patterns, std::string_view entryName);

// A files-to-process entry split for zipping: the folder text as given (may be empty) and the
// file name or pattern after the last separator.
struct SourceSpec {
    std::string folder;
    std::string name;
};
SourceSpec splitSource(std::string_view pattern);

// The entry name for a file of `folder` (a SourceSpec folder) named `fileName`: with
// `preservePaths` the folder without drive, root, "." and ".." steps, '/'-separated, then the
// name; else the name alone.
std::string entryNameFor(std::string_view folder, std::string_view fileName, bool preservePaths);

bool hasWildcard(std::string_view name);

}  // namespace zipctl
