// The entry points of a component library, from one table of its classes:
//
//   KAVO_COM_MODULE(
//       com::creatable<CSample>(),         // a new object per creation
//       com::singleton<CMsgManager>())     // one object per process
//
// defines and exports DllGetClassObject (the class's factory, asked for the IID; an unknown
// CLSID gives CLASS_E_CLASSNOTAVAILABLE), DllCanUnloadNow (S_OK when none of the library's
// objects lives and no lock is held), DllRegisterServer and DllUnregisterServer (every class
// of the table, com/registration.h, with this library's own path as InprocServer32).
// Use the macro once per library, at global scope in one source file.
#pragma once

#include <span>

#include "com/class_factory.h"
#include "com/module_count.h"
#include "com/registration.h"

namespace com {

struct ClassEntry {
    const ClassInfo* info;
    IClassFactory* (*factory)();
};

template <class T>
constexpr ClassEntry creatable() {
    return {&T::classInfo, &ClassFactory<T>::instance};
}
template <class T>
constexpr ClassEntry singleton() {
    return {&T::classInfo, &SingletonFactory<T>::instance};
}

HRESULT moduleGetClassObject(std::span<const ClassEntry> classes, REFCLSID rclsid, REFIID riid,
                             void** ppv);
// Registers every class with the path of the library that contains `addressInModule`; stops at
// the first failure.
HRESULT moduleRegister(std::span<const ClassEntry> classes, const void* addressInModule);
// Unregisters every class; the first failure is returned after all were tried.
HRESULT moduleUnregister(std::span<const ClassEntry> classes);

}  // namespace com

// The entry points' types, for the code that binds them.
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();

#define KAVO_COM_MODULE(...)                                                                       \
    namespace {                                                                                    \
    constexpr com::ClassEntry kavoModuleClasses[] = {__VA_ARGS__};                                 \
    }                                                                                              \
    extern "C" [[gnu::visibility("default")]] HRESULT DllGetClassObject(REFCLSID rclsid,           \
                                                                        REFIID riid, void** ppv) { \
        return com::moduleGetClassObject(kavoModuleClasses, rclsid, riid, ppv);                    \
    }                                                                                              \
    extern "C" [[gnu::visibility("default")]] HRESULT DllCanUnloadNow() {                          \
        return com::detail::moduleCanUnloadNow();                                                  \
    }                                                                                              \
    extern "C" [[gnu::visibility("default")]] HRESULT DllRegisterServer() {                        \
        return com::moduleRegister(kavoModuleClasses, kavoModuleClasses);                          \
    }                                                                                              \
    extern "C" [[gnu::visibility("default")]] HRESULT DllUnregisterServer() {                      \
        return com::moduleUnregister(kavoModuleClasses);                                           \
    }                                                                                              \
    static_assert(true, "")
