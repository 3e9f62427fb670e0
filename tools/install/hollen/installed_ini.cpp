// HWKAVO.INI by OS class: the reader and writer of the class the OS profile gives.
#include "installed_ini.h"

#include "hollen/os_profile.h"

namespace hollen {

int32_t readInstalledIni(TDevInfo** list) {
    switch (hollen::osClass()) {
        case 1:
            return readInstalledIni9x(list);
        case 2:
            return readInstalledIniNT(list);
        case 4:
            return readInstalledIni2k(list);
    }
    if (list) *list = nullptr;
    return 0;
}

int32_t writeInstalledIni(const TDevInfo* list) {
    switch (hollen::osClass()) {
        case 1:
            return writeInstalledIni9x(list);
        case 2:
            return writeInstalledIniNT(list);
        case 4:
            return writeInstalledIni2k(list);
    }
    return 0;
}

}  // namespace hollen
