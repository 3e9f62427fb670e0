// The entry points of libscryden: the detection component ("Halvard.Scryden") and the
// device-information class. The class table serves the device-information class under
// its own CLSID; its registration names another CLSID, as the class has always been
// registered, so creating it through its ProgID fails with CLASS_E_CLASSNOTAVAILABLE. The
// objects are made by the detection component itself.
#include "com/module.h"

#include "device_info.h"
#include "scryden_component.h"

namespace {

constexpr com::ClassEntry kServed[] = {com::creatable<detection::CDeviceInfo>(),
                                       com::creatable<detection::CScryden>()};

constexpr com::ClassInfo kDeviceInfoRegistration{
    com::makeGuid("EC8A0C6C-BDBE-11D7-80A9-00096B83EEB4"),
    "Halvard.DeviceInfo.1",
    "Halvard.DeviceInfo",
    "Halvard DeviceInfo Class",
    "Both",
    detection::LIBID_QzLScryden};
constexpr const com::ClassInfo* kRegistered[] = {&kDeviceInfoRegistration,
                                                 &detection::CScryden::classInfo};

}  // namespace

extern "C" [[gnu::visibility("default")]] HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                                    void** ppv) {
    return com::moduleGetClassObject(kServed, rclsid, riid, ppv);
}

extern "C" [[gnu::visibility("default")]] HRESULT DllCanUnloadNow() {
    return com::detail::moduleCanUnloadNow();
}

extern "C" [[gnu::visibility("default")]] HRESULT DllRegisterServer() {
    const std::filesystem::path path = com::modulePathOf(reinterpret_cast<const void*>(&kServed));
    for (const com::ClassInfo* info : kRegistered) {
        const HRESULT hr = com::registerClass(*info, path);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

extern "C" [[gnu::visibility("default")]] HRESULT DllUnregisterServer() {
    HRESULT result = S_OK;
    for (const com::ClassInfo* info : kRegistered) {
        const HRESULT hr = com::unregisterClass(*info);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}
