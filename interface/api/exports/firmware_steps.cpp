// The firmware steps shared by the device and program exports (contract in firmware_steps.h).
#include "exports/firmware_steps.h"

#include "admin/api_state.h"
#include "admin/system_layer.h"
#include "config/configuration.h"
#include "config/software_config.h"
#include "dabbrel/dabbrel.h"
#include "exports/export_support.h"
#include "firmware/firmware_loader.h"
#include "firmware/package.h"
#include "firmware/package_reader.h"
#include "remote/remote_calls.h"

namespace kavolib {

bool firmwareLoadingDisabled() {
    const TKavoSysIni* system = systemSection();
    return system && system->noFirmwareLoad != 0;
}

int16_t loadFirmwareLocked(int32_t handle, int32_t mode) {
    if (IfhError error = enterContext(handle)) return toApi(error);
    if (firmwareLoadingDisabled()) return 0;
    KavoContext* context = currentContext();
    if (IfhError error = doFindKavo(context)) return toApi(error);
    if (!initialisedCheck()) return toApi(ifh::kInitialization);
    // A network interface's firmware is brought up to date by the remote server.
    if (context->network) return remote::loadForNetwork(*context, mode);
    doSetError(ifh::kNone);
    return toApi(firmware::localLoad(*context, mode));
}

int16_t ecuConceptStepLocked(int32_t handle, int32_t length, const uint8_t* parameters) {
    KavoContext* context = currentContext();
    if (!context || !initialisedCheck() || isSimulated(*context)) return 0;
    // Before the device lookup there is no firmware set to read: no concept to select.
    const TKavoFwSet* set = context->firmwareSet;
    if (!set || !set->dynamicConcepts || !parameters || length < 1) return 0;
    bool reload = false;
    if (IfhError error = firmware::selectEcuConcept(*context, parameters[0], reload)) {
        doSetError(error);
        return toApi(error);
    }
    if (!reload) return 0;
    const int16_t result = loadFirmwareLocked(handle, kConceptLoadMode);
    // What the interface runs is not known, and the generated files name the new set: the
    // next selection or load of the variant generates again.
    if (result != 0) firmware::forgetUnloadedSet(firmware::packageRecord(context->number));
    return result;
}

}  // namespace kavolib
