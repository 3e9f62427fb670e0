// getModuleDirectory: the folder of a loaded module found by its system name.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "corrimet_link/corrimet_link.h"
#include "win/library.h"

namespace corrimet_link {
namespace {

// The file of the loaded module that answers the name; the running program otherwise.
std::string modulePathByName(const char* moduleName) {
    std::filesystem::path found = win::loadedModulePath(moduleName ? moduleName : "");
    return (found.empty() ? win::modulePath(nullptr) : found).string();
}

}  // namespace

char* getModuleDirectory(const char* moduleName, char* dest, uint32_t length) {
    if (dest == nullptr || length == 0) return dest;
    if (length > 255) length = 256;
    std::string path = modulePathByName(moduleName);
    size_t cut = path.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? std::string("\\") : path.substr(0, cut + 1);
    size_t n = std::min<size_t>(folder.size(), length - 1);
    std::memcpy(dest, folder.data(), n);
    dest[n] = '\0';
    return dest;
}

}  // namespace corrimet_link
