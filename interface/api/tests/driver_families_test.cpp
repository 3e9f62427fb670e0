// The three device-layer families through their real layer libraries: TCP (Narwel) and
// Bluetooth (Glimmet) to the interface emulator on loopback and on a pseudo-terminal, USB
// (Travet, or a Trelm layer when Travet is missing) to the simulated USB driver. The same
// cases run on each: open, one telegram handed to the receive thread and polled back, the
// answer time-out and what the next command does after it, a broken channel, the trace data
// of channel 1, and a layer that does not load.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "admin/api_state.h"
#include "base/clock.h"
#include "dabbrel/dabbrel.h"
#include "driver/device_layer_family.h"
#include "driver/driver_layer.h"
#include "driver/driver_state.h"
#include "driver/layer_library.h"
#include "hollen/dev_info.h"
#include "interp/driver_port.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "usbsim/usb_sim.h"
#include "vci/emulator.h"
#include "win/install_root.h"
#include "win/sync.h"

namespace {

using namespace kavolib;
using namespace kavolib::driver;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

enum class Kind { tcp, bluetooth, usb };

std::string kindName(Kind kind) {
    return kind == Kind::tcp ? "Tcp" : kind == Kind::bluetooth ? "Bluetooth" : "Usb";
}

// The built layer libraries lie together.
fs::path builtLayer(const char* file) { return fs::path(KAVO_NARWEL_LIBRARY).parent_path() / file; }

constexpr uint32_t kUsbSerial = 4711;
constexpr int32_t kComPort = 7;

// Polls until `done` holds. The limit (30 s of real time) only ends a wait for what never
// comes; a busy machine takes its time within it.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 6000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

class FamilyFixture : public ::testing::Test {
  protected:
    // A fresh root (short: the simulated USB driver's socket path must fit), the interface for
    // `kind`, a copy of its layer under `layerFile` with its INI beside it, and a family on it
    // that loads that copy (byName: loads by the family's own names from the root's lib
    // folder, the only folder searched).
    void setUpFamily(Kind kind, const std::string& layerFile = {}, bool byName = false) {
        kind_ = kind;
        fs::create_directories(root_ / "lib");
        const fs::path lib = root_ / "lib";
        std::string copyAs;
        switch (kind) {
            case Kind::tcp: {
                box_ = std::make_unique<vci::Emulator>(emulatorOptions(vci::Dialect::tcp));
                uint16_t port = box_->serveTcp();
                ASSERT_NE(0, port);
                fs::copy_file(builtLayer("libnarwel.so"), lib / (copyAs = layerFile.empty() ? "libnarwel.so" : layerFile));
                std::ofstream(lib / "narwel.ini") << "[Trace]\nTraceLevel=0\n[TCPCON]\nPORT=" << port << "\n";
                device_.type = 0x231;
                device_.u.net.target = text_;
                profile_ = &tcpProfile();
                break;
            }
            case Kind::bluetooth: {
                box_ = std::make_unique<vci::Emulator>(emulatorOptions(vci::Dialect::bluetooth));
                ASSERT_FALSE(box_->servePty().empty());
                ASSERT_TRUE(box_->linkPty(root_ / "dev" / ("COM" + std::to_string(kComPort))));
                fs::copy_file(builtLayer("libglimmet.so"), lib / (copyAs = layerFile.empty() ? "libglimmet.so" : layerFile));
                // Short pauses, but an opening may take a busy machine up to a second
                // before it counts as failed, and its synchronisation answer 20 s.
                std::ofstream(lib / "glimmet.ini")
                    << "[Trace]\nTraceLevel=0\n[BLUECON]\nWAIT_BEFORE_GET_MODEM_STATUS=0\n"
                       "WAIT_AFTER_GET_MODEM_STATUS=0\nWAIT_GET_MODEM_STATUS_ERROR=5\n"
                       "CONNECT_RETRY_TIMEOUT=1000\nSYNC_RESPONSE_TIMEOUT=20000\n";
                std::snprintf(text_, sizeof text_, "COM%d", kComPort);
                device_.type = 0x160;
                device_.u.blue.port = text_;
                profile_ = &bluetoothProfile();
                break;
            }
            case Kind::usb: {
                usb_ = std::make_unique<usbsim::UsbSimServer>();
                ASSERT_TRUE(usb_->start());
                usbsim::SimDeviceOptions o;
                o.productId = 0x150;
                o.serial = kUsbSerial;
                usb_->addDevice(o);
                fs::copy_file(builtLayer("libtravet.so"), lib / (copyAs = layerFile.empty() ? "libtravet.so" : layerFile));
                std::ofstream(lib / "travet.ini") << "[Trace]\nTraceLevel=0\n";
                device_.type = 0x150;
                device_.u.usb.serialNumber = kUsbSerial;
                device_.u.usb.channels = 2;
                profile_ = &usbProfile();
                break;
            }
        }
        std::vector<std::string> libraries{(lib / copyAs).string()};
        if (byName) {
            libraries.clear();
            const char* path = std::getenv("KAVO_LIBRARY_PATH");
            savedPath_ = path ? std::optional<std::string>(path) : std::nullopt;
            ::setenv("KAVO_LIBRARY_PATH", lib.c_str(), 1);
            pathSet_ = true;
        }
        family_ = std::make_unique<DeviceLayerFamily>(*profile_, libraries);

        guard_ = std::make_unique<ApiGuard>();
        for (int32_t i = 0; i < kContextCount; ++i) setUpContext(apiState().contexts[i], i);
        setFamily(type(), family_.get());
        ASSERT_EQ(0, baseInit());
        KavoContext& c = context();
        c.unitIndex = 0;
        c.driverType = type();
        c.deviceInfo = &device_;
        c.firmwareSet = &settings_;
        settings_.receiveTimeout = 5000;
        setCurrentContextLocked(&c);
    }

