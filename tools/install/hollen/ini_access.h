// Reading and writing Hollen's INI files. Reads go through the platform's profile files;
// numbers and the file clearing go through Corrimet, as the files' other users expect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/ini_file.h"

namespace hollen {

class IniReader {
  public:
    explicit IniReader(std::string_view fileName) : file_(fileName) {}

    // The value up to its first NUL, CR or LF, cut to maxChars characters; "" when missing.
    std::string text(std::string_view section, std::string_view key, size_t maxChars) const;
    int32_t number(std::string_view section, std::string_view key, int32_t defaultValue) const;
    // Whether the file has the section; the section list is read once per reader, so a reader
    // serves one pass over a file.
    bool hasSection(std::string_view section) const;

  private:
    win::IniFile file_;
    mutable std::optional<std::vector<std::string>> sectionNames_;
};

// "KAVO%d", "NAMEMAP%d" ...
std::string numberedSection(std::string_view prefix, int32_t n);

// *path = a new text (shared C heap) of the full path of fileName in the Windows directory.
// 0 when the text cannot be made (Corrimet not bound).
int32_t allocWindowsIniPath(const char* fileName, char** path);

// Text written as it stands (a refused write goes unnoticed, as the writers expect).
void writeIniText(const char* section, const char* key, const char* value, const char* file);

}  // namespace hollen
