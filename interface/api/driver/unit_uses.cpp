/*
 * Ties a unit's connection to use counters kept in its slot, one row per driver type and one
 * column per use. accessDevice connects when the slot shows no connection and then counts;
 * releaseDevice counts down and disconnects once the row is all 0.
 */
#include "driver/unit_uses.h"

#include "admin/api_state.h"
#include "driver/board_types.h"
#include "hollen/dev_info.h"

namespace kavolib::driver {

uint16_t deviceKind(KavoContext& context) {
    UnitDriverSlot* unit = unitDriverSlot(context);
    uint16_t kind = context.deviceInfo ? boardTypeOf(context.deviceInfo->type) : kBoardUnknown;
    if (unit) unit->boardType = kind;
    return kind;
}

int32_t accessDevice(DriverFamily& family, int32_t driverType, int32_t use) {
    KavoContext* context = currentContext();
    if (!context || use < 1 || use > 3) return -1;
    UnitDriverSlot* unit = unitDriverSlot(*context);
    if (!unit) return -1;
    if (unit->connection == 0) {
        if (unit->boardType == kBoardUnknown) deviceKind(*context);
        // The connect has to set the slot's connection itself; a result of 0 without it counts as
        // a failure, and no use is counted.
        if (family.connect(*context) != 0 || unit->connection == 0) return -1;
    }
    ++unit->counters[static_cast<size_t>(driverType)][static_cast<size_t>(use - 1)];
    return 0;
}

int32_t releaseDevice(DriverFamily& family, int32_t driverType, int32_t use) {
    KavoContext* context = currentContext();
    if (!context || use < 0 || use > 3) return -1;
    UnitDriverSlot* unit = unitDriverSlot(*context);
    if (!unit) return -1;
    auto& counters = unit->counters[static_cast<size_t>(driverType)];
    if (use == 0) {
        counters = {};
    } else if (counters[static_cast<size_t>(use - 1)] > 0) {
        // A release without a matching access must not drive the count below zero and
        // keep the connection alive forever.
        --counters[static_cast<size_t>(use - 1)];
    }
    if (counters[0] || counters[1] || counters[2] || unit->connection == 0) return 0;
    int32_t failed = family.disconnect(*context);
    // Cleared even when the disconnect failed, so the next access connects anew.
    unit->connection = 0;
    unit->windowBase = 0;
    return failed ? -1 : 0;
}

}  // namespace kavolib::driver
