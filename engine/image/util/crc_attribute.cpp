// The crc attribute check of format 4.5 files; see util/file_checksum.h.
//
// The attribute's digits are found at the position where their line starts in the file, so
// the stamp lands on them whatever line ends the file uses.
#include <cstdio>
#include <fstream>
#include <string>

#include "checksum_lines.h"
#include "util/file_checksum.h"
#include "util/text_checksum.h"

namespace util {
namespace {

// Compares the crc attribute of a text file with a checksum run over its lines, and in mode 0
// writes the computed digits over the stored ones. The digits count as 0000 in the sum, since they
// cannot be part of the value they hold; a stamp therefore leaves the sum as it was. The
// comparison waits until all lines have been read.
constexpr int kSupportedLevel = 45;
constexpr std::string_view kAttributeOpening = "crc=\"";
constexpr std::size_t kDigits = 4;

}  // namespace

bool CheckCrcAttribute(std::iostream& file, int mode, int level, uint16_t parameter) {
    if (level != kSupportedLevel || (mode != 0 && mode != 1) || !file) return false;
    file.seekg(0);
    detail::FileLines lines(file);
    uint16_t value = 0;
    bool found = false;
    unsigned stored = 0;
    uint64_t digitsAt = detail::kUnknownPosition;
    std::string line;
    uint64_t start = 0;
    for (;;) {
        const detail::LineSource::Next next = lines.next(line, start);
        if (next == detail::LineSource::Next::End) break;
        if (next == detail::LineSource::Next::Failed) return false;
        // Later attributes are not looked for and count with their digits as they stand.
        if (!found) {
            const std::size_t at = line.find(kAttributeOpening);
            if (at != std::string::npos) {
                const std::size_t digits = at + kAttributeOpening.size();
                // The closing quote must lie within the line: with the digits at 8 it is expected
                // at 12, so the line needs 13 characters.
                if (digits + kDigits >= line.size() || line[digits + kDigits] != '"') return false;
                if (std::sscanf(line.substr(digits, kDigits).c_str(), "%x", &stored) != 1)
                    return false;
                line.replace(digits, kDigits, "0000");
                // A line starting at 100 with its digits at 8 gives 108.
                digitsAt = start + digits;
                found = true;
            }
        }
        value = TextChecksum16(value, line.c_str(), 0, parameter);
    }
    if (!found) return false;
    if (value == stored) return true;
    if (mode == 1) return false;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%4.4X", unsigned(value));
    return lines.writeAt(digitsAt, digits);
}

bool CheckCrcAttributeFile(const std::filesystem::path& path, int mode, int level,
                           uint16_t parameter) {
    std::fstream file(path, mode == 1 ? std::ios::in : std::ios::in | std::ios::out);
    if (!file.is_open()) return false;
    return CheckCrcAttribute(file, mode, level, parameter);
}

}  // namespace util
