// The shape every method of the device-information object shares: a trace record, the
// object's lock (unless the method takes none), the body, and the error report that ends the
// chain with the method's hop and the coclass as source.
#pragma once

#include <mutex>

#include "device_info.h"
#include "kernel/error_report.h"

namespace detection {

// A module or product without the property, recognised by its code alone.
constexpr bool IsNotSupportedCode(HRESULT hr) {
    return (uint32_t(hr) & 0xFFFF) == 0x10DC;
}

template <class Body>
HRESULT CDeviceInfo::method(const char* name, bool locked, Body&& body) {
    CKernelServices::Trace(name, __FILE__, __LINE__);
    std::unique_lock guard(lock_, std::defer_lock);
    if (locked) guard.lock();
    return kernel::guardMethod(name, CLSID_QzDeviceInfo, [&]() -> HRESULT {
        body();
        return S_OK;
    });
}

}  // namespace detection
