// One simulated interface shared between processes: peers (bin/layers_usb_peer) run the USB library
// against the test's simulated driver and hand the interface over through the connection
// manager; the library itself (libtravet.so) finds the same driver.
#include <gtest/gtest.h>

#include <string>

#include "peer_process.h"
#include "usb_fixture.h"
#include "win/library.h"

namespace layers_test {
namespace {

const std::string kHandle0Text = std::to_string(int32_t(0x80000000u));
const std::string kVersionAnswer = "00000210";

using UsbSharingTest = UsbTest;

TEST_F(UsbSharingTest, ClosedInterfaceIsHandedToAnotherProcess) {
    usbsim::SimDeviceOptions d;
    d.productId = 0x150;
    d.serial = 5;
    server_->addDevice(d);
    ASSERT_TRUE(startServer());
    const std::vector<std::string> args{libDir_.string()};
    PeerProcess a("layers_usb_peer", args), b("layers_usb_peer", args);
    ASSERT_TRUE(a.ready() && b.ready());

    ASSERT_EQ(a.ask("open 336 5"), kHandle0Text);
    ASSERT_EQ(a.ask("start " + kHandle0Text), "1");
    EXPECT_EQ(a.ask("version " + kHandle0Text), kVersionAnswer);
    ASSERT_EQ(a.ask("close " + kHandle0Text), "1");  // stopped, kept open for a while

    ASSERT_EQ(b.ask("open 336 5"), kHandle0Text);  // A lets it go
    ASSERT_EQ(b.ask("start " + kHandle0Text), "1");
    EXPECT_EQ(b.ask("version " + kHandle0Text), kVersionAnswer);
    EXPECT_EQ(server_->writes(0).size(), 2u);
    // A closed its files: only B's control file and two pipes stay open.
    EXPECT_TRUE(
        usbsim::UsbSimServer::waitUntil([&] { return server_->openFiles(0) == 3; }, kRealWaitMs));
}

TEST_F(UsbSharingTest, TheUsbLibraryFindsTheSimulatedDriver) {
    usbsim::SimDeviceOptions d;
    d.productId = 0x220;
    d.serial = 31;
    d.secondClass = true;
    server_->addDevice(d);
    ASSERT_TRUE(startServer());
    win::ModuleHandle module = win::loadLibrary("TRAVET.DLL");
    ASSERT_NE(module, nullptr);
    auto count = reinterpret_cast<void (*)(int32_t*)>(win::getProcAddress(module, "GetNumTravet"));
    auto open =
        reinterpret_cast<int32_t (*)(int32_t, int32_t)>(win::getProcAddress(module, "OpenKAVOhw"));
    auto close = reinterpret_cast<int32_t (*)(int32_t)>(win::getProcAddress(module, "CloseKAVO"));
    ASSERT_TRUE(count && open && close);
    int32_t n = 0;
    count(&n);
    EXPECT_EQ(n, 1);
    const int32_t handle = open(0x220, 31);
    EXPECT_EQ(handle, int32_t(0x80000000u));
    EXPECT_TRUE(server_->powered(0));
    EXPECT_EQ(close(handle), 1);
    win::freeLibrary(module);
}

}  // namespace
}  // namespace layers_test
