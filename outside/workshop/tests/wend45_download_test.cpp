// The Wend 4.5 module's calibration downloaded end to end: the download component on the
// communications library over the vehicle's generated data set, the modules on the vendor
// stand-in. The calibration the generator wrote, with one value of it changed, lands in the
// module's memory, and the library reads the new value back by name.
//
// The clock keeps the pace of real time: the download waits whole seconds between its
// sessions, which a slower clock would stretch past a minute.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "commlib/group.h"
#include "commlib/item.h"
#include "commlib/module.h"
#include "commlib/system.h"
#include "workshop/calibration_download.h"
#include "workshop_fixture.h"

namespace workshop::test {
namespace {

constexpr uint32_t kRatedSpeedToken = 104;
constexpr uint16_t kNewRatedSpeed = 2150;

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

    // The delivered calibration with the rated speed changed, written to a file.
    std::filesystem::path changedCalibration() {
        block_ = deliveredCalibration(module_);
        const size_t at = parameter(kRatedSpeedToken).address - module_.calibrationAt;
        block_[at] = uint8_t(kNewRatedSpeed >> 8);
        block_[at + 1] = uint8_t(kNewRatedSpeed);
        const std::filesystem::path file = folder_ / "changed.cal";
        writeCalibrationFile(file, module_, block_);
        return file;
    }

    const VehicleParameter& parameter(uint32_t token) const {
        for (const VehicleParameter& p : module_.parameters)
            if (p.token == token) return p;
        throw std::runtime_error("no token " + std::to_string(token));
    }

    std::vector<uint8_t> calibrationMemory() {
        return host_->memory(index_, module_.calibrationAt, uint32_t(block_.size()));
    }

    // The value of `token` the library reads from the module, through a session of its own.
    uint32_t readBack(uint32_t token) {
        session_ = std::make_unique<WorkshopSession>(folder_.path());
        tvlSystem& system = session_->system(Bus::J1939);
        tvlModule* module = nullptr;
        for (int scan = 0; scan < 3 && module == nullptr; ++scan) {
            EXPECT_EQ(system.detect(0xFFFFFFFF), TVL_NO_ERROR);
            module = system.findModuleType(module_.moduleType);
        }
        if (module == nullptr) {
            ADD_FAILURE() << "the module was not found again";
            return 0;
        }
        tvlGroup* group = nullptr;
        EXPECT_EQ(module->addGroup(&group), TVL_NO_ERROR);
        EXPECT_EQ(group->addItem(token), TVL_NO_ERROR);
        EXPECT_EQ(group->read(0, 0), TVL_NO_ERROR);
        tvlValue value;
        EXPECT_EQ(group->findItem(token)->getValue(value), TVL_NO_ERROR);
        return value.asUint32();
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
    EXPECT_EQ(readBack(kRatedSpeedToken), kNewRatedSpeed);
}

}  // namespace
}  // namespace workshop::test
