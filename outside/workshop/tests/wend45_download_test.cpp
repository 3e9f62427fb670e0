// The Wend 4.5 module's calibration downloaded end to end: the download component on the
// communications library over the vehicle's generated data set, the modules on the vendor
// stand-in. The calibration the generator wrote, with one value of it changed, lands in the
// module's memory, and the library reads the new value back by name.
//
// The clock keeps the pace of real time: the download waits whole seconds between its
// sessions, which a slower clock would stretch past a minute.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "workshop/calibration_download.h"
#include "workshop/module_read.h"
#include "workshop_fixture.h"

namespace workshop::test {
namespace {

// The rated speed the new calibration brings (2100 delivered).
constexpr uint16_t kNewValue = 2150;

class WorkshopWend45Download : public WorkshopVehicleTest {
  protected:
    WorkshopWend45Download() : WorkshopVehicleTest(1) {
        registerCalibrationComponents(testsupport::buildLibraryDir(), folder_.path());
        const Vehicle vehicle = workshopVehicle();
        for (size_t i = 0; i < vehicle.modules.size(); ++i)
            if (vehicle.modules[i].family == Family::Wend45) index_ = i;
        module_ = vehicle.modules[index_];
    }

    // The modules on the bus, without the tool's session.
    void hostModules() {
        vendor_.emplace();
        host_ = std::make_unique<VehicleHost>(folder_.path());
    }

    // The delivered calibration with its value changed, written to a file.
    std::filesystem::path changedCalibration() {
        block_ = calibrationWithValue(module_, kNewValue);
        const std::filesystem::path file = folder_ / "changed.cal";
        writeCalibrationFile(file, module_, block_);
        return file;
    }

    std::vector<uint8_t> calibrationMemory() {
        return host_->memory(index_, module_.calibrationAt, uint32_t(block_.size()));
    }

    // The calibration's value the library reads from the module, in a session of its own.
    uint32_t readBack() {
        session_ = std::make_unique<WorkshopSession>(folder_.path());
        return readNumber(*session_, module_, calibrationParameter(module_).token);
    }

    size_t index_ = 0;
    VehicleModule module_;
    std::vector<uint8_t> block_;
};

TEST_F(WorkshopWend45Download, TheChangedCalibrationLandsAndItsValueReadsBack) {
    const std::filesystem::path file = changedCalibration();
    hostModules();
    std::vector<int32_t> percentages;
    const DownloadResult result =
        downloadCalibration(folder_.path(), module_, file, [&](const CalibrationEvent& e) {
            if (e.kind == CalibrationEvent::Kind::Percentage) percentages.push_back(e.percentage);
        });
    ASSERT_TRUE(result.succeeded) << std::hex << result.result << " " << result.lastText;
    EXPECT_EQ(calibrationMemory(), block_);
    // The component's own progress, ending on the calibration's end.
    ASSERT_FALSE(percentages.empty());
    EXPECT_EQ(percentages.back(), 100);
    EXPECT_EQ(readBack(), kNewValue);
}

}  // namespace
}  // namespace workshop::test
