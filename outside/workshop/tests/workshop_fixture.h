// What the workshop's tests share: an install root of the test's own with the session's
// components registered, the vehicle generated into a folder of the test's own and hosted on
// the RP1210A vendor stand-in, and the tool's session on it. The clock is manual: the modules
// answer from threads of their own, which a loaded machine running the sanitizers may hold
// back longer than module detection's short request time-outs (100 ms) allow on the real
// clock, so the clock moves only while every thread waits (testsupport::IdleClockPump) and
// keeps every time-out and answers each in its order. A download's rows take the same clock with
// the test thread's own sleeps jumped (WorkshopJumpedVehicleTest): the download's pauses (the
// key, the module's restart, the settling, the reconnection) run on that thread and need no
// real time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "ecmsim/rp1210_binding.h"
#include "testsupport/clock_scope.h"
#include "testsupport/files.h"
#include "testsupport/idle_clock_pump.h"
#include "testsupport/install_root.h"
#include "testsupport/outside_library.h"
#include "testsupport/owner_sleeps_jumped.h"
#include "testsupport/temp_folder.h"
#include "workshop/session.h"
#include "workshop/vehicle.h"
#include "workshop/vehicle_files.h"
#include "workshop/vehicle_host.h"

namespace workshop::test {

// The value the module's bytes stand for, as the library gives it.
inline std::string expectedValue(const VehicleModule& m, const VehicleParameter& p) {
    if (p.type == kTextValue) {
        std::string text(p.bytes.begin(), p.bytes.end());
        return text.substr(0, text.find('\0'));
    }
    uint32_t value = 0;
    const bool msbFirst = m.bus == Bus::J1939;
    for (size_t i = 0; i < p.bytes.size(); ++i)
        value |= uint32_t(p.bytes[msbFirst ? p.bytes.size() - 1 - i : i]) << (8 * i);
    return std::to_string(value);
}

// The vendor stand-in's record, emptied before and after a test on it.
struct VendorRecord : testsupport::OutsideLibrary {
    VendorRecord() : OutsideLibrary(ecmsim::kVendorLibrary) {
        bind(reset, "vendorReset");
        reset();
    }
    ~VendorRecord() { reset(); }
    void (*reset)() = nullptr;
};

template <class Clock>
class WorkshopVehicleTestOn : public ::testing::Test {
  protected:
    // Generates the vehicle (its calibration file needs the registered components), its Wend
    // 4.5 module's calibration `wend45Calibration` bytes; hosting it and the tool's session are
    // the test's.
    explicit WorkshopVehicleTestOn(uint32_t wend45Calibration = kDemoWend45Calibration) {
        registerSessionComponents(testsupport::buildLibraryDir());
        writeVehicleFolder(vehicle_, workshopVehicle(wend45Calibration));
    }

    void host() {
        vendor_.emplace();
        host_ = std::make_unique<VehicleHost>(vehicle_);
        session_ = std::make_unique<WorkshopSession>(vehicle_);
    }
    ~WorkshopVehicleTestOn() override {
        session_.reset();
        host_.reset();
        vendor_.reset();
    }

    std::filesystem::path dataFolder() const { return vehicle_ / kDataFolder; }

    testsupport::TempRoot root_{"workshop"};
    testsupport::ClockScope<Clock> clock_{5000};
    testsupport::IdleClockPump pump_{clock_};
    testsupport::TempFolder folder_{"vehicle"};
    std::filesystem::path vehicle_ = folder_.path();  // the vehicle folder hosted
    std::optional<VendorRecord> vendor_;
    std::unique_ptr<VehicleHost> host_;
    std::unique_ptr<WorkshopSession> session_;
};

using WorkshopVehicleTest = WorkshopVehicleTestOn<base::ManualClock>;
using WorkshopJumpedVehicleTest =
    WorkshopVehicleTestOn<testsupport::OwnerSleepsJumped<base::ManualClock>>;

}  // namespace workshop::test
