// Each test runs against its own fresh install root (named mutexes, drive folders), so the
// tests can run in parallel and leave nothing behind.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "testsupport/install_root.h"

namespace commlib_test {

class TempRootTest : public ::testing::Test {
  protected:
    // A name no other test process uses.
    static std::string unique(const std::string& what) {
        return "commlib test " + what + " " + std::to_string(::getpid());
    }

    testsupport::TempRoot root_{"commlib"};
};

}  // namespace commlib_test
