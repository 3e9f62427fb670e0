// Hollen's module folder and loading from one exact folder (contract in module_folder.h).
#include "module_folder.h"

#include <mutex>

#include "base/text.h"
#include "hollen/os_profile.h"

namespace hollen {
namespace {

namespace fs = std::filesystem;

// Determines the folder Hollen works from and loads libraries out of one given folder. A folder
// set by setModuleFolder takes precedence until an empty path clears it, and its mutex guards both
// access paths. The installer folder is derived afresh on each call, so it follows such a change.
struct FolderState {
    std::mutex mutex;
    fs::path override;  // guarded by mutex
};

FolderState& state() {
    static FolderState s;
    return s;
}

}  // namespace

fs::path moduleFolder() {
    {
        // The inner block ends the lock before the module lookup; the override is copied out while
        // still locked.
        std::lock_guard lock(state().mutex);
        if (!state().override.empty()) return state().override;
    }
    return win::moduleDirectoryOf(reinterpret_cast<const void*>(&moduleFolder));
}

void setModuleFolder(const fs::path& folder) {
    std::lock_guard lock(state().mutex);
    state().override = folder;
}

fs::path installerFolder() {
    return moduleFolder() / (realOs() == 5 ? "WINVISTA" : "WIN2000");
}

fs::path findFileNoCase(const fs::path& folder, std::string_view name) {
    std::error_code ec;
    // With the error code a missing or unreadable folder gives an empty path, not an exception.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (base::ansiEqualNoCase(it->path().filename().string(), name) && it->is_regular_file(ec))
            return it->path();
    }
    return {};
}

win::ModuleHandle loadFromFolder(const fs::path& folder, std::string_view fileName) {
    fs::path file = findFileNoCase(folder, fileName);
    for (const std::string& native : win::nativeLibraryNames(fileName)) {
        // The native names are tried only while no file has been found, so the system's name wins
        // when both exist.
        if (!file.empty()) break;
        file = findFileNoCase(folder, native);
    }
    if (file.empty()) return nullptr;
    // An absolute path of an existing file is loaded as it stands.
    return win::loadLibrary(fs::absolute(file).string());
}

}  // namespace hollen
