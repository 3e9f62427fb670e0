// What the workshop's tests share: an install root of the test's own with the session's
// components registered, the vehicle generated into a folder of the test's own and hosted on
// the RP1210A vendor stand-in, and the tool's session on it. The clock is manual and kept
// moving at a quarter of the pace of real time: the modules answer from threads of their own,
// which a loaded machine running the sanitizers may hold back longer than module detection's
// short request time-outs (100 ms) allow on the real clock; a slower clock keeps every
// time-out and answers each in its order.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/clock.h"
#include "ecmsim/rp1210_binding.h"
#include "testsupport/clock_scope.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "testsupport/outside_library.h"
#include "testsupport/temp_folder.h"
#include "workshop/session.h"
#include "workshop/vehicle.h"
#include "workshop/vehicle_files.h"
#include "workshop/vehicle_host.h"

namespace workshop::test {

// Moves the clock by a quarter of the real time that passed, every few milliseconds.
class SlowClockPump {
  public:
    // `slowdown`: real milliseconds per millisecond of the clock.
    explicit SlowClockPump(base::ManualClock& clock, uint64_t slowdown = kSlowdown)
        : thread_([this, &clock, slowdown] {
              auto last = std::chrono::steady_clock::now();
              uint64_t owed = 0;
              while (!done_.load()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  const auto now = std::chrono::steady_clock::now();
                  owed += uint64_t(
                      std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
                  last = now;
                  clock.advance(owed / slowdown);
                  owed %= slowdown;
              }
          }) {}
    ~SlowClockPump() {
        done_ = true;
        thread_.join();
    }
    SlowClockPump(const SlowClockPump&) = delete;
    SlowClockPump& operator=(const SlowClockPump&) = delete;

  private:
    static constexpr uint64_t kSlowdown = 4;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The vendor stand-in's record, emptied before and after a test on it.
struct VendorRecord : testsupport::OutsideLibrary {
    VendorRecord() : OutsideLibrary(ecmsim::kVendorLibrary) {
        bind(reset, "vendorReset");
        reset();
    }
    ~VendorRecord() { reset(); }
    void (*reset)() = nullptr;
};

class WorkshopVehicleTest : public ::testing::Test {
  protected:
    // Generates the vehicle (its calibration file needs the registered components); hosting
    // it and the tool's session are the test's.
    // `slowdown`: of the clock against real time (see SlowClockPump).
    explicit WorkshopVehicleTest(uint64_t slowdown = 4) : pump_(clock_, slowdown) {
        registerSessionComponents(testsupport::buildLibraryDir());
        writeVehicleFolder(folder_.path(), workshopVehicle());
    }

    void host() {
        vendor_.emplace();
        host_ = std::make_unique<VehicleHost>(folder_.path());
        session_ = std::make_unique<WorkshopSession>(folder_.path());
    }
    ~WorkshopVehicleTest() override {
        session_.reset();
        host_.reset();
        vendor_.reset();
    }

    std::filesystem::path dataFolder() const { return folder_ / kDataFolder; }

    testsupport::TempRoot root_{"workshop"};
    testsupport::ManualClockScope clock_{5000};
    SlowClockPump pump_;
    testsupport::TempFolder folder_{"vehicle"};
    std::optional<VendorRecord> vendor_;
    std::unique_ptr<VehicleHost> host_;
    std::unique_ptr<WorkshopSession> session_;
};

}  // namespace workshop::test
