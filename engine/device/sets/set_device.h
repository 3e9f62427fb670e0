// How a set being built reaches the device it runs on: the set gets the device's configuration
// object (aggregated inside the device) and asks it, and so the device, for this interface.
// Not registered, not for clients. A configuration object outside a device does not answer
// it; the set then leaves the requests' instruction protocols as they are.
#pragma once

#include "com/guid.h"
#include "com/unknown.h"
#include "device/request.h"

struct IWnxSetDevice : IUnknown {
    // Puts the device's default instruction protocol into an Mfp request that asks for the
    // default; a failing request property is thrown as com::ComError.
    virtual void ResolveInstructionProtocol(IQzRequest* request) = 0;

  protected:
    ~IWnxSetDevice() = default;
};
KAVO_DECLARE_IID(IWnxSetDevice, "3C8E2A51-6D40-4F1B-A7E2-95B0C4D3E812");
