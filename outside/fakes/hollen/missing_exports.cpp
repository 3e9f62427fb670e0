// The Hollen exports the first half of the library lacks, as the double answers them
// (contract in hollen_fake/hollen_rest.h). Weak, so that Hollen's own definitions replace
// them as soon as its sources have them.
//
// The installed list is built only from the INI files the first half reads: HWKAVO.INI by
// the OS class, then NETKAVO.INI, each entry with its alternative name from the name map or
// its default.
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "hollen/hollen.h"
#include "hollen_fake/hollen_rest.h"
#include "installed_ini.h"
#include "net_ini.h"

#define HOLLEN_FAKE_EXPORT extern "C" __attribute__((weak))

namespace {

void appendList(TDevInfo** list, TDevInfo* more) {
    TDevInfo** tail = list;
    while (*tail) tail = &(*tail)->next;
    *tail = more;
}

// Every entry takes its mapped alternative name, or its default one.
void nameEntries(TDevInfo* list) {
    TNameMapIni* names = nullptr;
    bool mapUsable = ReadNameMapIni(&names) && names != nullptr;
    for (TDevInfo* e = list; e; e = e->next) {
        TNameMap* map = nullptr;
        char* alt = nullptr;
        if (mapUsable && FindVirtNameMap(names->maps, e->virtName, &map) && map->altName)
            alt = strdup(map->altName);
        else
            CreateAltName(e, &alt);
        std::free(e->altName);
        e->altName = alt;
    }
    FreeNameMapIni(names);
}

int32_t countOf(const TDevInfo* list) {
    int32_t n = 0;
    for (; list; list = list->next) ++n;
    return n;
}

}  // namespace

HOLLEN_FAKE_EXPORT uint32_t SetWindowHandle(uint32_t window) {
    return window;
}

HOLLEN_FAKE_EXPORT int32_t GetKAVOs(TDevInfo** list) {
    if (list == nullptr) return 0;
    *list = nullptr;
    TDevInfo* installed = nullptr;
    hollen::readInstalledIni(&installed);
    TDevInfo* network = nullptr;
    hollen::readNetIni(&network);
    appendList(&installed, network);
    nameEntries(installed);
    *list = installed;
    return countOf(installed);
}

HOLLEN_FAKE_EXPORT int32_t UpdateKAVOs(TDevInfo*, int32_t*) {
    return 0;
}

HOLLEN_FAKE_EXPORT int32_t AddKAVO(TDevInfo*, TDevInfo**, TDevInfo** clash) {
    if (clash) *clash = nullptr;
    return 0;
}

HOLLEN_FAKE_EXPORT int32_t ReviveKAVOs(void) {
    return 1;
}

HOLLEN_FAKE_EXPORT int32_t FindKAVO(const char* virtualName, TDevInfo** entry) {
    if (entry == nullptr) return 0;
    *entry = nullptr;
    if (virtualName == nullptr || *virtualName == '\0') return 0;
    TDevInfo* list = nullptr;
    int32_t count = GetKAVOs(&list);
    if (base::ansiEqualNoCase(virtualName, "*")) {
        if (count == 1) {
            *entry = list;
            return 1;
        }
        FreeDevInfos(list);
        return 0;
    }
    TDevInfo* found = nullptr;
    if (!FindDevInfoVirtName(virtualName, list, &found) || !RemoveKAVO(found, &list)) {
        FreeDevInfos(list);
        return 0;
    }
    FreeDevInfos(list);
    *entry = found;
    return 1;
}

HOLLEN_FAKE_EXPORT int32_t FindKAVOVirtualName(const char*, char*, uint32_t* type) {
    if (type) *type = 0;
    return 0;
}

HOLLEN_FAKE_EXPORT int32_t FindKAVOSerNo(uint16_t, uint32_t, char*) {
    return 0;
}

HOLLEN_FAKE_EXPORT int32_t FindKAVOIoPort(uint16_t, uint32_t, char*) {
    return 0;
}

HOLLEN_FAKE_EXPORT int32_t FindKAVODpRam(uint16_t, uint32_t, uint32_t, char*) {
    return 0;
}

HOLLEN_FAKE_EXPORT int32_t GetVersionOfFile(const char*, uint16_t*, uint16_t*, uint16_t*) {
    return 0;
}

HOLLEN_FAKE_EXPORT int32_t UpdateDrivers(int32_t*) {
    return 1;
}

HOLLEN_FAKE_EXPORT int32_t CheckDrivers(void) {
    return 0;
}

HOLLEN_FAKE_EXPORT int32_t IsAdmin(void) {
    return 0;
}
