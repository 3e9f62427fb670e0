// The Wend 4.5 module's calibration downloaded end to end: the download component on the
// communications library over the vehicle's generated data set, the modules on the vendor
// stand-in. The calibration the generator wrote, with one value of it changed, lands in the
// module's memory, and the library reads the new value back by name.
//
// The download's own pauses (whole seconds between its sessions) run on the test thread and
// pass at once; every other wait keeps the idle clock (workshop_fixture.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ecmsim/ecm_node.h"
#include "servicetool/localisation.h"
#include "workshop/calibration_download.h"
#include "workshop/module_read.h"
#include "workshop_fixture.h"

namespace workshop::test {
namespace {

// The component's texts of a failed download, its status and the report's word for a step
// that did not succeed.
constexpr uint32_t kTextTransferFailed = 160;
constexpr uint32_t kTextCalibrationFailed = 113;
constexpr uint32_t kTextReportNotDone = 127;

std::string notDone() {
    return " " + servicetool::englishText(kTextReportNotDone);
}

// The rated speed the new calibration brings (2100 delivered).
constexpr uint16_t kNewRatedSpeed = 2150;
// The bytes of a short calibration: the value lies inside them.
constexpr size_t kShortCalibration = 256;

class WorkshopWend45Download : public WorkshopJumpedVehicleTest {
  protected:
    // The module holds a calibration of a field module's size.
    WorkshopWend45Download() : WorkshopJumpedVehicleTest(kFullWend45Calibration) {
        registerCalibrationComponents(testsupport::buildLibraryDir(), folder_.path());
        const Vehicle vehicle = workshopVehicle(kFullWend45Calibration);
        for (size_t i = 0; i < vehicle.modules.size(); ++i)
            if (vehicle.modules[i].family == Family::Wend45) index_ = i;
        module_ = vehicle.modules[index_];
    }

    // The modules on the bus, without the tool's session.
    void hostModules() {
        vendor_.emplace();
        host_ = std::make_unique<VehicleHost>(folder_.path());
    }

    // The new calibration the generator wrote: the delivered one with its value changed.
    std::filesystem::path changedCalibration() {
        block_ = calibrationWithValue(module_, changedCalibrationValue(module_));
        return folder_ / (module_.key + kChangedCalibrationSuffix);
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
    ASSERT_EQ(block_.size(), size_t(kFullWend45Calibration));
    hostModules();
    std::vector<int32_t> percentages;
    const DownloadResult result =
        downloadCalibration(folder_.path(), module_, file, [&](const CalibrationEvent& e) {
            if (e.kind == CalibrationEvent::Kind::Percentage) percentages.push_back(e.percentage);
        });
    ASSERT_TRUE(result.succeeded) << std::hex << result.result << " " << result.lastDialog;
    EXPECT_EQ(calibrationMemory(), block_);
    // The component's own progress, ending on the calibration's end.
    ASSERT_FALSE(percentages.empty());
    EXPECT_EQ(percentages.back(), 100);
    EXPECT_EQ(readBack(), kNewRatedSpeed);
}

// A calibration file damaged on disk (one byte of it flipped): the component reads the file
// into its image before it takes the module's session, so it fails with its error texts
// before the module is touched: its memory and its operations stay as they were.
TEST_F(WorkshopWend45Download, ADamagedCalibrationFileFailsBeforeTheModule) {
    const std::filesystem::path file = changedCalibration();
    std::string bytes = testsupport::readFile(file);
    ASSERT_GT(bytes.size(), 64u);
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
    testsupport::writeFile(file, bytes);
    hostModules();

    const DownloadResult result = downloadCalibration(folder_.path(), module_, file);
    EXPECT_FALSE(result.succeeded);
    // The image does not read: the servers are not ready, the calibration failed.
    ASSERT_FALSE(result.messages.empty());
    EXPECT_EQ(result.messages.back(), servicetool::englishText(kTextCalibrationFailed));
    EXPECT_NE(result.lastDialog.find(notDone()), std::string::npos) << result.lastDialog;
    EXPECT_EQ(calibrationMemory(), deliveredCalibration(module_));
    std::vector<std::string> operations;
    host_->withModule(index_, [&](ecmsim::EcmNode& n) { operations = n.log().operations; });
    EXPECT_EQ(operations, std::vector<std::string>{});
}

// A link fault in the middle of a block: the bus drops the module when it has taken the
// second of the block's data messages (the module runs its boot loader by then), before it
// answers. The calibration is a short one (the delivered one's first 256 bytes with the value
// changed): the transfer goes on through the block's remaining messages, each waiting out its
// time-out, which the module's whole calibration would make thousands. The transfer fails and
// the component says so; the block is not in place. Back on
// the bus, the module still runs its boot loader, and the same calibration downloaded again
// lands there: the module's memory is the image and its value reads back by name.
TEST_F(WorkshopWend45Download, AnInterruptedDownloadFailsAndItsRepeatLands) {
    changedCalibration();
    block_.resize(kShortCalibration);
    const std::filesystem::path file = folder_ / "short.cal";
    writeCalibrationFile(file, module_, block_);
    hostModules();
    const auto& modules = host_->vehicle().modules;
    const size_t wend38 = size_t(std::find_if(modules.begin(), modules.end(),
                                              [](const VehicleModule& m) {
                                                  return m.family == Family::Wend38;
                                              }) -
                                 modules.begin());
    ASSERT_LT(wend38, modules.size());
    host_->dropWhen(index_, [](const ecmsim::EcmNode& n) {
        const auto& traffic = n.log().traffic;
        return std::count(traffic.begin(), traffic.end(), "boot mfp 4B") == 2;
    });
    const DownloadResult interrupted = downloadCalibration(folder_.path(), module_, file);
    EXPECT_FALSE(interrupted.succeeded);
    const auto& shown = interrupted.messages;
    EXPECT_NE(std::find(shown.begin(), shown.end(), servicetool::englishText(kTextTransferFailed)),
              shown.end());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), servicetool::englishText(kTextCalibrationFailed));
    EXPECT_NE(interrupted.lastDialog.find(notDone()), std::string::npos)
        << interrupted.lastDialog;
    EXPECT_NE(calibrationMemory(), block_);

    host_->reconnect(index_);
    bool bootLoader = false;
    host_->withModule(index_, [&](ecmsim::EcmNode& n) { bootLoader = n.runsBootLoader(); });
    EXPECT_TRUE(bootLoader);
    const DownloadResult repeated = downloadCalibration(folder_.path(), module_, file);
    ASSERT_TRUE(repeated.succeeded) << std::hex << repeated.result << " "
                                    << testing::PrintToString(repeated.messages) << " "
                                    << repeated.lastDialog;
    EXPECT_EQ(calibrationMemory(), block_);
    EXPECT_EQ(readBack(), kNewRatedSpeed);
    // The other module on the bus took no part in either download.
    host_->withModule(wend38, [&](ecmsim::EcmNode& n) {
        EXPECT_EQ(n.log().operations, std::vector<std::string>{});
        EXPECT_FALSE(n.runsBootLoader());
    });
}

}  // namespace
}  // namespace workshop::test