    void TearDown() override {
        if (!guard_) return;
        port().closeDevice();
        releaseComTrace();
        releaseDevice(0);
        context().deviceInfo = nullptr;
        context().firmwareSet = nullptr;
        baseEnd();
        setFamily(type(), nullptr);
        family_.reset();
        setCurrentContextLocked(nullptr);
        guard_.reset();
        box_.reset();
        usb_.reset();
        if (pathSet_) {
            if (savedPath_) ::setenv("KAVO_LIBRARY_PATH", savedPath_->c_str(), 1);
            else ::unsetenv("KAVO_LIBRARY_PATH");
        }
    }

    static vci::EmulatorOptions emulatorOptions(vci::Dialect dialect) {
        vci::EmulatorOptions o;
        o.link.dialect = dialect;
        return o;
    }
    int32_t type() const { return profile_ ? profile_->driverType : kTypeUnknown; }
    interp::DriverPort& port() { return interp::driverPort(); }
    KavoContext& context() { return apiState().contexts[0]; }

    // The context's copy of its connection's events and handle.
    win::Handle secondEvent(int32_t channel) {
        if (kind_ == Kind::usb) return context().usbEvents->second[channel];
        return (kind_ == Kind::tcp ? context().tcpEvents : context().blueEvents)->second[channel];
    }
    int32_t contextConnection() {
        return kind_ == Kind::usb ? context().usbConnection
               : kind_ == Kind::tcp ? context().tcpConnection : context().blueConnection;
    }
    // Telegrams the interface received on channel 0.
    size_t telegramsSent() {
        return usb_ ? usb_->writes(0).size() : box_->stats().telegrams[0];
    }
    void sendTrace(const Bytes& item) {
        if (usb_) usb_->send(0, 1, item);
        else box_->send(1, item);
    }

    // Sends a command and polls until it ends; the receive result and the answer bytes.
    std::pair<int32_t, Bytes> exchange(const Bytes& telegram) {
        port().clearBuffer();
        port().putBuffer(telegram.data(), static_cast<uint16_t>(telegram.size()));
        EXPECT_EQ(2, port().sendBuffer());
        int32_t result = 2;
        for (int i = 0; i < 400 && result == 2; ++i) result = port().receiveBuffer(1);
        Bytes answer(kTelegramBufferSize);
        answer.resize(static_cast<size_t>(port().getBuffer(answer.data(), kTelegramBufferSize, 1, 0)));
        return {result, answer};
    }

