// The unit-to-interface map: [MAPS] NoOfMaps and [MAP1] .. [MAPn] with Unit and Device.
// A unit "*" stands for all applications, a device "*" for any interface.
#include "base/text.h"
#include "config_file.h"
#include "dabbrel/dabbrel.h"
#include "records.h"

namespace {

using namespace dabbrel;

// Keeps a linked chain of unit/device pairs together with its count, and moves it between the
// configuration file and the C heap. Reading builds a separate list, checks it and only then
// replaces the caller's; writing refuses a list that fails the same check. The count must equal
// the chain length, so maps are added and removed through the functions here, which change both
// together. Each map owns its two texts, and the list owns its maps until RemoveMap unlinks one.
constexpr const char* kMapsSection = "MAPS";

TKavoMap* newMap(const char* unit, const char* device) {
    auto* map = newRecord<TKavoMap>();
    if (map == nullptr) return nullptr;
    if (!setText(&map->unit, unit) || !setText(&map->device, device)) {
        // The record starts zeroed, so a half-built map can be freed: if the device copy failed,
        // device is still null and free accepts that.
        FreeOneKavoMap(map);
        return nullptr;
    }
    return map;
}

TKavoMap* copyMap(const TKavoMap* map) {
    return newMap(map->unit, map->device);
}

bool mapEqual(const TKavoMap* a, const TKavoMap* b) {
    return textEqual(a->device, b->device) && textEqual(a->unit, b->unit);
}

// The empty test comes first because a null name must not be turned into a string_view.
bool matchesName(const char* name, std::string_view wanted) {
    return !isEmpty(name) && base::ansiEqualNoCase(name, wanted);
}

// The maps of the file, or false (and nothing allocated) when a map section is missing.
bool readMaps(TKavoMap** out, int32_t* count) {
    *out = nullptr;
    *count = 0;
    ConfigReader file;
    if (!file.fileExists()) return false;
    // With a count of 0 or less the loop does not run, and the result is a valid empty list rather
    // than a failure.
    int32_t n = file.section(kMapsSection).number("NoOfMaps", 0);
    for (int32_t i = 1; i <= n; ++i) {
        std::string name = numbered("MAP", i);
        const SectionValues& s = file.section(name);
        // newMap copies both texts, so the c_str() pointers need to last only for this call.
        TKavoMap* map = file.hasSection(name)
                            ? newMap(s.text("Unit").c_str(), s.text("Device").c_str())
                            : nullptr;
        // One bad entry fails the whole read. With NoOfMaps=3 and no [MAP2], the map from [MAP1]
        // is freed at i = 2 and [MAP3] is never looked at.
        if (map == nullptr) {
            freeChain(*out, FreeOneKavoMap);
            *out = nullptr;
            return false;
        }
        // Appending keeps the order of the file, which decides the map a search meets first.
        append(out, map);
        ++*count;
    }
    return true;
}

}  // namespace

extern "C" void FreeOneKavoMap(TKavoMap* map) {
    if (map == nullptr) return;
    std::free(map->device);
    std::free(map->unit);
    std::free(map);
}

extern "C" void FreeKavoMapIniMaps(TKavoMapIni* mapIni) {
    clearCounted(mapIni, &TKavoMapIni::maps, FreeOneKavoMap);
}

extern "C" void FreeKavoMapIni(TKavoMapIni* mapIni) {
    FreeKavoMapIniMaps(mapIni);
    std::free(mapIni);
}

// Returns 1 for an empty list with count 0. Duplicate pairs pass too; a wrong count or an empty
// unit or device does not.
extern "C" int32_t CheckKavoMapIni(const TKavoMapIni* mapIni) {
    if (mapIni == nullptr || mapIni->count != chainLength(mapIni->maps)) return 0;
    for (const TKavoMap* map = mapIni->maps; map; map = map->next)
        if (isEmpty(map->unit) || isEmpty(map->device)) return 0;
    return 1;
}

