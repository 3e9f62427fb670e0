// Loading the software configuration into the unit and device tables (software_config.h).
#include "config/software_config.h"

#include <array>

#include "binding/siblings.h"

namespace kavolib {
namespace {

// Holds the one loaded configuration and two fixed tables whose slots point into its unit and
// device records. Loading frees the old configuration, reads the new one, makes two paths absolute
// and fills the tables; the look-ups then work on slots by index. Slot and record pointers must
// not be kept across a reload.
struct ConfigState {
    TKavoSWConfig* config = nullptr;
    std::array<UnitSlot, kUnitSlots> units{};
    std::array<DeviceSlot, kDeviceSlots> devices{};
};

ConfigState& configState() {
    // Created on first use and not deleted, so it stays usable during static destruction at
    // process exit.
    static auto* state = new ConfigState;
    return *state;
}

void clearTables(ConfigState& state) {
    state.units.fill(UnitSlot{});
    state.devices.fill(DeviceSlot{});
}

// Replaces a set path text by its absolute form; an unset or empty path stays as it is.
void makeAbsolute(char*& path) {
    if (!path || !path[0]) return;
    char* absolute = nullptr;
    // If the conversion fails, the path keeps its original text.
    if (bound::allocPathFromRelPath(&absolute, kApiFileName, path) == 0 || !absolute) return;
    bound::deAlloc(path);
    path = absolute;
}

}  // namespace

IfhError loadSoftwareConfigLocked() {
    // Runs before reading, so a failed load leaves no configuration at all, not the previous one.
    freeSoftwareConfigLocked();
    ConfigState& state = configState();
    TKavoSWConfig* config = nullptr;
    if (bound::readKavoSwConfig(&config) == 0 || !config || !config->sysIni || !config->devIni ||
        !config->devIni->units) {
        bound::freeKavoSwConfig(config);
        return ifh::kInitialization;
    }
    state.config = config;
    makeAbsolute(config->sysIni->simulationPath);
    makeAbsolute(config->sysIni->tracePath);

    int32_t unitIndex = 0;
    int32_t deviceIndex = 0;
    for (TUnitSect* unit = config->devIni->units; unit && unitIndex < kUnitSlots;
         unit = unit->next, ++unitIndex) {
        // A unit takes its slot even when it has no devices.
        state.units[unitIndex] = {unit, true};
        for (TDevSect* device = unit->devs; device && deviceIndex < kDeviceSlots;
             device = device->next, ++deviceIndex)
            state.devices[deviceIndex] = {device, true, unitIndex};
        // Once the device table is full, later units get no slot either. With units of 5, 3 and 2
        // devices, the second fills slots 5 to 7 and the third is left out.
        if (deviceIndex == kDeviceSlots) break;
    }
    return ifh::kNone;
}

void freeSoftwareConfigLocked() {
    ConfigState& state = configState();
    // The slots point into the configuration, so they are cleared before it is freed.
    clearTables(state);
    if (state.config) bound::freeKavoSwConfig(state.config);
    state.config = nullptr;
}

bool configLoaded() { return configState().config != nullptr; }
TKavoSWConfig* softwareConfig() { return configState().config; }

TKavoSysIni* systemSection() {
    TKavoSWConfig* config = configState().config;
    return config ? config->sysIni : nullptr;
}

UnitSlot* unitSlot(int32_t index) {
    if (index < 0 || index >= kUnitSlots) return nullptr;
    UnitSlot& slot = configState().units[index];
    // Slots are filled from non-null list nodes, so a slot in use has a unit; unitNameOf relies on
    // this.
    return slot.inUse ? &slot : nullptr;
}

DeviceSlot* deviceSlot(int32_t index) {
    if (index < 0 || index >= kDeviceSlots) return nullptr;
    DeviceSlot& slot = configState().devices[index];
    return slot.inUse ? &slot : nullptr;
}

int32_t unitsInUse() {
    int32_t n = 0;
    for (const UnitSlot& slot : configState().units) n += slot.inUse ? 1 : 0;
    return n;
}

int32_t devicesInUse() {
    int32_t n = 0;
    for (const DeviceSlot& slot : configState().devices) n += slot.inUse ? 1 : 0;
    return n;
}

const char* unitNameOf(int32_t unitIndex) {
    const UnitSlot* slot = unitSlot(unitIndex);
    return slot ? slot->unit->name : nullptr;
}

const char* deviceNameOf(int32_t deviceIndex) {
    const DeviceSlot* slot = deviceSlot(deviceIndex);
    return slot ? slot->device->name : nullptr;
}

}  // namespace kavolib
