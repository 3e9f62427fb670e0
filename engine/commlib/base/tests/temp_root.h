// Each test runs against its own fresh install root (named mutexes, drive folders), so the
// tests can run in parallel and leave nothing behind.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "win/install_root.h"

namespace commlib_test {

class TempRootTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::filesystem::temp_directory_path() /
                ("kavo-commlib-" + std::to_string(::getpid()) + "-" + info->test_suite_name() +
                 "-" + info->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        win::setInstallRoot(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // A name no other test process uses.
    static std::string unique(const std::string& what) {
        return "commlib test " + what + " " + std::to_string(::getpid());
    }

    std::filesystem::path root_;
};

}  // namespace commlib_test