extern "C" int32_t ReadKavoMapIniMaps(TKavoMapIni* mapIni) {
    if (mapIni == nullptr) return 0;
    TKavoMapIni fresh{};
    // The new list is built aside, so a failed read leaves the caller's maps and count as they
    // were.
    if (!readMaps(&fresh.maps, &fresh.count) || !CheckKavoMapIni(&fresh)) {
        FreeKavoMapIniMaps(&fresh);
        return 0;
    }
    // The old maps are freed here, so pointers obtained earlier from FindDevMap or FindUnitMap
    // dangle after a successful read. The assignment then hands the new chain to mapIni, and fresh
    // must not be freed.
    FreeKavoMapIniMaps(mapIni);
    *mapIni = fresh;
    return 1;
}

extern "C" int32_t ReadKavoMapIni(TKavoMapIni** out) {
    if (out == nullptr) return 0;
    *out = nullptr;
    auto* mapIni = newRecord<TKavoMapIni>();
    if (mapIni == nullptr) return 0;
    if (!ReadKavoMapIniMaps(mapIni)) {
        FreeKavoMapIni(mapIni);
        return 0;
    }
    *out = mapIni;
    return 1;
}

extern "C" int32_t WriteKavoMapIni(const TKavoMapIni* mapIni) {
    if (!CheckKavoMapIni(mapIni)) return 0;
    return writeNumberedList(kMapsSection, "NoOfMaps", "MAP", mapIni->maps,
                             [](const TKavoMap* map, const std::string& section) {
                                 return SectionWriter()
                                     .text("Unit", map->unit)
                                     .text("Device", map->device)
                                     .writeTo(section);
                             });
}

extern "C" int32_t AddMap(TKavoMapIni* mapIni, const char* unit, const char* device) {
    if (mapIni == nullptr || isEmpty(unit) || isEmpty(device)) return 0;
    TKavoMap* map = newMap(unit, device);
    if (map == nullptr) return 0;
    append(&mapIni->maps, map);
    ++mapIni->count;
    return 1;
}

// Unlinks the map without freeing it: the caller owns it afterwards and releases it with
// FreeOneKavoMap. A map that is not in this list gives 0 and leaves the count alone.
extern "C" int32_t RemoveMap(TKavoMapIni* mapIni, TKavoMap* map) {
    return removeCounted(mapIni, &TKavoMapIni::maps, map);
}

extern "C" int32_t RemoveAllMaps(TKavoMapIni* mapIni) {
    return clearCounted(mapIni, &TKavoMapIni::maps, FreeOneKavoMap);
}

// Returns the first match, still owned by the list. "*" gets no special treatment, so a search for
// a named device does not return a map for any interface.
extern "C" int32_t FindDevMap(TKavoMapIni* mapIni, const char* device, TKavoMap** found) {
    if (found == nullptr) return 0;
    *found = nullptr;
    if (mapIni == nullptr || isEmpty(device)) return 0;
    for (TKavoMap* map = mapIni->maps; map; map = map->next) {
        if (matchesName(map->device, device)) {
            *found = map;
            return 1;
        }
    }
    return 0;
}

// The unit's own maps only: a caller that removes a unit's maps until none is left, or looks
// for the map of one particular unit, must never be handed a map for all applications.
extern "C" int32_t FindUnitMap(TKavoMapIni* mapIni, const char* unit, TKavoMap** found) {
    if (found == nullptr) return 0;
    *found = nullptr;
    if (mapIni == nullptr || isEmpty(unit)) return 0;
    for (TKavoMap* map = mapIni->maps; map; map = map->next) {
        if (matchesName(map->unit, unit)) {
            *found = map;
            return 1;
        }
    }
    return 0;
}

extern "C" int32_t CopyTKavoMap(const TKavoMap* map, TKavoMap** copy) {
    return copyOut(map, copy, copyMap);
}

extern "C" int32_t CopyTKavoMapIni(const TKavoMapIni* mapIni, TKavoMapIni** copy) {
    return copyCounted(mapIni, copy, &TKavoMapIni::maps, copyMap, FreeOneKavoMap);
}

extern "C" int32_t CmpTKavoMap(const TKavoMap* a, const TKavoMap* b) {
    return bothEqual(a, b, mapEqual);
}

// Order matters: the same two maps in reverse order compare as different. Two null lists are
// equal.
extern "C" int32_t CmpTKavoMapIni(const TKavoMapIni* a, const TKavoMapIni* b) {
    return equalCounted(a, b, &TKavoMapIni::maps, mapEqual);
}
