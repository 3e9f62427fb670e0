// Test fixture: each test runs against its own fresh install root, so tests of the INI files,
// the registry store and temp files can run in parallel and leave nothing behind.
#pragma once

#include "win/install_root.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace win_test {

class TempRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::filesystem::temp_directory_path() /
                ("kavo-win-" + std::to_string(::getpid()) + "-" + info->test_suite_name() +
                 "-" + info->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        win::setInstallRoot(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    static std::string readBytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::filesystem::path root_;
};

}  // namespace win_test
