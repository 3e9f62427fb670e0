// ModuleVersionInfo: the version resource of a file or of a loaded module, as text.
//
// fileVersion and productVersion are "%u.%u.%u.%u" of the resource's fixed version numbers;
// value is one entry of its string table, read when both a language (the table's key, such as
// "040904E4") and an entry name are given. A file without a version resource, or a string that
// is not there, leaves the texts as they were; all three are empty after construction.
#pragma once

#include <filesystem>
#include <string>

#include "win/library.h"

namespace util {

class ModuleVersionInfo {
  public:
    ModuleVersionInfo() = default;
    ModuleVersionInfo(const std::filesystem::path& path, const char* language, const char* name) {
        Load(path, language, name);
    }
    ModuleVersionInfo(win::ModuleHandle module, const char* language, const char* name) {
        LoadModule(module, language, name);
    }

    void Load(const std::filesystem::path& path, const char* language, const char* name);
    // The module's own file; a null handle does nothing.
    void LoadModule(win::ModuleHandle module, const char* language, const char* name);

    std::string value;
    std::string fileVersion;
    std::string productVersion;
};

}  // namespace util
