// IsListedInSetting; see util/listed_setting.h.
#include "util/listed_setting.h"

#include <string>

#include "win/ini_file.h"

namespace util {

// Looks the setting up on every call and scans its text in place, stopping at the first equal
// entry.
bool IsListedInSetting(std::string_view fileName, std::string_view section, std::string_view key,
                       std::string_view name) {
    // Neighbouring separators give empty entries ("A, B" yields "A", "", "B"), which an empty name
    // would match.
    if (name.empty()) return false;
    const std::string list = win::IniFile(fileName).getString(section, key);
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t end = list.find_first_of(", \t", at);
        // For the last entry npos is the length, which substr cuts to the rest.
        const std::string_view entry =
            std::string_view(list).substr(at, end == std::string::npos ? end : end - at);
        if (entry == name) return true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return false;
}

}  // namespace util
