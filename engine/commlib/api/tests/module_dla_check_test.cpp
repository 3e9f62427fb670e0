// The data-link context: the port's settings, then the first applicable adapter entry, the
// default tries, and the adapter's versions against the minimum versions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "api_fixture.h"
#include "commlib/module_dla_check.h"
#include "commlib/port.h"
#include "recording_wnx.h"
#include "testsupport/files.h"

namespace commlib_api_test {
namespace {

// A token file whose default entries are: one for adapter 11 only (time-out 100), one for
// J1708 (time-out 300, nothing else), and one for any link (time-out 500, tries 4).
class CommlibPortContext : public ::testing::Test {
  protected:
    CommlibPortContext() {
        tvldata::TokenFile t;
        t.header = tvldata::fileHeader("tokens", "build 1");
        t.adapters = {{4, {{0x0F, 0, 1, 9600, 250000, 0, 0}}}};
        tvldata::DLInfo rp1210{0x21, 11, 0, {}, 100, 0};
        tvldata::DLInfo j1708{0x22, 0, 2, {}, 300, 0};
        tvldata::DLInfo any{0x60, 0, 0, {}, 500, 4};
        t.dlInfo = {rp1210, j1708, any};
        testsupport::writeFile(folder_.path() / "tokens.qzc", t.bytes());
        config_ = makeConfig(folder_.path().string());
    }

    testsupport::TempFolder folder_{"commlib-context"};
    std::unique_ptr<tvlConfig> config_;
    RecordingWnx wnx_;
};

TEST_F(CommlibPortContext, PortSettingsThenTheFirstApplicableEntry) {
    ASSERT_EQ(config_->verify(), TVL_NO_ERROR);
    tvlPort port(0, 0);
    tvlDLInfo own;
    {
        tvlModuleDLACheck context(&port, nullptr, 0, 172, 128, own);
        EXPECT_EQ(context.dl.adapter, TVL_DLA_TESK);
        EXPECT_EQ(context.dl.protocol, TVL_PROT_J1708);
        EXPECT_EQ(context.dl.timeout, 300);  // the J1708 entry ends the merge
        EXPECT_EQ(context.dl.tries, 0);
    }
    own.timeout = 50;
    own.flags = tvlDLInfo::kTimeout;
    {
        tvlModuleDLACheck context(&port, nullptr, 0, 172, 128, own);
        EXPECT_EQ(context.dl.timeout, 50);  // the caller's own wins
    }
    ASSERT_EQ(port.setDLA(TVL_DLA_TESK, TVL_PROT_J1939_11, 0xFFFF, 0xFFFFFFFF, 0, 0, nullptr),
              TVL_NO_ERROR);
    {
        tvlModuleDLACheck context(&port, nullptr, 0, 249, 0, tvlDLInfo{});
        EXPECT_EQ(context.dl.timeout, 500);
        EXPECT_EQ(context.dl.tries, 4);
    }
}

TEST_F(CommlibPortContext, TriesFromTheEntryElseSevenOnJ1939) {
    tvlPort port(0, 0);
    ASSERT_EQ(port.setDLA(TVL_DLA_TESK, TVL_PROT_J1939_11, 0xFFFF, 0xFFFFFFFF, 0, 0, nullptr),
              TVL_NO_ERROR);
    tvlDLInfo own;
    own.flags = tvlDLInfo::kTimeout;
    own.timeout = 10;
    // An entry merged: its tries stand.
    tvlModuleDLACheck merged(&port, nullptr, 0, 249, 0, own);
    EXPECT_EQ(merged.dl.tries, 4);
    merged.release();
    // Without a port nothing merges and the protocol stays the record's.
    tvlDLInfo j1939;
    j1939.protocol = TVL_PROT_J1939_11;
    tvlModuleDLACheck alone(nullptr, nullptr, 0, 249, 0, j1939);
    EXPECT_EQ(alone.dl.tries, 7);
}

TEST_F(CommlibPortContext, MinimumVersionsAgainstTheAdapter) {
    tvlPort port(0, 0);
    struct Case {
        const char* hardware;
        TVLStatus expected;
    };
    const Case cases[] = {{"2.10", TVL_NO_ERROR}, {"2.4", TVL_INV_HARDWARE},
                          {"", TVL_NO_ERROR}};  // a value of size 0 is not compared
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hardware);
        std::memset(wnx_.info.hardwareId, 0, sizeof wnx_.info.hardwareId);
        std::strcpy(wnx_.info.hardwareId, c.hardware);
        tvlDLInfo own;
        own.flags = tvlDLInfo::kFirstMinVersion;
        own.firstMinVersion = {2, 5};
        tvlModuleDLACheck context(&port, nullptr, 0, 172, 128, own);
        EXPECT_EQ(context.check(), c.expected);
    }
    tvlDLInfo own;
    own.flags = tvlDLInfo::kFirstMinVersion;
    own.firstMinVersion = {9, 0};
    tvlModuleDLACheck noPort(nullptr, nullptr, 0, 0, 0, own);
    EXPECT_EQ(noPort.check(), TVL_NO_ERROR);
}

}  // namespace
}  // namespace commlib_api_test
