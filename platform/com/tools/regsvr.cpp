// kavo_regsvr [/u] LIBRARY
// Registers (or with /u unregisters) the classes of a component library in the registry store
// of the install root ($KAVO_ROOT): loads the library by path and calls its DllRegisterServer or
// DllUnregisterServer. Exit code 0 on success, 1 on failure, 2 for a bad command line.
#include <cstdio>
#include <string>
#include <string_view>

#include "base/loader_calls.h"
#include "com/hresult_text.h"
#include "com/module.h"
#include "win/command_line.h"
#include "win/error.h"
#include "win/library.h"

KAVO_CALLS_LOADED_CODE int main(int argc, char** argv) {
    bool unregister = false;
    std::string libraryPath;
    int names = 0;
    win::CommandLine line("kavo_regsvr", "[/u] LIBRARY",
                          "Registers the classes of a component library in the registry store of "
                          "the install root\n($KAVO_ROOT), or with /u unregisters them.");
    line.flag("/u, -u", "unregister instead of registering", [&] { unregister = true; })
        .operands("LIBRARY", "the component library, by path", [&](std::string_view v) {
            libraryPath = v;
            ++names;
            return true;
        });
    if (auto exit = line.parse(argc, argv)) return *exit;
    if (names != 1) return line.refuse("name one component library");
    const char* library = libraryPath.c_str();
    win::ModuleHandle module = win::loadLibrary(library);
    if (!module) {
        std::fprintf(stderr, "kavo_regsvr: cannot load %s (error %u)\n", library, win::lastError());
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto function = reinterpret_cast<DllRegisterServerFunction>(win::getProcAddress(module, entry));
    if (!function) {
        std::fprintf(stderr, "kavo_regsvr: %s has no %s\n", library, entry);
        win::freeLibrary(module);
        return 1;
    }
    HRESULT hr = function();
    win::freeLibrary(module);
    if (FAILED(hr)) {
        std::fprintf(stderr, "kavo_regsvr: %s of %s failed: 0x%08X %s\n", entry, library,
                     uint32_t(hr), com::systemMessageText(hr).c_str());
        return 1;
    }
    return 0;
}
