// The installed list: the partial lists of the OS class chained in order, each entry with its
// alternative name from the name map or its default, and on OS class 4 without the WLAN twin
// of an installed ROLT-VCI. Hollen keeps no list of its own; every call builds a fresh one.
#include <cstdlib>

#include "corrimet_link/corrimet_link.h"
#include "dev_info_list.h"
#include "discovery.h"
#include "hollen/hollen.h"
#include "hollen/kavo_type.h"
#include "hollen/os_profile.h"
#include "installed_ini.h"
#include "net_ini.h"

namespace hollen {
namespace {

using Reader = int32_t (*)(TDevInfo**);

void collect(TDevInfo** list, std::initializer_list<Reader> readers) {
    for (Reader read : readers) {
        TDevInfo* part = nullptr;
        read(&part);
        appendDevInfo(list, part);
    }
}

void nameEntries(TDevInfo* list) {
    TNameMapIni* map = nullptr;
    bool usable = ReadNameMapIni(&map) && CheckNameMapIni(map);
    for (TDevInfo* e = list; e; e = e->next) {
        TNameMap* found = nullptr;
        char* alt = nullptr;
        if (usable && FindVirtNameMap(map->maps, e->virtName, &found))
            corrimet_link::callAllocCopy(&alt, found->altName);
        else
            CreateAltName(e, &alt);
        std::free(e->altName);
        e->altName = alt;
    }
    FreeNameMapIni(map);
}

// Takes every 0x231 entry out when the list holds a 0x230 entry.
void filterWlanTwins(TDevInfo** list) {
    TDevInfo* vci = nullptr;
    if (!FindDevInfoType(kavo::kTypeRoltVciUsb, *list, &vci)) return;
    TDevInfo* twin = nullptr;
    while (FindDevInfoType(kavo::kTypeRoltVciNet, *list, &twin) && RemoveKAVO(twin, list))
        FreeOneDevInfo(twin);
}

int32_t countOf(const TDevInfo* list) {
    int32_t n = 0;
    for (; list; list = list->next) ++n;
    return n;
}

}  // namespace

int32_t readInstalledList(TDevInfo** list, bool filtered) {
    if (list == nullptr) return 0;
    *list = nullptr;
    switch (osClass()) {
        case 1:
            collect(list, {&readDriverCards9x, &readInstalledIni, &readNetIni});
            break;
        case 2:
            collect(list, {&readDriverCardsNT, &readInstalledIni, &readNetIni});
            break;
        case 4:
            collect(list, {&readDriverCards2k, &readUsbInterfaces, &readInstalledIni, &readNetIni,
                           &readTrelmInterfaces});
            break;
        default:
            return 0;
    }
    nameEntries(*list);
    if (filtered && osClass() == 4) filterWlanTwins(list);
    return countOf(*list);
}

}  // namespace hollen

extern "C" int32_t GetKAVOs(TDevInfo** list) {
    return hollen::readInstalledList(list, true);
}

extern "C" int32_t GetKAVOsUnfiltered(TDevInfo** list) {
    return hollen::readInstalledList(list, false);
}
