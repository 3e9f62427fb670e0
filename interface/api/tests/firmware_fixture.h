// Fixtures of the firmware loader tests: the box's system-mode monitor behind an in-process
// loader link, a writer of small firmware packages (binary files and their load
// configuration with real CRCs), and a manual clock that a pump thread moves while a load
// sleeps.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "admin/context.h"
#include "base/clock.h"
#include "dabbrel/dabbrel.h"
#include "firmware/crc16.h"
#include "firmware/loader_link.h"
#include "hollen/dev_info.h"
#include "testsupport/clock_scope.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"
#include "usbsim/usb_sim.h"
#include "vci/firmware.h"
#include "vci/link_frames.h"
#include "testsupport/build_paths.h"

namespace firmware_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The golden load logs: a package's first load and the second, which finds it loaded.
inline const fs::path kGoldens = fs::path(testsupport::testDataDir()) / "firmware";

// The box on the other end of a device layer, answering at once.
class BoxLink : public kavolib::firmware::LoaderLink {
  public:
    vci::Firmware box;
    bool refuseSystemMode = false;
    bool silent = false;  // messages get no answer (time-out)
    std::vector<Bytes> written;
    std::vector<uint32_t> timeouts;

    vci::CommandMonitor& monitor() { return box.monitor(); }

    int32_t write(int32_t, const uint8_t* data, int32_t length) override {
        written.emplace_back(data, data + length);
        if (!silent) pending_.push_back(box.answer(written.back()));
        return 1;
    }
    Wait waitForAnswer(int32_t, uint32_t timeoutMs) override {
        timeouts.push_back(timeoutMs);
        return pending_.empty() ? Wait::timeout : Wait::data;
    }
    int32_t read(int32_t, uint8_t* buffer, int32_t size) override {
        if (pending_.empty()) return -1;
        Bytes answer = std::move(pending_.front());
        pending_.pop_front();
        const int32_t n = std::min<int32_t>(size, int32_t(answer.size()));
        std::copy_n(answer.begin(), n, buffer);
        return n;
    }
    int32_t control(uint32_t code, int32_t*) override {
        if (code != 2) return 1;
        if (refuseSystemMode) return 0;
        box.onSystemTelegram(vci::kSystemModeRequest);
        return 1;
    }
    // The command codes written, in order.
    std::vector<uint8_t> commands() const {
        std::vector<uint8_t> out;
        for (const Bytes& m : written) out.push_back(m.size() > 1 ? m[1] : 0);
        return out;
    }
    size_t count(uint8_t command) const {
        size_t n = 0;
        for (uint8_t c : commands()) n += c == command;
        return n;
    }

  private:
    std::deque<Bytes> pending_;
};

// A package in a folder: binary files of made-up bytes and the load configuration lines.
class PackageWriter {
  public:
    explicit PackageWriter(fs::path dir) : dir_(std::move(dir)) { fs::create_directories(dir_); }

    static Bytes pattern(size_t size, uint8_t seed) {
        Bytes b(size);
        for (size_t i = 0; i < size; ++i) b[i] = uint8_t(seed + i * 7 + (i >> 8));
        return b;
    }
    // A file with its line; `second` 0 means the same as `load`.
    void file(const std::string& name, const std::string& app, bool start, uint32_t load,
              const Bytes& data, uint32_t second = 0, uint32_t codeLength = 0) {
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        line(name, app, start, load, uint32_t(data.size()), second ? second : load,
             codeLength ? codeLength : uint32_t(data.size()),
             kavolib::firmware::crc16(data.data(), data.size()));
    }
    void application(const std::string& name, const std::string& app, bool start, uint32_t load,
                     size_t size, uint8_t seed) {
        file(name, app, start, load, pattern(size, seed));
    }
    void blockStart(uint32_t load, uint32_t codeLength) {
        line("BLKSTART.BIN", "#LPLIST", false, load, 0, load, codeLength, 0);
    }
    void blockEnd() { line("BLKSTOP.BIN", "BLKSTOP", false, 0, 0, 0, 0, 0); }
    void line(const std::string& name, const std::string& app, bool start, uint32_t load,
              uint32_t length, uint32_t second, uint32_t codeLength, uint16_t crc) {
        char text[256];
        std::snprintf(text, sizeof text, "%s %s %s 0:100 %X %X %X %X %X\n", name.c_str(),
                      app.c_str(), start ? "START" : "LOAD", load, length, second, codeLength,
                      crc);
        text_ += text;
    }
    void write(const std::string& name) const {
        std::ofstream(dir_ / name, std::ios::binary) << "; file app flag entry load len second code crc\n"
                                                    << text_;
    }
    const fs::path& dir() const { return dir_; }
    std::string text_;

