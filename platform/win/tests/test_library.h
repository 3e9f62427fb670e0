// The library built beside the tests (libs/testlib.cpp) with a version record and resources,
// which the resource and version tests read back.
#pragma once

#include <filesystem>
#include "testsupport/build_paths.h"

namespace win_test {

inline const std::filesystem::path kTestLib =
    testsupport::buildLibraryDir() / "libtestlib.so";

}  // namespace win_test
