// ModuleVersionInfo over a library built with a version record.
#include "util/module_version_info.h"

#include <gtest/gtest.h>
#include "testsupport/build_paths.h"

namespace util {
namespace {

TEST(UtilVersionInfo, ReadsAFileAndALoadedModule) {
    const ModuleVersionInfo byPath(KAVO_VERSIONED_LIBRARY, "040904B0", "ProductName");
    EXPECT_EQ(byPath.fileVersion, "3.2.1.0");
    // The file and product versions differ in every part, so a mix-up shows, and 65535 would come
    // out as -1 if a part were read as a signed 16-bit number.
    EXPECT_EQ(byPath.productVersion, "14.101.7.65535");
    EXPECT_EQ(byPath.value, "Versioned Fixture");

    win::ModuleHandle module = win::loadLibrary(KAVO_VERSIONED_LIBRARY);
    ASSERT_NE(module, nullptr);
    const ModuleVersionInfo byModule(module, nullptr, nullptr);
    // The library is freed before the texts are compared, so they must not point into the module.
    win::freeLibrary(module);
    EXPECT_EQ(byModule.fileVersion, "3.2.1.0");
    EXPECT_EQ(byModule.productVersion, "14.101.7.65535");
    EXPECT_EQ(byModule.value, "");
}

TEST(UtilVersionInfo, LeavesTheTextsWhenThereIsNothingToRead) {
    ModuleVersionInfo info;
    info.value = "v";
    info.fileVersion = "f";
    info.productVersion = "p";
    info.Load(testsupport::testDataDir() + "/no_version_resource.txt", "040904B0", "ProductName");
    info.LoadModule(nullptr, "040904B0", "ProductName");
    EXPECT_EQ(info.value, "v");
    EXPECT_EQ(info.fileVersion, "f");
    EXPECT_EQ(info.productVersion, "p");

    // The version numbers don't depend on the language: "f" is replaced, while the value, not
    // found under this language, keeps its old text.
    info.Load(KAVO_VERSIONED_LIBRARY, "040904E4", "ProductName");  // another language
    EXPECT_EQ(info.value, "v");
    EXPECT_EQ(info.fileVersion, "3.2.1.0");
}

}  // namespace
}  // namespace util