    testsupport::TempRoot tempRoot_{"fam"};
    const fs::path root_ = tempRoot_.path();
    Kind kind_ = Kind::tcp;
    std::unique_ptr<vci::Emulator> box_;
    std::unique_ptr<usbsim::UsbSimServer> usb_;
    const FamilyProfile* profile_ = nullptr;
    std::unique_ptr<DeviceLayerFamily> family_;
    std::unique_ptr<ApiGuard> guard_;
    char text_[16] = "127.0.0.1";
    TDevInfo device_{};
    TKavoFwSet settings_{};
    bool pathSet_ = false;
    std::optional<std::string> savedPath_;
};

class DeviceLayerFamilyTest : public FamilyFixture, public ::testing::WithParamInterface<Kind> {
  protected:
    void SetUp() override { setUpFamily(GetParam()); }
};

TEST_P(DeviceLayerFamilyTest, OpenSendAndPollAnAnswer) {
    EXPECT_EQ(3, port().sendBuffer()) << "not open: the write is refused";
    EXPECT_EQ(kWordNotOpen, port().getDriverError());
    ASSERT_EQ(0, port().openDevice());
    EXPECT_EQ(1, port().isDeviceOpen());
    EXPECT_NE(0, contextConnection());
    // The open hands the receive thread a reset and looks for its end only briefly; on a
    // busy machine the reset may end later.
    ASSERT_TRUE(eventually([&] { return port().getDriverStatus()[0] != kStateBusy; }));
    EXPECT_EQ(3, port().receiveBuffer(0)) << "nothing was sent";
    EXPECT_EQ(kWordNothingToReceive, port().getDriverError());
    for (int round = 0; round < 2; ++round) {
        auto [result, answer] = exchange({0x0A, 0x00});
        EXPECT_EQ(1, result);
        EXPECT_EQ((Bytes{0x00, 0x00, 0x02, 0x10}), answer);
        EXPECT_EQ(0, port().getDriverError());
    }
    EXPECT_EQ(2u, telegramsSent());
    EXPECT_EQ(0, port().closeDevice());
    EXPECT_EQ(0, contextConnection()) << "the last use gone, the connection is dropped";
}

TEST_P(DeviceLayerFamilyTest, BrokenChannelEndsTheNextCommandAsAborted) {
    ASSERT_EQ(0, port().openDevice());
    win::setEvent(secondEvent(0));
    const size_t sent = telegramsSent();
    auto [result, answer] = exchange({0x0A, 0x00});
    EXPECT_EQ(3, result);
    EXPECT_EQ(8, port().getDriverError());
    const uint8_t* state = port().getDriverStatus();
    ASSERT_NE(nullptr, state);
    EXPECT_EQ((Bytes{129, 4, 0, 31}), Bytes(state, state + 4));
    EXPECT_EQ(sent, telegramsSent()) << "nothing is written on a broken channel";
}

TEST_P(DeviceLayerFamilyTest, TraceDataOfChannel1AreFetchedWithoutWaiting) {
    uint8_t buffer[256];
    int32_t count = -1;
    EXPECT_EQ(-3, family_->getTraceData(buffer, sizeof buffer, &count)) << "no connection yet";
    EXPECT_EQ(0, count);
    TraceSetup setup;
    ASSERT_EQ(0, activateTrace(setup));
    EXPECT_EQ(65536, setup.itemCount);
    EXPECT_EQ(6, setup.shift);
    EXPECT_EQ(5, setup.divisor);
    EXPECT_EQ(1, unitDriverSlotAt(0).counters[static_cast<size_t>(type())][kUseTrace - 1]);
    EXPECT_EQ(0, flushTrace());
    EXPECT_EQ(0, getTraceData(buffer, sizeof buffer, &count));
    EXPECT_EQ(0, count) << "nothing there yet";

    const Bytes item{240, 0, 0, 0, 1, 2, 3, 4};
    sendTrace(item);
    Bytes got;
    ASSERT_TRUE(eventually([&] {
        EXPECT_EQ(0, getTraceData(buffer, sizeof buffer, &count));
        got.insert(got.end(), buffer, buffer + count);
        return got.size() >= item.size();
    }));
    EXPECT_NE(std::search(got.begin(), got.end(), item.begin(), item.end()), got.end());

    deactivateTrace();
    EXPECT_EQ(profile_->flushNeedsActiveTrace ? -1 : 0, flushTrace());
    EXPECT_EQ(1, unitDriverSlotAt(0).counters[static_cast<size_t>(type())][kUseTrace - 1])
        << "the use is kept until the trace is released";
    releaseComTrace();
    EXPECT_EQ(0, contextConnection()) << "releasing the trace dropped the last use";
}

TEST_P(DeviceLayerFamilyTest, BrokenTraceChannelGivesMinus4) {
    TraceSetup setup;
    ASSERT_EQ(0, activateTrace(setup));
    win::setEvent(secondEvent(1));
    uint8_t buffer[16];
    int32_t count = -1;
    EXPECT_EQ(-4, getTraceData(buffer, sizeof buffer, &count));
    EXPECT_EQ(0, count);
}

TEST_P(DeviceLayerFamilyTest, MissingLayerFailsTheOpenWithStatus1) {
    baseEnd();
    setFamily(type(), nullptr);
    family_ = std::make_unique<DeviceLayerFamily>(*profile_, std::vector<std::string>{(root_ / "lib" / "libabsent.so").string()});
    setFamily(type(), family_.get());
    ASSERT_EQ(0, baseInit());
    context().driverType = type();  // the start forgot context 0's class
    EXPECT_EQ(-1, port().openDevice());
    EXPECT_EQ(1, port().getDriverError());
    TraceSetup setup;
    EXPECT_EQ(-2, activateTrace(setup)) << "the trace cannot take its use either";
}

INSTANTIATE_TEST_SUITE_P(Families, DeviceLayerFamilyTest, ::testing::Values(Kind::tcp, Kind::bluetooth, Kind::usb),
                         [](const auto& info) { return kindName(info.param); });

// Answer time-outs: the emulator answers late once. After a time-out the next command does
// not send the telegram again, it waits for the late answer; the TCP family first starts its
// communication again and waits out the late answer (here it comes later than that), then
// sends the next telegram and the commands go on.
class AnswerTimeOutTest : public FamilyFixture, public ::testing::WithParamInterface<Kind> {
  protected:
    void SetUp() override { setUpFamily(GetParam()); }
};

TEST_P(AnswerTimeOutTest, TheNextCommandWaitsForTheLateAnswer) {
    ASSERT_EQ(36, setConfigLong("ReceiveTimeout", 0));
    ASSERT_EQ(0, setConfigLong("ReceiveTimeout", 40));
    ASSERT_EQ(0, port().openDevice());
    box_->update([](vci::LinkOptions& link, vci::Firmware&) { link.faults.answerDelayMs = 5000; });
    auto [first, unused] = exchange({0x0A, 0x00});
    EXPECT_EQ(3, first);
    EXPECT_EQ(64, port().getDriverError());
    EXPECT_EQ(129, port().getDriverStatus()[0]);
    // The interface counts a telegram once its own thread has read it, which on a busy
    // machine may be well after the host gave up waiting for the answer.
    ASSERT_TRUE(eventually([&] { return telegramsSent() == 1; }));
    const uint32_t syncs = box_->stats().syncTelegrams;
    if (GetParam() == Kind::tcp) {
        box_->update([](vci::LinkOptions& link, vci::Firmware&) { link.faults.answerDelayMs = 0; });
        ASSERT_EQ(0, setConfigLong("ReceiveTimeout", 5000));
        for (int round = 0; round < 2; ++round) {
            auto [result, answer] = exchange({0x0A, 0x00});
            EXPECT_EQ(1, result) << "round " << round;
            EXPECT_EQ((Bytes{0x00, 0x00, 0x02, 0x10}), answer);
        }
        EXPECT_TRUE(eventually([&] { return telegramsSent() == 3; }))
            << "the telegrams after the restart are sent";
        EXPECT_TRUE(eventually([&] { return box_->stats().syncTelegrams == syncs + 1; }))
            << "the TCP family starts its communication again, once";
    } else {
        exchange({0x0A, 0x00});
        EXPECT_EQ(1u, telegramsSent()) << "after a time-out the telegram is not sent again";
        EXPECT_EQ(syncs, box_->stats().syncTelegrams) << "only the TCP family starts it again";
    }
}

INSTANTIATE_TEST_SUITE_P(Families, AnswerTimeOutTest, ::testing::Values(Kind::tcp, Kind::bluetooth),
                         [](const auto& info) { return kindName(info.param); });

// A manual clock on which the next wait of a given length runs out at once: when such a wait
// asks how long to block with its whole length still left, the clock moves on by that length.
// Waits begun later end later, so a test ends exactly the wait it means, without a race.
class ExpiringClock : public base::ManualClock {
  public:
    using base::ManualClock::ManualClock;
    void expireNextWait(uint64_t ms) {
        std::lock_guard<std::mutex> guard(lock_);
        armed_ = ms;
    }
    std::chrono::nanoseconds waitSlice(uint64_t ms) const override {
        bool expire = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            expire = armed_ == ms;
            if (expire) armed_ = 0;
        }
        if (expire) self_->advance(ms);
        return base::ManualClock::waitSlice(ms);
    }

