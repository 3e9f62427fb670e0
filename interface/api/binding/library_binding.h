// Run-time binding of one outside library by file name and entry-point names, all or nothing:
// the library counts as bound only when every entry point of its table was found (and its
// initialisation entry, where it has one, answered non-zero). A library bound twice is
// counted, and freed on the last unbind; unbinding forgets the handle and every entry point.
//
// Where libraries are found: by default beside the interface API's own file (the platform's
// loader maps "Gaskil.DLL" to libgaskil.so and looks in the loading module's folder first,
// then the library path). A folder set with setLibraryFolder replaces that: every library is
// then loaded from that folder only, which is how tests point the API at library doubles.
//
// Not thread-safe by itself: the bindings are changed only under the API lock.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "win/library.h"

namespace kavolib {

struct LibraryEntry {
    std::string_view systemName;  // "Gaskil.DLL"
    std::string_view subfolder;   // below the API's folder, e.g. "..\\DRIVER\\KAVO\\"
    std::span<const std::string_view> entries;
    // Index of the initialisation entry (int32_t (*)(void)) that must answer non-zero right
    // after the look-up; none for libraries without one.
    std::optional<std::size_t> initEntry;
};

class LibraryBinding {
public:
    explicit LibraryBinding(const LibraryEntry& entry) : entry_(entry) {}

    // Loads the library and looks up every entry point; true when bound (or already bound,
    // which counts one more use).
    bool bind();
    // Drops one use; on the last one frees the library and forgets every entry point.
    void unbind();
    bool isBound() const { return module_ != nullptr; }

    // The entry point at the table index, nullptr while unbound.
    void* entry(std::size_t index) const {
        return index < entries_.size() ? entries_[index] : nullptr;
    }
    const LibraryEntry& entry() const { return entry_; }

private:
    void forget();

    const LibraryEntry& entry_;
    win::ModuleHandle module_ = nullptr;
    int32_t uses_ = 0;
    std::vector<void*> entries_;
};

// The folder the sibling libraries are loaded from instead of the default (nullopt: back to
// the default). Process-wide; set by tests before KavoAdmInit.
void setLibraryFolder(std::optional<std::filesystem::path> folder);
std::optional<std::filesystem::path> libraryFolder();

}  // namespace kavolib
