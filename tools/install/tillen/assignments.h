// The unit-to-interface maps as Tillen changes them, on the configuration held in memory.
// A map (unit, device) says that the unit uses that interface; ("*", "*") is the default:
// every application may use any interface. An application is assigned to at most one
// interface.
#pragma once

#include <string>
#include <vector>

#include "dabbrel/dabbrel.h"
#include "hollen/dev_info.h"
#include "libraries.h"

namespace tillen {

enum class Reconciled { unchanged, changed, defaultNotAdded };

// Fits the maps to the installed list: with two or more interfaces every map naming an
// interface that is not installed is dropped; with none or one the maps become the single
// default map unless they are exactly that already. defaultNotAdded: changed, but the default
// map could not be added.
Reconciled reconcileAssignments(TKavoMapIni* maps, TDevInfo* installed, const HollenCalls& hollen,
                                const DabbrelCalls& dabbrel);

// Removes every map of the interface `device`.
void removeDeviceMaps(TKavoMapIni* maps, const char* device, const DabbrelCalls& dabbrel);

enum class Assigned { done, addFailed, copyFailed, noUnit };

// Gives the units to the interface `device`: each unit leaves its other interfaces, the
// interface's earlier units are removed, and one map per unit is added in the given order.
Assigned assignUnits(TKavoMapIni* maps, const char* device, const std::vector<TUnitSect*>& units,
                     const DabbrelCalls& dabbrel);

// Gives every application to the interface: all maps are removed and ("*", device) added.
bool assignAllApplications(TKavoMapIni* maps, const char* device, const DabbrelCalls& dabbrel);

}  // namespace tillen
