// Component libraries registered into the install root a test has set (a TempRoot), as
// kavo_regsvr registers them into the build tree's root: the library is loaded by path and its
// DllRegisterServer (or DllUnregisterServer) called. A bare file name ("libsqueezel.so") is
// looked up in the build tree's lib folder. Tests that only create components use the build
// tree's root instead (BuildRootScope).
#pragma once

#include <filesystem>

#include "com/hresult.h"

namespace testsupport {

// The HRESULT of the entry; E_FAIL when the library does not load or lacks it.
HRESULT registerComponent(const std::filesystem::path& library);
HRESULT unregisterComponent(const std::filesystem::path& library);

}  // namespace testsupport
