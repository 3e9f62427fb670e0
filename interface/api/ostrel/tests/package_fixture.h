// A copy of the test package (tests/data/package) in a fresh folder per test, which is also
// the current folder while the test runs (the generator writes fmerror.log there).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "win/ini_file.h"

namespace ostrel_test {

namespace fs = std::filesystem;

class PackageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = fs::temp_directory_path() /
               ("kavo-ostrel-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy(fs::path(KAVO_TEST_DATA_DIR) / "package", dir_ / "package");
        previous_ = fs::current_path();
        fs::current_path(dir_ / "package");
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    fs::path package() const { return dir_ / "package"; }
    void set(const std::string& file, const std::string& section, const std::string& key,
             const std::string& value) {
        win::IniFile::atNativePath(package() / file).setString(section, key, value);
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::string errorLog() const { return read(package() / "fmerror.log"); }

    fs::path dir_;
    fs::path previous_;
};

}  // namespace ostrel_test
