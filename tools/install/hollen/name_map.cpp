// The name map record in memory: freeing, unlinking, searching and the validity check.
#include <cstdlib>

#include "base/text.h"
#include "empty_text.h"
#include "hollen/hollen.h"
#include "hollen/log.h"

namespace {

using hollen::isEmpty;

// Handles the chain of name pairs that a record owns: search, unlinking, release and the check of
// a whole record. Both searches share findMap, which gets the field to compare as a member pointer
// and ignores case. An empty name finds nothing, and on a miss `*found` is left as it was, so
// callers must go by the result.
template <class Field>
int32_t findMap(TNameMap* first, const char* name, TNameMap** found, Field field) {
    if (isEmpty(name) || found == nullptr) return 0;
    for (TNameMap* map = first; map; map = map->next) {
        const char* value = map->*field;
        if (!isEmpty(value) && base::ansiEqualNoCase(value, name)) {
            *found = map;
            return 1;
        }
    }
    return 0;
}

}  // namespace

extern "C" void FreeNameMap(TNameMap* map) {
    while (map) {
        // Read before the entry is freed, as the link lies inside it.
        TNameMap* next = map->next;
        std::free(map->virtName);
        std::free(map->altName);
        std::free(map);
        map = next;
    }
}

extern "C" void FreeNameMapIni(TNameMapIni* record) {
    if (record == nullptr) return;
    // The chain goes first, because the record holds the only pointer to its head.
    FreeNameMap(record->maps);
    std::free(record);
}

extern "C" int32_t RemoveNameMap(TNameMap* map, TNameMapIni* record) {
    if (map == nullptr || record == nullptr || record->maps == nullptr) return 0;
    // `link` is the address of the pointer that leads to the entry, so the head needs no special
    // case. Removing B from A, B, C rewrites A's `next`.
    for (TNameMap** link = &record->maps; *link; link = &(*link)->next) {
        if (*link == map) {
            *link = map->next;
            // The entry isn't freed; it now belongs to the caller. With `next` cleared,
            // FreeNameMap on it releases this one entry and not the rest of the chain.
            map->next = nullptr;
            // Kept in step with the chain, or CheckNameMapIni would reject the record.
            --record->count;
            return 1;
        }
    }
    return 0;
}

extern "C" int32_t FindVirtNameMap(TNameMap* first, const char* virtName, TNameMap** found) {
    return findMap(first, virtName, found, &TNameMap::virtName);
}

extern "C" int32_t FindAltNameMap(TNameMap* first, const char* altName, TNameMap** found) {
    return findMap(first, altName, found, &TNameMap::altName);
}

extern "C" int32_t CheckNameMapIni(const TNameMapIni* record) {
    hollen::Log& log = hollen::processLog();
    if (record == nullptr) {
        log.write(1, "CheckNameMapIni: pMapIni is NULL\r\n");
        return 0;
    }
    // Logged at level 2, unlike the other failures, which use level 1.
    if (record->version == 0) {
        log.write(2, "CheckNameMapIni: Version key not found\r\n");
        return 0;
    }
    if (record->maps == nullptr) {
        // An empty map is valid and is accepted before the version range is looked at.
        if (record->count == 0) return 1;
        log.printf(1, "CheckNameMapIni: NoOfNameMaps is greater zero (%d), but maps are NULL\r\n",
                   record->count);
        return 0;
    }
    if (record->version < 1 || record->version > 10) {
        log.printf(1, "CheckNameMapIni: Wrong version (%d)\r\n", record->version);
        return 0;
    }
    int32_t found = 0;
    // Counts the entries while making sure that both names are there; the duplicate search below
    // relies on that.
    for (const TNameMap* map = record->maps; map; map = map->next, ++found) {
        if (isEmpty(map->virtName)) {
            log.write(1, "CheckNameMapIni: VirtName not found\r\n");
            return 0;
        }
        if (isEmpty(map->altName)) {
            log.write(1, "CheckNameMapIni: AltName not found\r\n");
            return 0;
        }
    }
    if (found != record->count) {
        log.write(1, "CheckNameMapIni: Number of mappings is wrong\r\n");
        log.printf(1,
                   "CheckNameMapIni: read mappings were different from NoOfNameMaps (%d!=%d)\r\n",
                   found, record->count);
        return 0;
    }
    for (const TNameMap* map = record->maps; map; map = map->next) {
        // Starts behind `map`, so each pair is compared once: four entries take six comparisons.
        // Case is ignored as in findMap, which would never reach the second of two equal names.
        for (const TNameMap* later = map->next; later; later = later->next) {
            if (base::ansiEqualNoCase(map->virtName, later->virtName)) {
                log.printf(1, "CheckNameMapIni: VirtName '%s' exists more than once\r\n",
                           map->virtName);
                return 0;
            }
        }
    }
    return 1;
}
