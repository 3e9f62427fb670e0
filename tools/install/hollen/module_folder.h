// Where Hollen finds the files it works with beside itself, and how it loads an outside library
// from one exact folder.
//
// The module folder is the folder of Hollen's own file: Lorvin lies there, the driver sets lie
// below it ("win9x", "winnt") and so does the installer folder ("WIN2000", or "WINVISTA" on the
// real OS 5) with the Pennock installers and the WDM driver files. Tests point it elsewhere with
// setModuleFolder, as they point the log elsewhere.
#pragma once

#include <filesystem>
#include <string_view>

#include "win/library.h"

namespace hollen {

std::filesystem::path moduleFolder();
// Empty: back to the folder of Hollen's file.
void setModuleFolder(const std::filesystem::path& folder);
std::filesystem::path installerFolder();

// The file of that name in the folder, found without regard to case; empty when none.
std::filesystem::path findFileNoCase(const std::filesystem::path& folder, std::string_view name);

// Loads a library from exactly this folder: the file of the system's name ("pennock2k.dll"),
// else its native name ("libpennock2k.so"), each found without regard to case. No other folder
// is searched; nullptr when neither file is there or it does not load.
win::ModuleHandle loadFromFolder(const std::filesystem::path& folder, std::string_view fileName);

// A library loaded for one operation and freed at its end.
class LoadedLibrary {
  public:
    explicit LoadedLibrary(win::ModuleHandle module = nullptr) : module_(module) {}
    ~LoadedLibrary() {
        if (module_) win::freeLibrary(module_);
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    explicit operator bool() const { return module_ != nullptr; }
    // The exported function, or nullptr.
    template <class F>
    F function(std::string_view name) const {
        return module_ ? reinterpret_cast<F>(win::getProcAddress(module_, name)) : nullptr;
    }

  private:
    win::ModuleHandle module_;
};

}  // namespace hollen
