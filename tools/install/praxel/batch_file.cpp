// Line edits of a batch file (batch_file.h).
#include "batch_file.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "numbered_backup.h"

namespace praxel {
namespace {

// Edits a text file by way of a second file. editBatchFile() opens both, copyLines() offers the
// lines to the caller's editor and writes either its answer or the original bytes, and the
// three-way result decides whether the work file takes the old one's place or is deleted. The
// streams are binary, so line endings survive, and they are closed before any file is renamed or
// removed.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Copies the lines through the editor; nullopt on a file error.
std::optional<bool> copyLines(std::ifstream& in, std::ofstream& out, const LineEditor& editor) {
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    bool changed = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t feed = text.find('\n', start);
        std::size_t next = feed == std::string::npos ? text.size() : feed + 1;
        std::size_t end = feed == std::string::npos ? text.size() : feed;
        // A carriage return belongs to the ending only when a line feed follows; in an
        // unterminated last line it stays part of the text.
        if (end > start && text[end - 1] == '\r' && feed != std::string::npos) --end;
        std::string_view line(text.data() + start, end - start);
        std::string_view ending(text.data() + end, next - end);
        std::optional<std::string> replacement;
        if (line.size() <= kMaxBatchLine) replacement = editor(line, ending);
        if (replacement) {
            out << *replacement;
            // Any answer counts as a change, even one equal to the old line.
            changed = true;
        } else {
            out << line << ending;
        }
        start = next;
    }
    // Brings out write errors still hidden in the buffer before the old file is replaced.
    out.flush();
    if (!out) return std::nullopt;
    return changed;
}

}  // namespace

std::optional<std::string_view> setCommandValue(std::string_view line, std::string_view command) {
    std::size_t at = 0;
    while (at < line.size() && isBlank(line[at])) ++at;
    if (line.substr(at, command.size()) != command) return std::nullopt;
    std::string_view rest = line.substr(at + command.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '='))
        rest.remove_prefix(1);
    while (!rest.empty() && isBlank(rest.back())) rest.remove_suffix(1);
    // The view points into the caller's line and must not outlive it.
    return rest;
}

int32_t editBatchFile(const std::filesystem::path& file, const std::filesystem::path& workFile,
                      const LineEditor& editor) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return -1;
    int32_t result = 0;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) return -1;
        std::ofstream out(workFile, std::ios::binary | std::ios::trunc);
        if (!out) return -1;
        const std::optional<bool> changed = copyLines(in, out, editor);
        result = !changed ? -1 : (*changed ? 1 : 0);
    }
    if (result <= 0) {
        std::filesystem::remove(workFile, ec);
        return result;
    }
    // Without a backup the old file is deleted instead; only if that fails too is the edit
    // dropped.
    if (!numberedBackup(file) && !std::filesystem::remove(file, ec)) {
        std::filesystem::remove(workFile, ec);
        return -1;
    }
    std::filesystem::rename(workFile, file, ec);
    return ec ? -1 : 1;
}

}  // namespace praxel
