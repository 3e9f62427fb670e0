// All-or-nothing binding of one outside library (library_binding.h).
#include "binding/library_binding.h"

#include <string>
#include <system_error>

namespace kavolib {
namespace {

std::optional<std::filesystem::path>& folderOverride() {
    static auto* folder = new std::optional<std::filesystem::path>;
    return *folder;
}

// Loads by the configured folder or beside this library. In a configured folder only a file
// that is there counts: the platform loader would otherwise look elsewhere for the name.
win::ModuleHandle loadSibling(const LibraryEntry& entry) {
    if (const auto& folder = folderOverride()) {
        for (const std::string& file : win::nativeLibraryNames(entry.systemName)) {
            std::error_code ec;
            const std::filesystem::path path = *folder / file;
            if (std::filesystem::exists(path, ec)) return win::loadLibrary(path.string());
        }
        return nullptr;
    }
    const std::string name = std::string(entry.subfolder) + std::string(entry.systemName);
    return win::loadLibraryFor(name, reinterpret_cast<const void*>(&loadSibling));
}

}  // namespace

void setLibraryFolder(std::optional<std::filesystem::path> folder) {
    folderOverride() = std::move(folder);
}

std::optional<std::filesystem::path> libraryFolder() { return folderOverride(); }

bool LibraryBinding::bind() {
    if (module_) {
        ++uses_;
        return true;
    }
    module_ = loadSibling(entry_);
    if (!module_) return false;
    entries_.assign(entry_.entries.size(), nullptr);
    bool complete = true;
    for (std::size_t i = 0; i < entry_.entries.size(); ++i) {
        entries_[i] = win::getProcAddress(module_, entry_.entries[i]);
        if (!entries_[i]) complete = false;
    }
    uses_ = 1;
    if (complete && entry_.initEntry) {
        auto init = reinterpret_cast<int32_t (*)()>(entries_[*entry_.initEntry]);
        if (init() == 0) complete = false;
    }
    if (!complete) unbind();
    return complete;
}

void LibraryBinding::unbind() {
    if (!module_) return;
    if (uses_ > 1) {
        --uses_;
        return;
    }
    forget();
}

void LibraryBinding::forget() {
    win::freeLibrary(module_);
    module_ = nullptr;
    uses_ = 0;
    entries_.clear();
}

}  // namespace kavolib
