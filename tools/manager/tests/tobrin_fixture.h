// Test fixture for Tobrin: a fresh install root per test, the simulated USB driver serving one
// interface (the interface emulator behind it), and a clock the test's own thread drives.
//
// The clock: a sleep on the test thread moves time on at once, and so does a wait there that
// finds nothing signalled (to its end, so it times out). That never cuts an answer short: the
// simulated driver signals a write's answers before the write returns, so a wait that finds
// nothing would get nothing. Waits on other threads see an ordinary manual clock. Each jump is
// noted, so a test can check the time-outs a run went through.
//
// Opening and closing load and unload the USB device layer, whose unload waits a while for its
// watcher thread to end; that wait must not run out at once (the thread would be abandoned in
// a library about to go), so open() and close() hold waits to the plain manual clock.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "tobrin/tobrin.h"
#include "usbsim/usb_sim.h"
#include "vci/firmware.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"

namespace tobrin_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class DrivenClock : public base::ManualClock {
  public:
    DrivenClock() : base::ManualClock(1000) {}

    void sleepMs(uint32_t ms) override {
        if (!onDriver()) return base::ManualClock::sleepMs(ms);
        jump(ms);
    }
    std::chrono::nanoseconds waitSlice(uint64_t ms) const override {
        if (!onDriver() || holding_) return base::ManualClock::waitSlice(ms);
        const_cast<DrivenClock*>(this)->jump(ms);
        return std::chrono::nanoseconds(0);
    }
    // While it lives, waits on the test thread do not move time.
    class Hold {
      public:
        explicit Hold(DrivenClock& clock) : clock_(clock) { clock_.holding_ = true; }
        ~Hold() { clock_.holding_ = false; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        DrivenClock& clock_;
    };
    // The sleeps and the waits that ran out on the test thread, in order.
    std::vector<uint64_t> jumps() const {
        std::lock_guard g(jumpsLock_);
        return jumps_;
    }

  private:
    bool onDriver() const { return std::this_thread::get_id() == driver_; }
    void jump(uint64_t ms) {
        advance(ms);
        std::lock_guard g(jumpsLock_);
        jumps_.push_back(ms);
    }

    const std::thread::id driver_ = std::this_thread::get_id();
    bool holding_ = false;  // read and written on the test thread only
    mutable std::mutex jumpsLock_;
    std::vector<uint64_t> jumps_;
};

inline Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

class TobrinTest : public ::testing::Test {
  protected:
    static constexpr uint32_t kSerial = 123456;

    void SetUp() override {
        server_ = std::make_unique<usbsim::UsbSimServer>();
        usbsim::SimDeviceOptions device;
        device.productId = 0x150;
        device.serial = kSerial;
        server_->addDevice(device);
        ASSERT_TRUE(server_->start());
    }
    void TearDown() override {
        close();
        server_.reset();
    }

    int32_t open() {
        DrivenClock::Hold hold(clock_);
        return OpenInterface();
    }
    int32_t close() {
        DrivenClock::Hold hold(clock_);
        return CloseInterface();
    }

    // Looks at or changes interface 0's firmware (its monitor, setup and WLAN module).
    void box(const std::function<void(vci::Firmware&)>& change) { server_->update(0, change); }
    template <typename T>
    T fromBox(const std::function<T(vci::Firmware&)>& read) {
        T value{};
        box([&](vci::Firmware& f) { value = read(f); });
        return value;
    }

    // The telegrams written to interface 0's channel 0, from the `from`-th on.
    std::vector<Bytes> telegrams(size_t from = 0) const {
        std::vector<Bytes> out;
        const auto all = server_->writes(0);
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].pipe == 0) out.push_back(all[i].telegram);
        return out;
    }
    size_t written() const { return server_->writes(0).size(); }

    fs::path writeFile(const std::string& name, const Bytes& bytes) const {
        const fs::path path = root_ / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    testsupport::ClockScope<DrivenClock> clock_;
    testsupport::TempRoot root_{"tob"};  // short: the driver's socket path must fit
    std::unique_ptr<usbsim::UsbSimServer> server_;
};

}  // namespace tobrin_test