  private:
    mutable std::mutex lock_;
    mutable uint64_t armed_ = 0;
    ExpiringClock* const self_ = this;
};

// TCP after an answer time-out: the interface, still busy with the timed-out telegram, answers
// it right behind the sync answer of the restart (also with a driver reset in between), or
// never. Each telegram has an answer of its own, so an answer taken for the next command's
// shows, and every later command must get its own.
enum class LateAnswer { afterResync, afterResyncAndReset, never };

class TcpLateAnswerTest : public FamilyFixture, public ::testing::WithParamInterface<LateAnswer> {
  protected:
    // No other wait on the way is this long (sync answer 5000, hand-over 50, thread end 1000).
    static constexpr uint32_t kReceiveTimeout = 7000;
    void SetUp() override {
        setUpFamily(Kind::tcp);
        settings_.receiveTimeout = kReceiveTimeout;
    }
    testsupport::ClockScope<ExpiringClock> clock_{1000000};
};

TEST_P(TcpLateAnswerTest, EveryCommandAfterTheRestartGetsItsOwnAnswer) {
    const LateAnswer late = GetParam();
    ASSERT_EQ(0, port().openDevice());
    ASSERT_TRUE(eventually([&] { return port().getDriverStatus()[0] != kStateBusy; }));
    const Bytes lateAnswer{0x00, 0x00, 0xA1}, second{0x00, 0x00, 0xA2}, third{0x00, 0x00, 0xA3};
    box_->update([&](vci::LinkOptions& link, vci::Firmware& firmware) {
        firmware.queueAnswer(0x0A, late == LateAnswer::never ? Bytes{} : lateAnswer);
        firmware.queueAnswer(0x0A, second);
        firmware.queueAnswer(0x0A, third);
        link.faults.answersAfterNextSync = late == LateAnswer::never ? 0 : 1;
    });
    clock_.expireNextWait(kReceiveTimeout);
    EXPECT_EQ(3, exchange({0x0A, 0x00}).first);
    EXPECT_EQ(64, port().getDriverError());
    const uint32_t syncs = box_->stats().syncTelegrams;
    if (late == LateAnswer::afterResyncAndReset) {
        EXPECT_EQ(0, port().resetDriver());
    }
    // What never comes is waited for once, the receive time-out.
    if (late == LateAnswer::never) clock_.expireNextWait(kReceiveTimeout);
    for (const Bytes& own : {second, third}) {
        auto [result, answer] = exchange({0x0A, 0x00});
        EXPECT_EQ(1, result);
        EXPECT_EQ(own, answer);
    }
    EXPECT_EQ(3u, telegramsSent()) << "each telegram is sent once";
    EXPECT_EQ(syncs + 1, box_->stats().syncTelegrams) << "one restart";
}

