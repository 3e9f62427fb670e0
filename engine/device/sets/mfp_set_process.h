// MfpSetProcess: the device's processor of Mfp sets. A set request is run through the library
// set (CQzWnxSet) that the set request keeps as its WnxSet: built on the first processing,
// reused by every later one, rebuilt when it was built for another library device handle (the
// device was closed and opened again, or the set moved to another device) or is not one of
// ours. A set request whose set fails to build keeps none, and the next processing tries again.
//
// Failures are thrown as com::ComError (kernel/error_report.h chains); the device reports them.
#pragma once

#include <cstdint>

#include "caldata/sets_of_requests.h"
#include "datalink/wnx.h"
#include "device/configuration.h"

namespace brastle {

class SetProcess;

class MfpSetProcess {
  public:
    // A null configuration object throws E_INVALIDARG "IQzConfiguration parameter was NULL".
    // The configuration object is not counted: it lives inside the device that owns `owner`.
    MfpSetProcess(uint16_t device, const SetProcess& owner, IQzConfiguration* configuration);

    void SetOptions(const wnxProcessOptions& options) { options_ = options; }
    void Process(IQzSetRequest* set);

  private:
    uint16_t device_;
    const SetProcess& owner_;
    IQzConfiguration* configuration_;
    wnxProcessOptions options_{};
};

}  // namespace brastle
