// A copy of the test package (tests/data/package) in a fresh folder per test, which is also
// the current folder while the test runs (the generator writes fmerror.log there).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testsupport/files.h"
#include "testsupport/temp_folder.h"
#include "win/ini_file.h"
#include "testsupport/build_paths.h"

namespace ostrel_test {

namespace fs = std::filesystem;

class PackageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::copy(fs::path(testsupport::testDataDir()) / "package", dir_ / "package");
        previous_ = fs::current_path();
        fs::current_path(dir_ / "package");
    }
    void TearDown() override { fs::current_path(previous_); }

    fs::path package() const { return dir_ / "package"; }
    void set(const std::string& file, const std::string& section, const std::string& key,
             const std::string& value) {
        win::IniFile::atNativePath(package() / file).setString(section, key, value);
    }
    static std::string read(const fs::path& path) { return testsupport::readFile(path); }
    std::string errorLog() const { return read(package() / "fmerror.log"); }

    testsupport::TempFolder folder_{"ostrel"};
    const fs::path dir_ = folder_.path();
    fs::path previous_;
};

}  // namespace ostrel_test
