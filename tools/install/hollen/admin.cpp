// IsAdmin: Windows 95, 98 and ME know no administrator; on NT systems the outside library
// Lorvin in Hollen's module folder answers.
#include "hollen/hollen.h"
#include "hollen/log.h"
#include "hollen/os_profile.h"
#include "module_folder.h"

extern "C" int32_t IsAdmin(void) {
    using namespace hollen;
    switch (realOs()) {
        case 1:
            return 1;
        case 2:
        case 4:
        case 5:
            break;
        default:
            return 0;
    }
    Log& log = processLog();
    LoadedLibrary lorvin(loadFromFolder(moduleFolder(), "Lorvin.DLL"));
    if (!lorvin) {
        log.write(1, "Lorvin DLL could not be loaded\r\n");
        log.write(1, "IsAdmin failed\r\n");
        return 0;
    }
    auto isAdmin = lorvin.function<int32_t (*)()>("IsAdmin");
    if (isAdmin == nullptr) {
        log.write(1, "function IsAdmin not found in Lorvin DLL\r\n");
        return 0;
    }
    return isAdmin();
}
