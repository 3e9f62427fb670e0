// The unit-to-interface maps as Tillen changes them (assignments.h).
#include "assignments.h"

#include <cstring>

namespace tillen {
namespace {

// Both the count and the chain must show a single map. The null tests come before strcmp, so a map
// lacking its unit or device simply counts as not the default.
bool isExactlyDefault(const TKavoMapIni& maps) {
    const TKavoMap* map = maps.maps;
    return maps.count == 1 && map && !map->next && map->unit && map->device &&
           std::strcmp(map->unit, "*") == 0 && std::strcmp(map->device, "*") == 0;
}

// Frees a chain of unit copies on every way out.
class UnitCopies {
  public:
    explicit UnitCopies(const DabbrelCalls& dabbrel) : dabbrel_(dabbrel) {}
    ~UnitCopies() { dabbrel_.freeUnitSect(first_); }
    // A copy would free the same chain a second time, and its tail_ could still point into the
    // object it was copied from.
    UnitCopies(const UnitCopies&) = delete;
    UnitCopies& operator=(const UnitCopies&) = delete;

    // tail_ is the link to fill next: first_ at the start, then the next field of the last copy.
    // Adding A and then B gives first_ = A and A->next = B, so the chain keeps the order of the
    // calls.
    bool add(const TUnitSect* unit) {
        TUnitSect* copy = nullptr;
        if (dabbrel_.copyTUnitSect(unit, &copy) == 0 || copy == nullptr) return false;
        *tail_ = copy;
        tail_ = &copy->next;
        return true;
    }
    TUnitSect* first() const { return first_; }

  private:
    const DabbrelCalls& dabbrel_;
    TUnitSect* first_ = nullptr;
    TUnitSect** tail_ = &first_;
};

}  // namespace

Reconciled reconcileAssignments(TKavoMapIni* maps, TDevInfo* installed, const HollenCalls& hollen,
                                const DabbrelCalls& dabbrel) {
    if (maps == nullptr) return Reconciled::unchanged;
    int installedCount = 0;
    // Counting stops at 2, because only "fewer than two" and "two or more" are told apart.
    for (TDevInfo* e = installed; e && installedCount < 2; e = e->next) ++installedCount;

    if (installedCount >= 2) {
        bool removed = false;
        for (TKavoMap* map = maps->maps; map;) {
            TDevInfo* found = nullptr;
            // A map without a device skips the lookup and is removed like one whose interface is
            // not installed.
            if (map->device && hollen.findDevInfoVirtName(map->device, installed, &found) != 0) {
                map = map->next;
                continue;
            }
            // A map that cannot be removed is still in the list, so it is not freed. The loop must
            // end here, as starting over would meet the same map again.
            if (dabbrel.removeMap(maps, map) == 0) break;
            dabbrel.freeOneKavoMap(map);
            removed = true;
            // The freed map's next can no longer be read, so the walk restarts at the head. It
            // ends because each restart follows a successful removal.
            map = maps->maps;
        }
        return removed ? Reconciled::changed : Reconciled::unchanged;
    }
    if (isExactlyDefault(*maps)) return Reconciled::unchanged;
    dabbrel.removeAllMaps(maps);
    return dabbrel.addMap(maps, "*", "*") != 0 ? Reconciled::changed : Reconciled::defaultNotAdded;
}

void removeDeviceMaps(TKavoMapIni* maps, const char* device, const DabbrelCalls& dabbrel) {
    TKavoMap* map = nullptr;
    // Searches afresh after each removal, since the map found before has been freed. A refused
    // removal ends the loop, which would otherwise keep finding that map.
    while (dabbrel.findDevMap(maps, device, &map) != 0 && map) {
        if (dabbrel.removeMap(maps, map) == 0) break;
        dabbrel.freeOneKavoMap(map);
    }
}

Assigned assignUnits(TKavoMapIni* maps, const char* device, const std::vector<TUnitSect*>& units,
                     const DabbrelCalls& dabbrel) {
    // Everything that can fail without a map change comes first: copyFailed and noUnit leave the
    // maps untouched.
    UnitCopies chosen(dabbrel);
    for (const TUnitSect* unit : units)
        if (!chosen.add(unit)) return Assigned::copyFailed;
    if (chosen.first() == nullptr) return Assigned::noUnit;

    // Example: A and B go to K1 while A is on K2 and C is on K1. This loop drops (A, K2),
    // removeDeviceMaps drops (C, K1), and then (A, K1) and (B, K1) are added. Adding before
    // removing would lose the new maps again.
    for (TUnitSect* unit = chosen.first(); unit; unit = unit->next) {
        TKavoMap* map = nullptr;
        while (dabbrel.findUnitMap(maps, unit->name, &map) != 0 && map) {
            if (dabbrel.removeMap(maps, map) == 0) break;
            dabbrel.freeOneKavoMap(map);
        }
    }
    removeDeviceMaps(maps, device, dabbrel);
    for (TUnitSect* unit = chosen.first(); unit; unit = unit->next)
        if (dabbrel.addMap(maps, unit->name, device) == 0) return Assigned::addFailed;
    return Assigned::done;
}

bool assignAllApplications(TKavoMapIni* maps, const char* device, const DabbrelCalls& dabbrel) {
    // The removal comes first, so a false result means that the earlier assignments are gone as
    // well.
    dabbrel.removeAllMaps(maps);
    return dabbrel.addMap(maps, "*", device) != 0;
}

}  // namespace tillen
