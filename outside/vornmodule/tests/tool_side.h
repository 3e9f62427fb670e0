// The tool's side of the module tests: Brastle's transport stack (data link, network,
// transport) on Brastle's own copy of the data-link library, with a J1939 device on the PEAK
// net the module's device is on, and a bare session above one connection that runs the seed
// and context handshake by hand with the session cipher. The time is a manual clock.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cipher_setting.h"
#include "com/com_error.h"
#include "device/wnx_api.h"
#include "session_cipher.h"
#include "testsupport/clock_pump.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "testsupport/outside_library.h"
#include "vorn_data_link.h"
#include "vorn_network.h"
#include "vorn_transport.h"
#include "vornmodule/peak_bus.h"
#include "vornmodule/vorn_module.h"

namespace vornmodule::testing {

inline constexpr char kNet[] = "WorkshopNet";
inline constexpr uint8_t kTool = 0xF9;
inline constexpr uint8_t kModule = 0x00;
// Far beyond any wait of a working test; only a broken one meets it.
inline constexpr std::chrono::seconds kSafety{60};

// The message text of a COM error the call raises; empty when it returns.
inline std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const com::ComError& e) {
        return e.description().ansi();
    }
    return {};
}

// One transport connection and the session messages over it.
class ToolSession : public brastle::TransportListener {
  public:
    explicit ToolSession(brastle::VornTransport& transport) : transport_(transport) {}
    ~ToolSession() {
        if (open_) transport_.close(remote_, -1);
    }

    // Opens the transport connection (no keep-alive timers).
    void openTransport() {
        transport_.open(this, &local_, &remote_, 1);
        open_ = true;
    }
    void sendPlain(const Bytes& payload) {
        transport_.sendGuaranteed(remote_, payload.data(), uint16_t(payload.size()));
    }
    // Sends the seed request and waits for the seed reply; false when none came.
    bool requestSeed(uint8_t level) {
        sendPlain({0x01, 0x01, level, level});
        const Bytes reply = next();
        if (reply.size() < 8 || reply[1] != 0x02) return false;
        contextLevel_ = reply[2];
        dataLevel_ = reply[3];
        std::copy(reply.begin() + 4, reply.begin() + 8, seed_.begin());
        return true;
    }
    // Sends the tool context; the reply (byte 1: 0x04 context, 0x05 refused).
    Bytes sendContext(const Bytes& context) {
        Bytes message{0x01, 0x03};
        const Bytes sealed = encrypt(contextLevel_, context);
        message.insert(message.end(), sealed.begin(), sealed.end());
        sendPlain(message);
        return next();
    }
    Bytes remoteContext(const Bytes& reply) const {
        return decrypt(contextLevel_, Bytes(reply.begin() + 2, reply.end()));
    }
    // Opens the whole session at `level`; the remote context.
    Bytes open(uint8_t level, const Bytes& toolContext = {1, 0, 0, 0, 7, 1, 0x42}) {
        openTransport();
        EXPECT_TRUE(requestSeed(level));
        const Bytes reply = sendContext(toolContext);
        EXPECT_EQ(reply.at(1), 0x04);
        return remoteContext(reply);
    }
    void sendInstruction(const Bytes& instruction) { sendPlain(encrypt(dataLevel_, instruction)); }
    Bytes nextInstructionReply() { return decrypt(dataLevel_, next()); }

