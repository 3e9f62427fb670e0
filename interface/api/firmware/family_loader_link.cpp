// A device-layer family's firmware-load use (contract in family_loader_link.h).
#include "firmware/family_loader_link.h"

#include "admin/api_state.h"
#include "driver/device_layer_family.h"
#include "driver/unit_uses.h"
#include "firmware/layer_loader_link.h"

namespace kavolib::firmware {

// Turns a device-layer family's driver access into a link the loader can work through. acquire
// takes the firmware-load use, then needs a connection handle and both events of channel 0 to
// build the link. release gives that use back and belongs after a successful acquire only, with
// the same context still current.
std::unique_ptr<LoaderLink> FamilyLoaderLinkSource::acquire(KavoContext& context) {
    // The use counters belong to the current context's unit.
    if (currentContext() != &context) return nullptr;
    const int32_t type = family_.profile().driverType;
    if (driver::accessDevice(family_, type, driver::kUseFirmware) != 0) return nullptr;
    const driver::UnitDriverSlot* unit = driver::unitDriverSlot(context);
    const auto [data, broken] = family_.channelEvents(context, 0);
    // The use is held by now, so it goes back before the null answer and the caller has nothing to
    // release.
    if (!unit || unit->connection == 0 || !data || !broken) {
        driver::releaseDevice(family_, type, driver::kUseFirmware);
        return nullptr;
    }
    return std::make_unique<LayerLoaderLink>(callsOf(family_.layer()), unit->connection, data, broken);
}

void FamilyLoaderLinkSource::release(KavoContext& context) {
    if (currentContext() != &context) return;
    driver::releaseDevice(family_, family_.profile().driverType, driver::kUseFirmware);
}

}  // namespace kavolib::firmware
