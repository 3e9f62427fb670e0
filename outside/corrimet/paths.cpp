// Path helpers. Paths are Windows-style texts as the callers build them ("..\DRIVER\x",
// "C:\dir\file") or native paths; win::toNativePath finds the file on this machine.
#include <link.h>

#include <filesystem>
#include <string>

#include "base/text.h"
#include "corrimet/corrimet.h"
#include "win/install_root.h"
#include "win/library.h"
#include "win/path_util.h"

namespace {

namespace fs = std::filesystem;

// Builds file paths for the callers and tests whether files exist. A path that starts with a
// separator or has a colon as its second character is kept as it stands; any other is joined to
// the folder of a loaded module, found by walking the process's loaded objects. The resulting text
// goes out through AllocCopy, so the caller owns it and must free it, while the existence tests
// turn the text into a native path first.
bool isAbsolute(std::string_view path) {
    if (!path.empty() && win::path_util::isSeparator(path.front())) return true;
    return path.size() >= 2 && path[1] == ':';
}

// Passes the wanted names in and the match out through the single void pointer that
// dl_iterate_phdr offers.
struct LookupState {
    std::vector<std::string> names;
    fs::path found;
};

// The file of the loaded module that answers a system module name ("kavolib.dll").
fs::path loadedModulePath(std::string_view moduleName) {
    LookupState state{win::nativeLibraryNames(moduleName), {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* s = static_cast<LookupState*>(data);
            // The main program is listed with an empty name; it is the fallback below, not a
            // match.
            if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
            std::string file = fs::path(info->dlpi_name).filename().string();
            for (const std::string& name : s->names) {
                // Only the file name is compared, so the module is found whatever folder it was
                // loaded from.
                if (base::ansiEqualNoCase(file, name)) {
                    s->found = info->dlpi_name;
                    // A non-zero result stops the walk, so the first match wins.
                    return 1;
                }
            }
            return 0;
        },
        &state);
    return state.found.empty() ? win::modulePath(nullptr) : state.found;
}

std::string absolutePath(const char* moduleName, const char* path) {
    // A null path counts as empty and so leads to the module's folder.
    std::string_view p = path ? path : "";
    if (isAbsolute(p)) return std::string(p);
    // Narrow text in the code page, as the callers and toNativePath read a path.
    std::string folder =
        win::fromNativePath(loadedModulePath(moduleName ? moduleName : "").parent_path());
    return win::path_util::join(folder, p);
}

int32_t hand(char** out, const std::string& text) {
    // The copy outlives the temporary string; the result is 0 when memory runs out.
    return AllocCopy(out, text.c_str());
}

}  // namespace

extern "C" int32_t AllocFileName(char** out, const char* folder, const char* fileName) {
    if (out == nullptr || IsPSZEmptyOrNULL(fileName)) return 0;
    return hand(out, win::path_util::join(folder ? folder : "", fileName));
}

extern "C" int32_t AllocPathFromRelPath(char** out, const char* moduleName, const char* path) {
    // Unlike a file name, an empty path is accepted here; only null is refused.
    if (out == nullptr || path == nullptr) return 0;
    return hand(out, absolutePath(moduleName, path));
}

extern "C" int32_t AllocFileNameFromRelPath(char** out, const char* moduleName, const char* relPath,
                                            const char* fileName) {
    if (out == nullptr || IsPSZEmptyOrNULL(fileName)) return 0;
    // relPath may be null or empty, which places the file directly in the module's folder.
    return hand(out, win::path_util::join(absolutePath(moduleName, relPath), fileName));
}

extern "C" int32_t DoesFileExist(const char* path) {
    if (IsPSZEmptyOrNULL(path)) return 0;
    // With the error code, a path that cannot be examined counts as not existing instead of
    // throwing through the C interface. A folder also gives 0.
    std::error_code ec;
    return fs::is_regular_file(win::toNativePath(path), ec) ? 1 : 0;
}

extern "C" int32_t DoesFileExistInRelPath(const char* moduleName, const char* relPath,
                                          const char* fileName) {
    if (IsPSZEmptyOrNULL(fileName)) return 0;
    std::string file = win::path_util::join(absolutePath(moduleName, relPath), fileName);
    return DoesFileExist(file.c_str());
}
