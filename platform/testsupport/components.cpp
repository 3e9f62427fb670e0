/*
 * Registers and unregisters a component library by loading it and calling its entry point, and
 * reads keys under ClassesRoot so that a test can check the outcome.
 */
#include "testsupport/components.h"

#include "com/module.h"
#include "testsupport/install_root.h"
#include "win/library.h"
#include "win/error.h"
#include "win/registry.h"

namespace testsupport {
namespace {

HRESULT callEntry(const std::filesystem::path& library, const char* entry) {
    // A bare file name is looked for in the build's library folder; a path with a folder is used
    // as given.
    const std::filesystem::path file =
        library.has_parent_path() ? library : buildLibraryDir() / library;
    win::ModuleHandle module = win::loadLibrary(file.string());
    if (!module) return E_FAIL;
    auto function = reinterpret_cast<DllRegisterServerFunction>(win::getProcAddress(module, entry));
    const HRESULT hr = function ? function() : E_FAIL;
    win::freeLibrary(module);
    return hr;
}

}  // namespace

HRESULT registerComponent(const std::filesystem::path& library) {
    return callEntry(library, "DllRegisterServer");
}

HRESULT unregisterComponent(const std::filesystem::path& library) {
    return callEntry(library, "DllUnregisterServer");
}

std::string classesRootValue(const std::string& key, const std::string& name) {
    win::RegKey k;
    // Stays in place when the key cannot be opened, which tells a missing key from an empty value.
    std::string text = "<missing>";
    if (win::RegKey::open(win::RegHive::ClassesRoot, key, k) == win::ERROR_SUCCESS)
        k.queryString(name, text);
    return text;
}

bool classesRootKeyExists(const std::string& key) {
    win::RegKey k;
    return win::RegKey::open(win::RegHive::ClassesRoot, key, k) == win::ERROR_SUCCESS;
}

}  // namespace testsupport
