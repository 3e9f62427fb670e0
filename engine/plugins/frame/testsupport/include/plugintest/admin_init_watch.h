// What a plug-in's Init asked of the scripted RP1210A administration library: the library is
// bound by the name the plug-ins load it by, so the watch reads the copy the plug-in loaded.
// A watch counts the adminInit calls from its construction and reads the INI file the last one
// was handed, which the plug-ins pass in a 256-byte buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "rp1210admin/admin_control.h"
#include "testsupport/outside_library.h"

namespace plugintest {

class AdminInitWatch {
  public:
    AdminInitWatch() {
        admin_.bind(calls_, rp1210admin::kInitCalls);
        admin_.bind(last_, rp1210admin::kLastInit);
        before_ = calls_();
    }

    int32_t calls() const { return calls_() - before_; }
    std::string lastIniFile() const {
        char path[512] = "";
        EXPECT_EQ(last_(path, sizeof path), 256u);
        return path;
    }

  private:
    testsupport::OutsideLibrary admin_{rp1210admin::kLibraryName};
    rp1210admin::InitCalls calls_ = nullptr;
    rp1210admin::LastInit last_ = nullptr;
    int32_t before_ = 0;
};

}  // namespace plugintest
