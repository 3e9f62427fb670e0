// Registration of component classes in the registry store, as DllRegisterServer and
// DllUnregisterServer of a component library do it.
//
// For a class with ProgID "Halvard.Sample.1", version-independent ProgID "Halvard.Sample",
// description D, CLSID {C}, library path P, threading model M and type library {L}, register
// writes under HKEY_CLASSES_ROOT:
//   Halvard.Sample.1                 (default) = D;  CLSID (default) = {C}
//   Halvard.Sample                   (default) = D;  CLSID (default) = {C};
//                                    CurVer (default) = Halvard.Sample.1
//   CLSID\{C}                        (default) = D
//   CLSID\{C}\ProgID                 (default) = Halvard.Sample.1
//   CLSID\{C}\VersionIndependentProgID (default) = Halvard.Sample
//   CLSID\{C}\Programmable           (an empty key)
//   CLSID\{C}\InprocServer32         (default) = P;  ThreadingModel = M
//   CLSID\{C}\TypeLib                (default) = {L}      (only when a type library is named)
// A class whose two ProgIDs are the same text gets one ProgID key without CurVer.
// Unregister deletes CLSID\{C} and each ProgID key whose CLSID is still {C}, so it never
// removes another class's registration. Failures give SELFREG_E_CLASS.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "com/guid.h"
#include "com/hresult.h"

namespace com {

// What a class registers; a component class keeps it as `static constexpr ClassInfo classInfo`.
struct ClassInfo {
    CLSID clsid;
    std::string_view progId;                    // versioned: "Halvard.MsgManager.1"
    std::string_view versionIndependentProgId;  // "Halvard.MsgManager"
    std::string_view description;
    std::string_view threadingModel = "Both";
    GUID typeLib = GUID_NULL;
};

HRESULT registerClass(const ClassInfo& info, const std::filesystem::path& libraryPath);
HRESULT unregisterClass(const ClassInfo& info);

// The path of the shared library (or program) that contains the address.
std::filesystem::path modulePathOf(const void* addressInModule);

}  // namespace com
