// ModuleVersionInfo; see util/module_version_info.h.
#include "util/module_version_info.h"

#include "win/version_resource.h"

namespace util {

void ModuleVersionInfo::Load(const std::filesystem::path& path, const char* language,
                             const char* name) {
    const std::optional<win::VersionResource> resource = win::readVersionResource(path);
    if (!resource) return;
    productVersion = win::versionText(resource->productVersion);
    fileVersion = win::versionText(resource->fileVersion);
    // An entry is looked up by its full path (language and name); without either there is no
    // entry to find. An empty language would match any table, which is not the question asked.
    if (!language || !name || !*language) return;
    if (std::optional<std::string> text = resource->value(name, language)) value = *text;
}

void ModuleVersionInfo::LoadModule(win::ModuleHandle module, const char* language,
                                   const char* name) {
    if (!module) return;
    const std::filesystem::path path = win::modulePath(module);
    if (!path.empty()) Load(path, language, name);
}

}  // namespace util
