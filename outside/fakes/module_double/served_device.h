// The class behind "Halvard.WnxDevice" in libmoduledouble: creating it gives the device a test
// serves (ServedDevice in module_double.h); with nothing served, device control's own device
// (by its class identifier), so that registering the double changes nothing else.
#pragma once

#include "com/class_factory.h"
#include "com/registration.h"

namespace moduledouble {

inline constexpr com::ClassInfo kServedDeviceClass{
    com::makeGuid("3F0A9C41-6D2B-4E57-8A13-B7C4D2E9F051"),
    "Halvard.WnxDevice.1",
    "Halvard.WnxDevice",
    "Module double's served device",
    "Both",
    GUID{}};

class ServedDeviceFactory final : public com::StaticClassFactory<ServedDeviceFactory> {
  public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
};

}  // namespace moduledouble
