// The shared driver tables and the mapping of a failed command's sub-code to the status
// word.
#include "driver/driver_state.h"

#include "admin/api_state.h"

namespace kavolib::driver {
namespace {

// One process-wide set of tables that the functions below index by context number, unit index or
// driver type; family pointers are borrowed and stay null until setFamily.
struct Tables {
    std::array<ContextDriverState, kContextCount> contexts;
    std::array<UnitDriverSlot, kUnitSlots> units;
    std::array<DriverFamily*, kFamilyCount> families{};
};

Tables& tables() {
    // Built on first use, so it is ready whenever a caller first needs it.
    static Tables instance;
    return instance;
}

}  // namespace

ContextDriverState& driverState(const KavoContext& context) {
    return tables().contexts[static_cast<size_t>(context.number) % kContextCount];
}

UnitDriverSlot* unitDriverSlot(const KavoContext& context) {
    if (context.unitIndex < 0 || context.unitIndex >= kUnitSlots) return nullptr;
    return &tables().units[static_cast<size_t>(context.unitIndex)];
}

UnitDriverSlot& unitDriverSlotAt(int32_t unitIndex) {
    // Wraps instead of failing: -1 would land in slot 3, so callers check the range first, as
    // textUnit does.
    return tables().units[static_cast<size_t>(unitIndex) % kUnitSlots];
}

uint16_t statusWordFor(const std::array<uint8_t, 4>& stateBytes) {
    // Any other state clears the word, which openDevice of the TCP family takes as success.
    if (stateBytes[0] != kStateError) return 0;
    switch (stateBytes[1]) {
        case 1: case 32: return 4;
        case 2: case 7: case 15: return 64;
        case 4: return 8;
        case 8: return 32;
        case 16: return 16;
        case 31: return 256;
        case 64: return 1;
        // Keeps a failure non-zero: a failed read's {129, 0, 0, 0} gives 2.
        default: return 2;
    }
}

void setFamily(int32_t driverType, DriverFamily* family) {
    // Type 0 is refused, so its entry stays null.
    if (driverType > 0 && driverType < kFamilyCount)
        tables().families[static_cast<size_t>(driverType)] = family;
}

DriverFamily* family(int32_t driverType) {
    if (driverType <= 0 || driverType >= kFamilyCount) return nullptr;
    return tables().families[static_cast<size_t>(driverType)];
}

}  // namespace kavolib::driver
