// Profile reads and writes for Hollen's INI files (contract in ini_access.h).
#include "ini_access.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "corrimet_link/corrimet_link.h"
#include "win/install_root.h"

namespace hollen {

int32_t parseProfileNumber(std::string_view text, int32_t defaultValue) {
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string_view::npos) return defaultValue;
    if (text.size() > i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        uint32_t value = 0;
        size_t j = i + 2;
        for (; j < text.size() && std::isxdigit(static_cast<unsigned char>(text[j])); ++j) {
            char c = text[j];
            uint32_t digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            value = value << 4 | digit;
        }
        if (j > i + 2) return static_cast<int32_t>(value);
    }
    return win::parseProfileInt(text, defaultValue);
}

std::string IniReader::text(std::string_view section, std::string_view key, size_t maxChars) const {
    std::string value = file_.getString(section, key, "");
    if (value.size() > maxChars) value.resize(maxChars);
    return value;
}

int32_t IniReader::number(std::string_view section, std::string_view key,
                          int32_t defaultValue) const {
    return parseProfileNumber(file_.getString(section, key, ""), defaultValue);
}

bool IniReader::hasSection(std::string_view section) const {
    if (!sectionNames_) sectionNames_ = file_.sectionNames();
    return std::any_of(sectionNames_->begin(), sectionNames_->end(), [&](const std::string& name) {
        return base::ansiEqualNoCase(name, section);
    });
}

std::string numberedSection(std::string_view prefix, int32_t n) {
    return std::string(prefix) + std::to_string(n);
}

int32_t allocWindowsIniPath(const char* fileName, char** path) {
    std::string full = (win::windowsDirectory() / fileName).string();
    return path != nullptr && corrimet_link::callAllocCopy(path, full.c_str()) ? 1 : 0;
}

void writeIniText(const char* section, const char* key, const char* value, const char* file) {
    win::writePrivateProfileString(section, key, value, file);
}

}  // namespace hollen
