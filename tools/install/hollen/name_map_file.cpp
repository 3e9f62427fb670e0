// NAMEMAPKAVO.INI in the Windows directory:
//   [DESCRIPTION] Version=<record version>
//   [NAMEMAPS] NoOfNameMaps=<count>
//   [NAMEMAP1] .. [NAMEMAP<count>] VirtName=... AltName=...
#include <cstdlib>

#include "corrimet_link/corrimet_link.h"
#include "hollen/hollen.h"
#include "hollen/log.h"
#include "ini_access.h"
#include "owned_text.h"

namespace {

hollen::OwnedText nameIniPath() {
    char* path = nullptr;
    if (!GetNameIniPath(&path)) return nullptr;
    return hollen::OwnedText(path);
}

}  // namespace

extern "C" int32_t GetNameIniPath(char** path) {
    if (hollen::allocWindowsIniPath("NAMEMAPKAVO.INI", path)) return 1;
    hollen::processLog().write(1, "GetNameIniPath: failed to create filename\r\n");
    return 0;
}

// Mappings are read for 1 .. NoOfNameMaps. The first section that is missing is read as one
// mapping with empty names and ends the reading: the record is then invalid whatever follows,
// and a damaged count cannot make the reader walk billions of sections.
extern "C" int32_t ReadNameMapIni(TNameMapIni** out) {
    if (out == nullptr) return 0;
    *out = nullptr;
    hollen::OwnedText path = nameIniPath();
    if (!path) return 0;
    auto* record = static_cast<TNameMapIni*>(std::calloc(1, sizeof(TNameMapIni)));
    if (record == nullptr) return 0;
    hollen::IniReader ini(path.get());
    record->version = ini.number("DESCRIPTION", "Version", 0);
    record->count = ini.number("NAMEMAPS", "NoOfNameMaps", 0);
    TNameMap** tail = &record->maps;
    for (int32_t i = 1; i <= record->count; ++i) {
        std::string section = hollen::numberedSection("NAMEMAP", i);
        bool present = ini.hasSection(section);
        auto* map = static_cast<TNameMap*>(std::calloc(1, sizeof(TNameMap)));
        if (map == nullptr) break;
        corrimet_link::callAllocCopy(&map->virtName, ini.text(section, "VirtName", 255).c_str());
        corrimet_link::callAllocCopy(&map->altName, ini.text(section, "AltName", 255).c_str());
        *tail = map;
        tail = &map->next;
        if (!present) break;
    }
    *out = record;
    return CheckNameMapIni(record);
}

extern "C" int32_t WriteNameMapIni(const TNameMapIni* record) {
    if (!CheckNameMapIni(record)) return 0;
    hollen::OwnedText path = nameIniPath();
    if (!path) return 0;
    const char* file = path.get();
    using namespace corrimet_link;
    callClearPrivateProfileIni(file);
    callWritePrivateProfileDWORD_Dez("DESCRIPTION", "Version",
                                     static_cast<uint32_t>(record->version), file);
    callWritePrivateProfileDWORD_Dez("NAMEMAPS", "NoOfNameMaps",
                                     static_cast<uint32_t>(record->count), file);
    int32_t i = 0;
    for (const TNameMap* map = record->maps; map; map = map->next) {
        std::string section = hollen::numberedSection("NAMEMAP", ++i);
        if (map->virtName) hollen::writeIniText(section.c_str(), "VirtName", map->virtName, file);
        if (map->altName) hollen::writeIniText(section.c_str(), "AltName", map->altName, file);
    }
    return 1;
}
