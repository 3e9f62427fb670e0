// The TCP driver family through the real layer library to the interface emulator on
// loopback: open, one telegram handed to the receive thread and polled back, the answer
// time-out and what the next command does after it, and a broken channel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "admin/api_state.h"
#include "driver/driver_layer.h"
#include "driver/driver_state.h"
#include "driver/ether_family.h"
#include "dabbrel/dabbrel.h"
#include "hollen/dev_info.h"
#include "interp/driver_port.h"
#include "vci/emulator.h"
#include "win/install_root.h"

namespace {

using namespace kavolib;
using namespace kavolib::driver;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// The tests drive the port directly instead of through the exports, so the fixture builds by hand
// what the port needs: a current context bound to the TCP family and a device entry.
class EtherDriverTest : public ::testing::Test {
  protected:
    // The order matters: the emulator must listen before its port number can go into the INI, and
    // the family is registered before baseInit runs.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name keep the folders of tests running at the same time apart; a
        // leftover of the same name is removed first.
        root_ = fs::temp_directory_path() / ("kavo-ether-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "lib");
        win::setInstallRoot(root_);
        port_ = box_.serveTcp();
        ASSERT_NE(0, port_);
        // A copy of the layer of its own, with its INI beside it pointing at the emulator.
        fs::copy_file(KAVO_NARWEL_LIBRARY, root_ / "lib" / "libnarwel.so");
        // The stream is a temporary, so the INI is written and closed at the end of this
        // statement, before the family is given the library's path.
        std::ofstream(root_ / "lib" / "narwel.ini")
            << "[Trace]\nTraceLevel=0\n[TCPCON]\nPORT=" << port_ << "\n";
        family_ = std::make_unique<EtherFamily>((root_ / "lib" / "libnarwel.so").string());

        // Held until TearDown, because the tests work on the shared API state without an export
        // around them.
        guard_ = std::make_unique<ApiGuard>();
        for (int32_t i = 0; i < kContextCount; ++i) setUpContext(apiState().contexts[i], i);
        setFamily(kTypeEther, family_.get());
        ASSERT_EQ(0, baseInit());
        device_.type = 0x231;
        device_.u.net.target = target_;
        KavoContext& context = apiState().contexts[0];
        context.unitIndex = 0;
        context.driverType = kTypeEther;
        // The context points at the fixture's own device entry, so TearDown has to clear the
        // pointer before the fixture goes away.
        context.deviceInfo = &device_;
        setCurrentContextLocked(&context);
    }
    // Undoes SetUp from the inside out: the device is closed while the context is still current
    // and has its entry, and the family is unregistered before it is destroyed.
    void TearDown() override {
        port().closeDevice();
        releaseDevice(0);
        apiState().contexts[0].deviceInfo = nullptr;
        baseEnd();
        setFamily(kTypeEther, nullptr);
        family_.reset();
        setCurrentContextLocked(nullptr);
        guard_.reset();
        fs::remove_all(root_);
    }
    interp::DriverPort& port() { return interp::driverPort(); }
    KavoContext& context() { return apiState().contexts[0]; }

    // Sends a command and polls until it ends; the receive result and the answer bytes.
    std::pair<int32_t, Bytes> exchange(const Bytes& telegram) {
        port().clearBuffer();
        port().putBuffer(telegram.data(), static_cast<uint16_t>(telegram.size()));
        // 2 means the command is still under way. The polls below go on while it stays 2 and give
        // up after 400; 1 is an end with an answer, 3 a failed one.
        EXPECT_EQ(2, port().sendBuffer());
        int32_t result = 2;
        for (int i = 0; i < 400 && result == 2; ++i) result = port().receiveBuffer(1);
        Bytes answer(kTelegramBufferSize);
        // The buffer starts at full size and is then cut to the count that getBuffer returns.
        answer.resize(static_cast<size_t>(port().getBuffer(answer.data(), kTelegramBufferSize, 1, 0)));
        return {result, answer};
    }

