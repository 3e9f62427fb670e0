// Profile reads and writes for Hollen's INI files (contract in ini_access.h).
#include "ini_access.h"

#include <algorithm>
#include <string_view>

#include "base/text.h"
#include "corrimet_link/corrimet_link.h"
#include "win/install_root.h"

namespace hollen {

std::string IniReader::text(std::string_view section, std::string_view key, size_t maxChars) const {
    std::string value = file_.getString(section, key, "");
    // The readers take the value as the C string the profile call fills in: it ends at a NUL
    // byte the file holds. A lone CR or LF inside it (the file's reader keeps one that ends no
    // line) ends it too, since no profile write can put one back. So what they test is what
    // the entry keeps and writes back.
    const size_t end = value.find_first_of(std::string_view("\0\r\n", 3));
    value.resize(std::min({value.size(), end, maxChars}));
    return value;
}

int32_t IniReader::number(std::string_view section, std::string_view key,
                          int32_t defaultValue) const {
    return file_.getInt(section, key, defaultValue);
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
    // Narrow text in the code page, as the profile functions that get it read a name.
    std::string full = win::fromNativePath(win::windowsDirectory() / fileName);
    return path != nullptr && corrimet_link::callAllocCopy(path, full.c_str()) ? 1 : 0;
}

void writeIniText(const char* section, const char* key, const char* value, const char* file) {
    win::writePrivateProfileString(section, key, value, file);
}

}  // namespace hollen
