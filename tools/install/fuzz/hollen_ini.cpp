// Hollen's INI files (the installed interfaces, the network interfaces, the name map) are
// edited by hand: any file is read into a list or refused entry by entry, and a list read from
// it writes back into a file that reads as the same number of entries.
//
// Input: byte 0 picks the file (HWKAVO.INI on each of the three OS classes, NETKAVO.INI or
// NAMEMAPKAVO.INI); the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "hollen/hollen.h"
#include "hollen/log.h"
#include "hollen/name_map.h"
#include "hollen/os_profile.h"
#include "installed_ini.h"
#include "module_folder.h"
#include "net_ini.h"
#include "testsupport/install_root.h"
#include "win/install_root.h"

namespace fs = std::filesystem;

namespace {

struct Setup {
    testsupport::TempRoot root{"hollen-fuzz"};
    Setup() {
        fs::create_directories(root / "driver");
        hollen::processLog().setFolder(root.path());
        hollen::setModuleFolder(root / "driver");
        if (InitHollen() != 1) std::abort();
    }
};

void useOsClass(int32_t osClass) {
    hollen::OsProfile p;
    if (osClass == 1)
        p.platformId = hollen::kPlatformWin32Windows, p.majorVersion = 4, p.minorVersion = 0;
    if (osClass == 2) p.platformId = hollen::kPlatformWin32Nt, p.majorVersion = 4, p.minorVersion = 0;
    hollen::setOsProfile(p);
}

// The same mappings in the same order.
bool sameMaps(const TNameMapIni* a, const TNameMapIni* b) {
    const TNameMap* x = a->maps;
    const TNameMap* y = b->maps;
    for (; x && y; x = x->next, y = y->next)
        if (std::strcmp(x->virtName ? x->virtName : "", y->virtName ? y->virtName : "") != 0 ||
            std::strcmp(x->altName ? x->altName : "", y->altName ? y->altName : "") != 0)
            return false;
    return !x && !y;
}

int32_t count(const TDevInfo* list) {
    int32_t n = 0;
    for (; list; list = list->next) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 1) return 0;
    const int which = data[0] % 5;
    const char* name = which < 3 ? "HWKAVO.INI" : which == 3 ? "NETKAVO.INI" : "NAMEMAPKAVO.INI";
    std::error_code ec;
    fs::remove(setup.root / "HWKAVO.log", ec);  // the log of one input at a time
    for (const char* file : {"HWKAVO.INI", "NETKAVO.INI", "NAMEMAPKAVO.INI"})
        fs::remove(win::windowsDirectory() / file, ec);
    fs::create_directories(win::windowsDirectory());
    std::ofstream(win::windowsDirectory() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));

    if (which < 4) {
        useOsClass(which == 0 ? 1 : which == 1 ? 2 : 4);
        TDevInfo* list = nullptr;
        const int32_t read = which < 3 ? hollen::readInstalledIni(&list) : hollen::readNetIni(&list);
        if (read != count(list)) std::abort();
        const int32_t written =
            which < 3 ? hollen::writeInstalledIni(list) : hollen::writeNetIni(list);
        if (written > 0) {
            TDevInfo* again = nullptr;
            const int32_t reread =
                which < 3 ? hollen::readInstalledIni(&again) : hollen::readNetIni(&again);
            if (reread != written) std::abort();
            FreeDevInfos(again);
        }
        FreeDevInfos(list);
    } else {
        TNameMapIni* map = nullptr;
        if (ReadNameMapIni(&map) && map) {
            if (WriteNameMapIni(map)) {
                TNameMapIni* again = nullptr;
                if (!ReadNameMapIni(&again) || !again || !sameMaps(map, again)) std::abort();
                FreeNameMapIni(again);
            }
        }
        FreeNameMapIni(map);
    }
    return 0;
}
