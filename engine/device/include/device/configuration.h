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

// IQzConfigurationData (IUnknown-based): the settings a configuration text gives, as 8 bytes
// (VT_ARRAY | VT_UI1): the reply limit (32-bit, little-endian), the pending-requests switch,
// the automatic-reconnection switch and two zero bytes. The object's own settings stay as
// they were; an empty text gives the object's settings.
struct IQzConfigurationData : IUnknown {
    virtual HRESULT GetConfigurationData(BSTR xmlConfiguration, VARIANT* data) = 0;

  protected:
    ~IQzConfigurationData() = default;
};
KAVO_DECLARE_IID(IQzConfigurationData, "94A1024D-74EA-4446-B027-19CD0E837FE5");
