// The hand-over of a test's device to "Halvard.WnxDevice" (see served_device.h).
#include "served_device.h"

#include <string>

#include "com/activation.h"
#include "com/git.h"
#include "device/brastle_classes.h"
#include "module_double/module_double.h"
#include "win/ini_file.h"

namespace moduledouble {
namespace {

// The constructor and destructor write this entry and the factory reads it, so they must agree on
// file, section and key.
constexpr char kServedFile[] = "MODULEDOUBLE.INI";
constexpr char kServedSection[] = "Activation";
constexpr char kServedKey[] = "Device";

}  // namespace

// Puts the device in the global interface table and publishes its cookie as decimal text. A failed
// registration publishes 0, which CreateInstance takes as nothing served.
ServedDevice::ServedDevice(com::Ptr<IQzWnxDevice> device) {
    if (FAILED(com::globalInterfaceTable()->RegisterInterfaceInGlobal(
            device.get(), iidOf<IQzWnxDevice>(), &cookie_)))
        cookie_ = 0;
    win::IniFile(kServedFile).setString(kServedSection, kServedKey, std::to_string(cookie_));
}

ServedDevice::~ServedDevice() {
    // The entry goes back to 0 before the cookie is revoked, so that a later creation does not
    // look up a cookie the table has dropped.
    win::IniFile(kServedFile).setString(kServedSection, kServedKey, "0");
    if (cookie_ != 0) com::globalInterfaceTable()->RevokeInterfaceFromGlobal(cookie_);
}

HRESULT ServedDeviceFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    const int32_t cookie = win::IniFile(kServedFile).getInt(kServedSection, kServedKey, 0);
    // Nothing served: device control's own device, where it is registered.
    if (cookie == 0)
        return CoCreateInstance(device::CLSID_WnxDevice, nullptr, CLSCTX_ALL, riid, ppv);
    // The table's own result goes back to the caller, including a failure for an interface the
    // device lacks.
    return com::globalInterfaceTable()->GetInterfaceFromGlobal(uint32_t(cookie), riid, ppv);
}

}  // namespace moduledouble
