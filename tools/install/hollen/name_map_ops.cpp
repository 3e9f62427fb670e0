// Changes and lookups of single mappings; each reads the whole map, works on it and writes it
// back when it changed. A map that does not check out loses all its mappings: AddNameMap
// starts a new one, the removers and lookups find nothing.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/text.h"
#include "corrimet_link/corrimet_link.h"
#include "empty_text.h"
#include "hollen/hollen.h"

namespace {

using hollen::isEmpty;

struct FreeRecord {
    void operator()(TNameMapIni* record) const { FreeNameMapIni(record); }
};
using Record = std::unique_ptr<TNameMapIni, FreeRecord>;

// The map when it checks out, else nullptr.
Record readValidMap() {
    TNameMapIni* raw = nullptr;
    int32_t valid = ReadNameMapIni(&raw);
    Record record(raw);
    return valid ? std::move(record) : nullptr;
}

using Find = int32_t (*)(TNameMap*, const char*, TNameMap**);

int32_t removeMap(const char* name, Find find) {
    if (isEmpty(name)) return 0;
    Record record = readValidMap();
    TNameMap* map = nullptr;
    if (!record || !find(record->maps, name, &map)) return 0;
    RemoveNameMap(map, record.get());
    FreeNameMap(map);
    return WriteNameMapIni(record.get());
}

int32_t otherName(const char* name, char** out, Find find, char* TNameMap::*other) {
    if (isEmpty(name)) return 0;
    Record record = readValidMap();
    TNameMap* map = nullptr;
    if (!record || !find(record->maps, name, &map)) return 0;
    return corrimet_link::callAllocCopy(out, map->*other);
}

// A name with a line break cannot be stored in the file (the profile writer refuses it); it is
// refused here, before the map is rewritten, so that the other mappings are not lost with it.
bool storable(const char* name) {
    return std::strpbrk(name, "\r\n") == nullptr;
}

}  // namespace

extern "C" int32_t AddNameMap(const char* virtName, const char* altName) {
    if (isEmpty(virtName) || isEmpty(altName) || base::ansiEqualNoCase(virtName, altName) ||
        !storable(virtName) || !storable(altName))
        return 0;
    Record record = readValidMap();
    if (!record) {
        record.reset(static_cast<TNameMapIni*>(std::calloc(1, sizeof(TNameMapIni))));
        if (!record) return 0;
        record->version = 1;
    }
    TNameMap* old = nullptr;
    if (record->maps && FindVirtNameMap(record->maps, virtName, &old)) {
        RemoveNameMap(old, record.get());
        FreeNameMap(old);
    }
    auto* map = static_cast<TNameMap*>(std::calloc(1, sizeof(TNameMap)));
    if (map == nullptr) return 0;
    TNameMap** tail = &record->maps;
    while (*tail) tail = &(*tail)->next;
    *tail = map;
    ++record->count;
    if (!corrimet_link::callAllocCopy(&map->virtName, virtName) ||
        !corrimet_link::callAllocCopy(&map->altName, altName))
        return 0;
    return WriteNameMapIni(record.get());
}

extern "C" int32_t RemoveVirtNameMap(const char* virtName) {
    return removeMap(virtName, &FindVirtNameMap);
}

extern "C" int32_t RemoveAltNameMap(const char* altName) {
    return removeMap(altName, &FindAltNameMap);
}

extern "C" int32_t GetAltNameForVirtName(const char* virtName, char** altName) {
    return otherName(virtName, altName, &FindVirtNameMap, &TNameMap::altName);
}

extern "C" int32_t GetVirtNameForAltName(const char* altName, char** virtName) {
    return otherName(altName, virtName, &FindAltNameMap, &TNameMap::virtName);
}
