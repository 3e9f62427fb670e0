// getModuleDirectory: the folder of a loaded module found by its system name.
#include <link.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "corrimet_link/corrimet_link.h"
#include "win/library.h"

namespace corrimet_link {
namespace {

namespace fs = std::filesystem;

struct Lookup {
    std::vector<std::string> names;
    std::string found;
};

// The file of the loaded module that answers the name; the running program otherwise.
std::string modulePathByName(const char* moduleName) {
    Lookup lookup{win::nativeLibraryNames(moduleName ? moduleName : ""), {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* l = static_cast<Lookup*>(data);
            if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
            std::string file = fs::path(info->dlpi_name).filename().string();
            bool match = std::any_of(l->names.begin(), l->names.end(), [&](const auto& name) {
                return base::ansiEqualNoCase(file, name);
            });
            if (match) l->found = info->dlpi_name;
            return match ? 1 : 0;
        },
        &lookup);
    return lookup.found.empty() ? win::modulePath(nullptr).string() : lookup.found;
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
