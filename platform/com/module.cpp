// The shared part of a component library's entry points.
#include "com/module.h"

#include "win/error.h"
#include "win/registry.h"

namespace com {

// Serves a component library's entry points from one table of classes: it finds a factory by
// CLSID, and adds or removes the classes' registry entries. Registering and unregistering go class
// by class with a batch on the classes root open, committed once at the end.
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
    // The whole library's classes in one write of the hive file.
    win::RegBatch batch(win::RegHive::ClassesRoot);
    for (const auto& entry : classes) {
        HRESULT hr = registerClass(*entry.info, library);
        // The first failure ends the loop and returns without reaching commit.
        if (FAILED(hr)) return hr;
    }
    return batch.commit() == win::ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

HRESULT moduleUnregister(std::span<const ClassEntry> classes) {
    win::RegBatch batch(win::RegHive::ClassesRoot);
    HRESULT result = S_OK;
    for (const auto& entry : classes) {
        HRESULT hr = unregisterClass(*entry.info);
        // Keeps the first failure but goes on, so one failing class does not keep the later ones
        // registered.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    if (batch.commit() != win::ERROR_SUCCESS && SUCCEEDED(result)) result = SELFREG_E_CLASS;
    return result;
}

}  // namespace com
