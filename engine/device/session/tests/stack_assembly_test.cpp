// Building a session stack on the data-link library itself, with a J1939 device on the PEAK
// stand-in's net beside the simulated secured module: a stack the library cannot give its
// mailboxes is refused cleanly, and leaves nothing behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/link_api.h"
#include "device/wnx_api.h"
#include "stack_manager.h"
#include "testsupport/clock_pump.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "vorn_data_link.h"
#include "vornmodule/peak_bus.h"
#include "vornmodule/vorn_module.h"

namespace brastle::testing {
namespace {

constexpr char kNet[] = "WorkshopNet";
constexpr uint8_t kTool = 0xF9;
constexpr uint8_t kModule = 0x00;
constexpr wnxStatus kTableFull = 79;
// Beyond any mailbox table of the library: filling stops at its first refusal.
constexpr int kMostMailboxes = 1000;

int32_t ignoreMailbox(uint32_t, wnxStatus, void*) {
    return 0;
}

class StackAssembly : public ::testing::Test {
  protected:
    StackAssembly() {
        module_ = std::make_unique<vornmodule::VornModule>(
            vornmodule::ModuleOptions{kNet, kModule, kTool});
        EXPECT_EQ(currentWnxApi().initialize(), 1);
        wnxDeviceOptions options{};
        currentWnxApi().setDefaultDeviceOptions(WNX_J1939_11, WNX_PEAK, &options);
        options.name = kNet;
        uint8_t local = kTool;
        const char password[10] = {};
        EXPECT_EQ(currentWnxApi().openDevice(&device_, 0, 7, 0, 0, WNX_PEAK, WNX_J1939_11, 0, 5, 5,
                                             password, 0, &local, kModule, &options),
                  0);
        wnxDeviceInfoRecord info{};
        EXPECT_EQ(currentWnxApi().getDeviceInfo(device_, &info), 0);
        link_ = info.linkHandle;
    }
    ~StackAssembly() override {
        currentWnxApi().closeDevice(device_);
        currentWnxApi().terminate();
        module_.reset();
    }

    // Makes mailboxes of one kind on the device's link until the library refuses one; that
    // refusal must be the full table.
    std::vector<uint16_t> fill(bool receive) {
        std::vector<uint16_t> made;
        wnxStatus status = 0;
        for (int i = 0; i < kMostMailboxes && status == 0; ++i) {
            uint16_t handle = 0;
            status = receive ? currentLinkApi().rmbCreate(&handle, link_, ignoreMailbox, nullptr, 1,
                                                          1, 8, nullptr)
                             : currentLinkApi().tmbCreate(&handle, link_, ignoreMailbox, nullptr, 1,
                                                          8, 1, 1);
            if (status == 0) made.push_back(handle);
        }
        EXPECT_EQ(status, kTableFull);
        return made;
    }
    void release(bool receive, const std::vector<uint16_t>& handles) {
        for (uint16_t handle : handles) {
            EXPECT_EQ(
                receive ? currentLinkApi().rmbDestroy(handle) : currentLinkApi().tmbDestroy(handle),
                0);
        }
    }

    testsupport::BuildRootScope root_;
    testsupport::ManualClockScope clock_{5000};
    testsupport::ClockPump pump_{clock_};
    vornmodule::testing::PeakBus bus_;
    std::unique_ptr<vornmodule::VornModule> module_;
    WNX_DEVICE device_ = 0;
    LAT_HANDLE link_ = 0;
};

// The data link's start fails on a full table, before its receive mailbox was made or after it:
// the stack is refused with false and its text, the mailbox that was made is destroyed again,
// and once the table has room the stack is built.
TEST_F(StackAssembly, AFullMailboxTableRefusesTheStackAndLeavesNothingBehind) {
    for (const bool receiveFull : {true, false}) {
        SCOPED_TRACE(receiveFull ? "receive table full" : "transmit table full");
        std::vector<uint16_t> probe = fill(true);  // the receive table's room now
        const size_t receiveRoom = probe.size();
        release(true, probe);

        const std::vector<uint16_t> filler = fill(receiveFull);
        VornStack stack;
        bool built = true;
        ::testing::internal::CaptureStdout();
        EXPECT_NO_THROW(built = vStackMgr::createWend45Stack(device_, stack));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "in catch in createWend45Stack()\n");
        EXPECT_FALSE(built);
        EXPECT_EQ(stack.session, nullptr);
        EXPECT_EQ(vStackMgr::registrySize(), 0u);
        release(receiveFull, filler);
        probe = fill(true);
        EXPECT_EQ(probe.size(), receiveRoom);  // no receive mailbox was left behind
        release(true, probe);

        ASSERT_TRUE(vStackMgr::createWend45Stack(device_, stack));
        EXPECT_EQ(vStackMgr::registrySize(), 1u);
        EXPECT_TRUE(vStackMgr::destroyWend45Stack(device_, stack));
        EXPECT_EQ(vStackMgr::registrySize(), 0u);
    }
}

}  // namespace
}  // namespace brastle::testing
