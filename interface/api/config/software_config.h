// The software configuration the API works on, read through the software-configuration
// library: the system section (trace settings), up to four units with their applications
// (which the API calls devices), the unit-to-interface map and the firmware templates.
//
// Loading fills the unit table (4 slots) and the device table (8 slots, each remembering its
// unit's slot) in configuration order, stopping at whichever limit comes first. Both tables
// are cleared before every load, and a reload frees the configuration read before, so the
// counts and look-ups only ever see the configuration that is loaded.
//
// Process-wide; reached under the API lock.
#pragma once

#include <cstdint>

#include "dabbrel/dabbrel.h"
#include "errors/ifh_error.h"

namespace kavolib {

// The API's own file name, against whose folder relative paths are taken.
inline constexpr const char* kApiFileName = "kavolib.dll";

inline constexpr int32_t kUnitSlots = 4;
inline constexpr int32_t kDeviceSlots = 8;

struct UnitSlot {
    TUnitSect* unit = nullptr;
    bool inUse = false;
};

struct DeviceSlot {
    TDevSect* device = nullptr;
    bool inUse = false;
    int32_t unitIndex = -1;
};

// Reads the configuration (19 when it cannot be read or has no system section, no unit
// section or no unit), makes its trace and simulation paths absolute against the API's
// folder and fills the tables.
IfhError loadSoftwareConfigLocked();
// Frees the configuration and clears the tables.
void freeSoftwareConfigLocked();

bool configLoaded();
TKavoSWConfig* softwareConfig();
// The system section; nullptr without a configuration.
TKavoSysIni* systemSection();

// Slots by index; nullptr outside the table or when the slot is not in use.
UnitSlot* unitSlot(int32_t index);
DeviceSlot* deviceSlot(int32_t index);
int32_t unitsInUse();
int32_t devicesInUse();

// Names of the unit and device in a slot; nullptr when there is none.
const char* unitNameOf(int32_t unitIndex);
const char* deviceNameOf(int32_t deviceIndex);

}  // namespace kavolib
