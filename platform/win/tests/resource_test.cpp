// Resources built into a module by kavo_resource(), found again by type and name.
#include "win/resource.h"

#include <gtest/gtest.h>

#include <string>

#include "test_library.h"
#include "testsupport/files.h"
#include "win/library.h"
#include "testsupport/build_paths.h"

namespace fs = std::filesystem;

namespace {

using win_test::kTestLib;

std::string text(const std::optional<std::vector<uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
}

TEST(Resource, FoundByTypeAndNameWithTheFilesBytes) {
    const std::string expected = testsupport::readFile(testsupport::testDataDir() + "/resource.bin");
    ASSERT_EQ(expected.size(), 26u);  // a zero byte, CR LF and a byte above 127 among them
    EXPECT_EQ(text(win::findResource(kTestLib, "PROD_INFO", "PROD_INFO")), expected);
    EXPECT_EQ(text(win::findResource(kTestLib, "prod_info", "Prod_Info")), expected);
    EXPECT_EQ(text(win::findResource(kTestLib, "TEXT", "EMPTY")), "");  // there, but empty

    win::ModuleHandle module = win::loadLibrary("TESTLIB.DLL");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(text(win::findResource(module, "PROD_INFO", "PROD_INFO")), expected);
    EXPECT_TRUE(win::freeLibrary(module));
}

TEST(Resource, WhatIsNotThereIsNotFound) {
    EXPECT_FALSE(win::findResource(kTestLib, "PROD_INFO", "EMPTY"));
    EXPECT_FALSE(win::findResource(kTestLib, "TEXT", "PROD_INFO"));
    EXPECT_FALSE(win::findResource(kTestLib, "PROD_INF", "PROD_INFO"));
    // A module without resources, a file that is no module, a handle that is not loaded.
    EXPECT_FALSE(win::findResource(testsupport::buildLibraryDir() / "libkavo_win.so", "PROD_INFO",
                                   "PROD_INFO"));
    EXPECT_FALSE(
        win::findResource(fs::path(testsupport::testDataDir()) / "resource.bin", "PROD_INFO", "PROD_INFO"));
    EXPECT_FALSE(
        win::findResource(reinterpret_cast<win::ModuleHandle>(8), "PROD_INFO", "PROD_INFO"));
}

}  // namespace
