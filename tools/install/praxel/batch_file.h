// Line edits of a batch file through a work file, shared by the two path editors.
//
// The file is read line by line; each line up to 5000 characters goes to the editor, which
// answers its replacement (with its line ending) or nothing to keep it; a longer line is
// copied unchanged, never split. When the editor changed a line, the old file gets a numbered
// backup and the work file takes its name; otherwise the work file is deleted and the file
// stays as it was. Result: 1 changed, 0 nothing changed, -1 the file is missing or a file
// operation failed (the old file then stays in place unless the swap itself failed).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace praxel {

inline constexpr std::size_t kMaxBatchLine = 5000;

// line: the text without its ending; ending: "\n", "\r\n" or "" (the last line).
using LineEditor =
    std::function<std::optional<std::string>(std::string_view line, std::string_view ending)>;

int32_t editBatchFile(const std::filesystem::path& file, const std::filesystem::path& workFile,
                      const LineEditor& editor);

// The value of a "SET PATH" style line: when `line`, after its leading white space, starts
// with `command` (case as written), the rest stripped of leading tabs, blanks and "=" and of
// trailing white space.
std::optional<std::string_view> setCommandValue(std::string_view line, std::string_view command);

// The ending a rewritten line gets: the line's own, a line feed for the last line.
inline std::string_view rewrittenEnding(std::string_view ending) {
    return ending.empty() ? std::string_view("\n") : ending;
}

}  // namespace praxel
