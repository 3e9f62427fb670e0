// MfpSetProcess; see mfp_set_process.h.
#include "sets/mfp_set_process.h"

#include "kernel/error_report.h"
#include "sets/qz_wnx_set.h"
#include "sets/set_process.h"

namespace brastle {

MfpSetProcess::MfpSetProcess(uint16_t device, const SetProcess& owner,
                             IQzConfiguration* configuration)
    : device_(device), owner_(owner), configuration_(configuration) {
    if (!configuration_) {
        kernel::raiseError(E_INVALIDARG, iidOf<IQzWnxSet>(), "IQzConfiguration parameter was NULL");
    }
}

void MfpSetProcess::Process(IQzSetRequest* set) {
    kernel::guardRoutine("MfpSetProcess::Process", [&] {
        if (!set) kernel::raiseError(E_INVALIDARG, iidOf<IQzWnxSet>(), "set parameter was NULL");
        com::Ptr<IQzManageSetRequest> manage = com::Ptr<IQzSetRequest>(set).as<IQzManageSetRequest>();
        if (!manage) {
            kernel::raiseError(E_NOINTERFACE, iidOf<IQzManageSetRequest>(),
                               "The set request keeps no library set.");
        }
        com::Ptr<IQzWnxSet> kept;
        com::check(manage->get_WnxSet(kept.put()));
        // A set built on another opening of a device refers to a library device and set that
        // are gone (or belong to someone else): build it again for this device.
        com::Ptr<IWnxSetBinding> binding = kept.as<IWnxSetBinding>();
        if (!binding || binding->BoundDevice() != device_) {
            com::Ptr<CQzWnxSet> built = com::make<CQzWnxSet>();
            built->Initialize(device_, set, owner_.Group(), configuration_);
            com::check(manage->put_WnxSet(built.get()));
            kept = built;
            binding = built;
        }
        binding->SetOptions(options_);
        com::check(kept->Process());
    });
}

}  // namespace brastle