    fs::path root_;
    vci::Emulator box_{[] {
        vci::EmulatorOptions o;
        o.link.dialect = vci::Dialect::tcp;
        return o;
    }()};
    uint16_t port_ = 0;
    std::unique_ptr<EtherFamily> family_;
    std::unique_ptr<ApiGuard> guard_;
    char target_[16] = "127.0.0.1";
    TDevInfo device_{};
};

TEST_F(EtherDriverTest, OpenSendAndPollAnAnswer) {
    EXPECT_EQ(3, port().sendBuffer()) << "not open: the write is refused";
    EXPECT_EQ(kWordNotOpen, port().getDriverError());
    ASSERT_EQ(0, port().openDevice());
    EXPECT_EQ(1, port().isDeviceOpen());
    EXPECT_EQ(3, port().receiveBuffer(0)) << "nothing was sent";
    EXPECT_EQ(kWordNothingToReceive, port().getDriverError());
    auto [result, answer] = exchange({0x0A, 0x00});
    EXPECT_EQ(1, result);
    EXPECT_EQ((Bytes{0x00, 0x00, 0x02, 0x10}), answer);
    EXPECT_EQ(0, port().getDriverError());
    // The open and a command that succeeds need just one synchronisation between them; the
    // time-out test below sees a second.
    EXPECT_EQ(1u, box_.stats().syncTelegrams);
}

TEST_F(EtherDriverTest, AnswerTimeOutThenTheNextCommandIsNotSentAgain) {
    TKavoFwSet settings{};
    settings.receiveTimeout = 5000;
    context().firmwareSet = &settings;
    // A time-out of 0 is refused with 36, while 40 is accepted. The emulator's delay of 400 ms
    // then lies well beyond it.
    ASSERT_EQ(36, setConfigLong("ReceiveTimeout", 0));
    ASSERT_EQ(0, setConfigLong("ReceiveTimeout", 40));
    ASSERT_EQ(0, port().openDevice());
    // Set only after the open, so that the open itself is answered without the delay.
    box_.update([](vci::LinkOptions& link, vci::Firmware&) { link.faults.answerDelayMs = 400; });
    auto [first, unused] = exchange({0x0A, 0x00});
    EXPECT_EQ(3, first);
    EXPECT_EQ(64, port().getDriverError());
    EXPECT_EQ(129, port().getDriverStatus()[0]);
    // Taken between the two commands: the second must leave this count as it is and raise the
    // synchronisations from 1 to 2. Its own result is not looked at.
    const uint32_t sent = box_.stats().telegrams[0];
    exchange({0x0A, 0x00});
    EXPECT_EQ(sent, box_.stats().telegrams[0]) << "after a time-out the telegram is not sent again";
    EXPECT_EQ(2u, box_.stats().syncTelegrams) << "communication was started again first";
    port().closeDevice();
    // The settings live on this test's stack and TearDown runs after they are gone, so the context
    // must let go of them here.
    context().firmwareSet = nullptr;
}

TEST_F(EtherDriverTest, BrokenChannelEndsTheNextCommandAsAborted) {
    TKavoFwSet settings{};
    // A short time-out keeps the loop below quick, as several of its rounds may have to run into
    // it.
    settings.receiveTimeout = 40;
    context().firmwareSet = &settings;
    ASSERT_EQ(0, port().openDevice());
    box_.closePeer();
    // Until the layer sees the close a command may still end in a time-out; after it, a
    // write (or the restart after a time-out) fails and the command ends aborted.
    int32_t result = 2;
    // The loop ends at the first error 8. As result starts at 2, the check for 3 also proves that
    // at least one command was tried.
    for (int i = 0; i < 50 && port().getDriverError() != 8; ++i) result = exchange({0x0A, 0x00}).first;
    EXPECT_EQ(3, result);
    EXPECT_EQ(8, port().getDriverError());
    const uint8_t* state = port().getDriverStatus();
    ASSERT_NE(nullptr, state);
    EXPECT_EQ((Bytes{129, 4, 0, 31}), Bytes(state, state + 4));
    port().closeDevice();
    context().firmwareSet = nullptr;
}

TEST_F(EtherDriverTest, MissingLayerFailsTheOpenWithStatus1) {
    // SetUp has already started the base with a working family. It is ended and the family
    // unregistered first, because the assignment below destroys the old object.
    baseEnd();
    setFamily(kTypeEther, nullptr);
    family_ = std::make_unique<EtherFamily>((root_ / "lib" / "libabsent.so").string());
    setFamily(kTypeEther, family_.get());
    // The absent library does not fail the start of the base; it shows only when the device is
    // opened.
    ASSERT_EQ(0, baseInit());
    EXPECT_EQ(-1, port().openDevice());
    EXPECT_EQ(1, port().getDriverError());
}

}  // namespace
