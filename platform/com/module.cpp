// The shared part of a component library's entry points.
#include "com/module.h"

namespace com {

HRESULT moduleGetClassObject(std::span<const ClassEntry> classes, REFCLSID rclsid, REFIID riid,
                             void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (const auto& entry : classes)
        if (entry.info->clsid == rclsid) return entry.factory()->QueryInterface(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT moduleRegister(std::span<const ClassEntry> classes, const void* addressInModule) {
    std::filesystem::path library = modulePathOf(addressInModule);
    if (library.empty()) return SELFREG_E_CLASS;
    for (const auto& entry : classes) {
        HRESULT hr = registerClass(*entry.info, library);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT moduleUnregister(std::span<const ClassEntry> classes) {
    HRESULT result = S_OK;
    for (const auto& entry : classes) {
        HRESULT hr = unregisterClass(*entry.info);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

}  // namespace com
