// How the manager finds the libraries it binds by name at run time: in the folder the name
// gives relative to the program's own folder ("..\DRIVER\KAVO\HOLLEN.DLL", "narwel.dll"),
// then through the library path (win/library.h). Never the current folder.
//
// A BoundLibrary holds one load for a scope and binds its functions; each binding of the
// manager checks that every function it needs is there.
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include "win/library.h"

namespace olmstave {

class ProgramLibraries {
  public:
    explicit ProgramLibraries(std::filesystem::path programFolder)
        : folder_(std::move(programFolder)) {}
    const std::filesystem::path& folder() const { return folder_; }
    // A load of the library by its system name; nullptr when it cannot be loaded.
    win::ModuleHandle load(std::string_view name) const;

  private:
    std::filesystem::path folder_;
};

class BoundLibrary {
  public:
    BoundLibrary() = default;
    explicit BoundLibrary(win::ModuleHandle module) : module_(module) {}
    ~BoundLibrary() { reset(); }
    BoundLibrary(BoundLibrary&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}
    BoundLibrary& operator=(BoundLibrary&& other) noexcept {
        if (this != &other) {
            reset();
            module_ = std::exchange(other.module_, nullptr);
        }
        return *this;
    }

    explicit operator bool() const { return module_ != nullptr; }
    // Binds one function; false (and `fn` null) when the library lacks it.
    template <class F>
    bool bind(F& fn, std::string_view name) const {
        fn = module_ ? reinterpret_cast<F>(win::getProcAddress(module_, name)) : nullptr;
        return fn != nullptr;
    }
    void reset() {
        if (module_) win::freeLibrary(module_);
        module_ = nullptr;
    }

  private:
    win::ModuleHandle module_ = nullptr;
};

}  // namespace olmstave
