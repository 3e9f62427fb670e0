// IQzConfiguration: an object's request-optimisation settings as one XML text. The device's
// configuration object and a set of requests both carry it; device control reads the
// multiple-pending-replies settings of a set from it.
#pragma once

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"

// Dual; Configuration DISPID 500 (0x1F4).
struct IQzConfiguration : IDispatch {
    virtual HRESULT put_Configuration(BSTR configuration) = 0;
    virtual HRESULT get_Configuration(BSTR* configuration) = 0;

  protected:
    ~IQzConfiguration() = default;
};
KAVO_DECLARE_IID(IQzConfiguration, "6487306D-89D3-4D46-BAFE-142F500F2EA0");
KAVO_DISPATCH_TABLE(IQzConfiguration,
                    com::put<&IQzConfiguration::put_Configuration>("Configuration", 500),
                    com::get<&IQzConfiguration::get_Configuration>("Configuration", 500));
