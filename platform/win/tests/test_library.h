// The library built beside the tests (libs/testlib.cpp) with a version record and resources,
// which the resource and version tests read back.
#pragma once

#include <filesystem>

namespace win_test {

inline const std::filesystem::path kTestLib =
    std::filesystem::path(KAVO_BUILD_LIB_DIR) / "libtestlib.so";

}  // namespace win_test
