// The simulated USB driver's server, seen through the driver client alone: its socket, the
// files it opens, the answers it refuses and the USB telegrams it takes apart.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "base/byte_order.h"
#include "layers/usb_driver.h"
#include "testsupport/temp_folder.h"
#include "usbsim/usb_sim.h"

namespace {

namespace lu = layers::usb;
using Bytes = std::vector<uint8_t>;

class UsbSimServerTest : public ::testing::Test {
  protected:
    testsupport::TempFolder dir_{"usbsim"};
    const std::filesystem::path socket_ = dir_ / "usb.sock";
};

TEST_F(UsbSimServerTest, LiveSocketIsKeptAndStaleOneReplaced) {
    {
        // A socket file left by a server that ended without removing it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, socket_.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    usbsim::UsbSimServer first(socket_), second(socket_);
    first.addDevice({});
    ASSERT_TRUE(first.start());
    EXPECT_FALSE(second.start());
    const auto list = lu::socketUsbDriver(socket_)->interfaces(lu::kPrimaryClass);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 1u);
}

TEST_F(UsbSimServerTest, FilesAnswerOnlyTheirOwnCalls) {
    usbsim::UsbSimServer server(socket_);
    usbsim::SimDeviceOptions d;
    d.productId = 0x230;
    d.serial = 4711;
    const size_t dev = server.addDevice(d);
    ASSERT_TRUE(server.start());
    auto driver = lu::socketUsbDriver(socket_);
    const std::string path = server.devicePath(dev);

    EXPECT_EQ(driver->open(path + "\\OTHER"), nullptr);
    EXPECT_EQ(driver->open(path + lu::pipeSuffix(4)), nullptr);
    EXPECT_TRUE(driver->interfaces(lu::kSecondaryClass)->empty());

    auto control = driver->open(path + lu::kControlFileSuffix);
    auto pipe = driver->open(path + lu::pipeSuffix(3));
    ASSERT_TRUE(control && pipe);
    uint8_t answer[lu::kSerialAnswerSize];
    ASSERT_EQ(control->ioControl(lu::IOCTL_READ_SERIAL, {}, answer), lu::kSerialAnswerSize);
    EXPECT_EQ(base::readLe16(answer), 0x230);
    EXPECT_STREQ(reinterpret_cast<const char*>(answer + 4), "4711");
    EXPECT_FALSE(pipe->ioControl(lu::IOCTL_READ_SERIAL, {}, answer));
    EXPECT_FALSE(control->ioControl(lu::IOCTL_START_CHANNEL, {}, {}));  // no events given
    EXPECT_FALSE(control->ioControl(0x222000, {}, {}));
    EXPECT_FALSE(control->write(Bytes{0, 0, 0, 0, 0, 0}));  // the control file takes no data

    // Two telegrams in one write, then one cut short: the whole ones are taken.
    EXPECT_TRUE(pipe->write(Bytes{7, 0, 1, 0, 1, 0, 0xAA, 8, 0, 1, 0, 0, 0}));
    EXPECT_FALSE(pipe->write(Bytes{9, 0, 1, 0, 2, 0, 0xBB}));
    const auto writes = server.writes(dev);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].sequence, 7);
    EXPECT_EQ(writes[0].telegram, Bytes{0xAA});
    EXPECT_EQ(writes[1].sequence, 8);
    EXPECT_TRUE(writes[1].telegram.empty());
    EXPECT_EQ(server.openFiles(dev), 2u);
}

}  // namespace