  private:
    fs::path dir_;
};

// Two applications (one started) and a load-point block of two members, in "kavo1.cnf".
inline void writeFixturePackage(const fs::path& dir) {
    PackageWriter p(dir);
    p.application("kernel.bin", "KERNEL", true, 0x20000, 300, 1);
    p.application("diag.bin", "DIAG", false, 0x30000, 130, 2);
    p.blockStart(0x40000, 0x100);
    p.application("lp1.bin", "LP1", false, 0x41000, 50, 3);
    p.application("lp2.bin", "LP2", false, 0x42000, 121, 4);
    p.blockEnd();
    p.write("kavo1.cnf");
}

// The same package for the USB interface "KUSB1": its device file names the load
// configuration.
inline void writeUsbPackage(const fs::path& dir) {
    writeFixturePackage(dir);
    std::ofstream(dir / "KUSB1.ini") << "[FIRMWARE]\nLoadConfig=kavo1.cnf\n";
}

// The simulated USB driver serving one interface of type 0x150 with `serial`; nullptr when
// it cannot start.
inline std::unique_ptr<usbsim::UsbSimServer> startUsbDriver(uint32_t serial) {
    auto server = std::make_unique<usbsim::UsbSimServer>();
    usbsim::SimDeviceOptions device;
    device.productId = 0x150;
    device.serial = serial;
    server->addDevice(device);
    return server->start() ? std::move(server) : nullptr;
}

// The applications the monitor of that interface lists, and the starts it served.
inline std::pair<size_t, uint32_t> monitorCounts(usbsim::UsbSimServer& server) {
    std::pair<size_t, uint32_t> counts;
    server.update(0, [&](vci::Firmware& f) {
        counts = {f.monitor().applications().size(), f.monitor().started()};
    });
    return counts;
}

// The device entry and firmware set a found USB interface "KUSB1" (type 0x150) with its
// package in `packageDir` would have; the context owns and frees them.
inline void attachUsbInterface(kavolib::KavoContext& context, const fs::path& packageDir, uint32_t serial) {
    auto* device = static_cast<TDevInfo*>(std::calloc(1, sizeof(TDevInfo)));
    device->name = strdup("KUSB1");
    device->virtName = strdup("KUSB1");
    device->altName = strdup("KUSB1");
    device->type = 0x150;
    device->u.usb.serialNumber = serial;
    device->u.usb.channels = 2;
    auto* set = static_cast<TKavoFwSet*>(std::calloc(1, sizeof(TKavoFwSet)));
    set->path = strdup(packageDir.c_str());
    set->type = 0x150;
    context.deviceInfo = device;
    context.firmwareSet = set;
}

// A manual clock installed for the test; a pump thread moves it while `Pumping` lives, so
// the loader's pauses pass at once.
class PumpedClock {
  public:
    base::ManualClock& clock() { return clock_; }

    class Pumping {
      public:
        explicit Pumping(base::ManualClock& clock)
            : thread_([this, &clock] {
                  while (!stop_) {
                      clock.advance(5);
                      std::this_thread::sleep_for(std::chrono::microseconds(50));
                  }
              }) {}
        ~Pumping() {
            stop_ = true;
            thread_.join();
        }

      private:
        std::atomic<bool> stop_{false};
        std::thread thread_;
    };

  private:
    testsupport::ManualClockScope clock_{1000};
};

using testsupport::readFile;

}  // namespace firmware_test