    // The next message received; empty when the connection closed or nothing came.
    Bytes next() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kSafety, [&] { return !received_.empty() || closed_; });
        if (received_.empty()) return {};
        Bytes m = std::move(received_.front());
        received_.erase(received_.begin());
        return m;
    }
    bool waitClosed() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kSafety, [&] { return closed_; });
    }
    size_t pending() {
        std::lock_guard lock(mutex_);
        return received_.size();
    }

    uint8_t contextLevel() const { return contextLevel_; }
    uint8_t dataLevel() const { return dataLevel_; }

    void DataReceived(uint8_t, const uint8_t* data, uint16_t length, uint32_t, int32_t) override {
        std::lock_guard lock(mutex_);
        received_.emplace_back(data, data + length);
        changed_.notify_all();
    }
    void transportClosed() override {
        std::lock_guard lock(mutex_);
        closed_ = true;
        open_ = false;
        changed_.notify_all();
    }

  private:
    Bytes encrypt(uint8_t level, const Bytes& plain) const {
        if (level != 1) return plain;
        Bytes buffer(plain);
        buffer.resize(brastle::cipherLength(uint32_t(plain.size())));
        uint32_t length = 0;
        EXPECT_EQ(
            brastle::cipherEncrypt(buffer.data(), uint32_t(plain.size()), uint32_t(buffer.size()),
                                   &length, seed_.data(), 4, setting_),
            0);
        buffer.resize(length);
        return buffer;
    }
    Bytes decrypt(uint8_t level, Bytes sealed) const {
        if (level != 1) return sealed;
        uint32_t length = 0;
        EXPECT_EQ(brastle::cipherDecrypt(sealed.data(), uint32_t(sealed.size()), &length,
                                         seed_.data(), 4, setting_),
                  0);
        sealed.resize(length);
        return sealed;
    }

    brastle::VornTransport& transport_;
    brastle::CipherSetting setting_ = brastle::readCipherSetting();
    uint8_t local_ = 0, remote_ = 0;
    bool open_ = false;
    uint8_t contextLevel_ = 0, dataLevel_ = 0;
    std::array<uint8_t, 4> seed_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Bytes> received_;
    bool closed_ = false;
};

// The tool's data link as its network sees it, telling when no frame is on its way: a frame
// the module has seen may still wait for its transmit confirmation, whose wait a jump of the
// clock would end.
class SendWatch : public brastle::DataLinkService {
  public:
    explicit SendWatch(brastle::DataLinkService& link) : link_(link) {}

    void sendReliable(const uint8_t* frame, uint32_t length) override {
        {
            std::lock_guard lock(mutex_);
            ++sending_;
        }
        struct Done {
            SendWatch& watch;
            ~Done() {
                std::lock_guard lock(watch.mutex_);
                --watch.sending_;
                watch.changed_.notify_all();
            }
        } done{*this};
        link_.sendReliable(frame, length);
    }
    void init() override { link_.init(); }
    void destroyMB() override { link_.destroyMB(); }
    int32_t mbCreatedStatus() const override { return link_.mbCreatedStatus(); }

    // Waits until every frame handed over has been confirmed or has failed.
    bool waitUntilNoneSending() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kSafety, [&] { return sending_ == 0; });
    }

  private:
    brastle::DataLinkService& link_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int sending_ = 0;
};

class ModuleTest : public ::testing::Test {
  protected:
    ModuleTest() {
        module_ = std::make_unique<VornModule>(ModuleOptions{kNet, kModule, kTool});
        EXPECT_EQ(brastle::currentWnxApi().initialize(), 1);
        wnxDeviceOptions options{};
        brastle::currentWnxApi().setDefaultDeviceOptions(WNX_J1939_11, WNX_PEAK, &options);
        options.name = kNet;
        uint8_t local = kTool;
        const char password[10] = {};
        EXPECT_EQ(
            brastle::currentWnxApi().openDevice(&device_, 0, 7, 0, 0, WNX_PEAK, WNX_J1939_11, 0, 5,
                                                5, password, 0, &local, kModule, &options),
            0);
        dataLink_.putDataLink(device_);
        dataLink_.putDataLinkListener(&network_);
        network_.putNetworkListener(&transport_);
        dataLink_.init();
    }
    ~ModuleTest() override {
        transport_.closeAll(0);
        dataLink_.destroyMB();
        brastle::currentWnxApi().closeDevice(device_);
        brastle::currentWnxApi().terminate();
        module_.reset();
    }

    testsupport::BuildRootScope root_;
    testsupport::ManualClockScope clock_{5000};
    testsupport::ClockPump pump_{clock_};
    PeakBus bus_;
    std::unique_ptr<VornModule> module_;
    WNX_DEVICE device_ = 0;
    brastle::VornDataLink dataLink_{0};
    SendWatch sends_{dataLink_};
    brastle::VornNetwork network_{&sends_};
    brastle::VornTransport transport_{&network_};
};

}  // namespace vornmodule::testing