std::string lateAnswerName(const ::testing::TestParamInfo<LateAnswer>& info) {
    constexpr const char* kNames[] = {"AfterResync", "AfterResyncAndReset", "Never"};
    return kNames[static_cast<size_t>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Answers, TcpLateAnswerTest,
                         ::testing::Values(LateAnswer::afterResync,
                                           LateAnswer::afterResyncAndReset, LateAnswer::never),
                         lateAnswerName);

// The TCP layer keeps the connection after the box went away and fails the writes.
class TcpFamilyTest : public FamilyFixture {
  protected:
    void SetUp() override { setUpFamily(Kind::tcp); }
};

TEST_F(TcpFamilyTest, ClosedPeerEndsTheCommandsAborted) {
    settings_.receiveTimeout = 40;
    ASSERT_EQ(0, port().openDevice());
    box_->closePeer();
    // Until the layer sees the close a command may still end in a time-out; after it, a
    // write (or the restart after a time-out) fails and the command ends aborted.
    int32_t result = 2;
    for (int i = 0; i < 50 && port().getDriverError() != 8; ++i) result = exchange({0x0A, 0x00}).first;
    EXPECT_EQ(3, result);
    EXPECT_EQ(8, port().getDriverError());
}

// A USB installation without Travet works through the Trelm model's layer (here a copy of
// the USB layer under that name).
class UsbFallbackTest : public FamilyFixture {
  protected:
    void SetUp() override { setUpFamily(Kind::usb, "libkavotrelm.so", true); }
};

TEST_F(UsbFallbackTest, TrelmLayerServesWhenTravetIsMissing) {
    ASSERT_FALSE(fs::exists(root_ / "lib" / "libtravet.so"));
    ASSERT_NE(nullptr, family_->layer().module);
    EXPECT_EQ(root_ / "lib" / "libkavotrelm.so", win::modulePath(family_->layer().module));
    ASSERT_EQ(0, port().openDevice());
    EXPECT_EQ((Bytes{0x00, 0x00, 0x02, 0x10}), exchange({0x0A, 0x00}).second);
}

}  // namespace
