// Component libraries registered into the install root a test has set (a TempRoot), as
// kavo_regsvr registers them into the build tree's root: the library is loaded by path and its
// DllRegisterServer (or DllUnregisterServer) called. A bare file name ("libsqueezel.so") is
// looked up in the build tree's lib folder. Tests that only create components use the build
// tree's root instead (BuildRootScope). Registration tests read the class keys back with
// classesRootValue.
#pragma once

#include <filesystem>
#include <string>

#include "com/hresult.h"

namespace testsupport {

// The HRESULT of the entry; E_FAIL when the library does not load or lacks it.
HRESULT registerComponent(const std::filesystem::path& library);
HRESULT unregisterComponent(const std::filesystem::path& library);

// A text value below HKEY_CLASSES_ROOT of the current install root ("" names the key's
// default value); "<missing>" when the key or the value is not there.
std::string classesRootValue(const std::string& key, const std::string& name = "");
bool classesRootKeyExists(const std::string& key);

}  // namespace testsupport
