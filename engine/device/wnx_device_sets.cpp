// CWnxDevice's processing of a request set: the set goes to the device's SetProcess with the
// device's current option word and set flags. A set that fails leaves every one of its items
// marked E_FAIL "Fail", whatever the processor wrote into them, and the device's last library
// status at the set's WnxStatus, so that a lost connection is announced as for single requests.
#include "com/com_error.h"
#include "kernel/error_report.h"
#include "sets/set_results.h"
#include "wnx_device.h"

namespace brastle {

void CWnxDevice::processSetLocked(IQzRequest* request) {
    com::Ptr<IQzSetRequest> set = com::Ptr<IQzRequest>(request).as<IQzSetRequest>();
    if (!set) kernel::raiseError(E_INVALIDARG, iidOf<IQzWnxDevice>(), "Expecting a set of requests");
    setProcess_.SetProcessLock(&sessionLock_);
    setProcess_.SetOptions(wnxProcessOptions{appliedOptionWord_, settings_.setFlags, nullptr, nullptr});
    try {
        setProcess_.ProcessSet(set.get());
    } catch (...) {
        int32_t status = 0;
        if (SUCCEEDED(request->get_WnxStatus(&status))) lastStatus_ = status;
        CheckConnectionLoss();
        SetResultOfAllItems(set.get(), E_FAIL);
        state_ = BRASTLE_OPEN;
        throw;
    }
    state_ = BRASTLE_OPEN;
}

}  // namespace brastle
