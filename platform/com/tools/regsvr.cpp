// kavo_regsvr [/u] <library>
// Registers (or with /u unregisters) the classes of a component library in the registry store
// of the install root ($KAVO_ROOT): loads the library by path and calls its DllRegisterServer or
// DllUnregisterServer. Exit code 0 on success, 1 on failure, 2 for a bad command line.
#include <cstdio>
#include <string_view>

#include "com/hresult_text.h"
#include "com/module.h"
#include "win/error.h"
#include "win/library.h"

int main(int argc, char** argv) {
    bool unregister = false;
    const char* library = nullptr;
    int names = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "/u" || arg == "-u") {
            unregister = true;
        } else {
            library = argv[i];
            ++names;
        }
    }
    if (names != 1) {
        std::fprintf(stderr, "usage: kavo_regsvr [/u] <component library>\n");
        return 2;
    }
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
