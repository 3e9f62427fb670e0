// DABBREL.INI is edited by hand and by other programs: any file is read into a configuration
// or refused, and a configuration read from it writes back into a file that reads as the same
// configuration.
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "dabbrel/dabbrel.h"
#include "testsupport/install_root.h"
#include "win/install_root.h"

namespace {

const testsupport::TempRoot& root() {
    static const testsupport::TempRoot root("dabbrel-fuzz");
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)root();
    const auto file = win::windowsDirectory() / "DABBREL.INI";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));

    TKavoSWConfig* read = nullptr;
    if (!ReadKavoSWConfig(&read) || !read) {
        FreeKavoSWConfig(read);
        return 0;
    }
    if (CheckKavoSysIni(read->sysIni) && WriteKavoSWConfig(read)) {
        TKavoSWConfig* again = nullptr;
        if (!ReadKavoSWConfig(&again) || !CmpTKavoSWConfig(read, again)) std::abort();
        FreeKavoSWConfig(again);
    }
    FreeKavoSWConfig(read);
    return 0;
}
