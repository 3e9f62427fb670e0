// Test fixture: each test runs against its own fresh install root, so tests of the INI files,
// the registry store and temp files can run in parallel and leave nothing behind. Files are
// read and written with testsupport/files.h.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/files.h"
#include "testsupport/install_root.h"

namespace win_test {

class TempRootTest : public ::testing::Test {
protected:
    testsupport::TempRoot tempRoot_{"win"};
    const std::filesystem::path root_ = tempRoot_.path();
};

}  // namespace win_test
