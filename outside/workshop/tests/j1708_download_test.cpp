// The heavy-duty module's download on the workshop's vehicle, end to end: a calibration with one
// setting changed, written by the module's file writer, downloaded through "Dovrel.CalDownload"
// on J1708 (the real communications library on the generated data set finds the module, the
// data-link library carries the download over the RP1210A vendor stand-in), then the module's
// memory compared with the image and the setting read back by name through the library.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "dovreltest/job_parameters.h"
#include "download/cal_download.h"
#include "download_fixture.h"
#include "ecmsim/ecm_node.h"
#include "ecmsim/heavy_duty_files.h"

namespace workshop::test {
namespace {

// The setting the new calibration changes, and its new value (two bytes, low byte first).
constexpr uint32_t kGovernedSpeedToken = 124;
constexpr uint16_t kNewGovernedSpeed = 2350;
// A heavy-duty ECM type whose calibrator takes the module's wide addresses on J1708; the
// library knows the module by its own type, which the job need not name.
constexpr int32_t kHeavyDutyEcmType = 56;
constexpr int32_t kJ1708Protocol = 2;

class WorkshopJ1708Download : public WorkshopDownloadTest {
  protected:
    WorkshopJ1708Download() : WorkshopDownloadTest("libdovrel.so") {}
};

TEST_F(WorkshopJ1708Download, ACalibrationWithOneSettingChangedIsInTheModuleAndReadsBackByName) {
    ASSERT_NO_FATAL_FAILURE(host());
    const size_t index = moduleIndex(Family::HeavyDuty);
    const VehicleModule& module = host_->vehicle().modules[index];
    const VehicleParameter* setting = parameter(index, kGovernedSpeedToken);
    ASSERT_NE(setting, nullptr);

    // The delivered calibration with the setting changed, each module closed again.
    ecmsim::HeavyDutyCalibration calibration = heavyDutyCalibration(module);
    const size_t at = setting->address - calibration.start;
    ASSERT_EQ(host_->memory(index, calibration.start, uint32_t(calibration.image.size())),
              calibration.image);
    calibration.image[at] = uint8_t(kNewGovernedSpeed);
    calibration.image[at + 1] = uint8_t(kNewGovernedSpeed >> 8);
    calibration.image = ecmsim::closedImage(calibration);
    const std::filesystem::path file = folder_ / "changed.cal";
    testsupport::writeFile(file, ecmsim::heavyDutyCalibrationText(calibration));

    auto download = com::create<ICalDownload>("Dovrel.CalDownload");
    ASSERT_TRUE(download);
    std::vector<dovreltest::JobParameter> job =
        dovreltest::jobParameters(kHeavyDutyEcmType, file.string());
    job.push_back(dovreltest::numberParameter("WNX_DEVICE_PROT", kJ1708Protocol));
    job.push_back(dovreltest::numberParameter("RP_WNX_PROTOCOL", kJ1708Protocol));
    job.push_back(dovreltest::textParameter("PASSWORD", kHeavyDutyPassword));
    job.push_back(dovreltest::textParameter("TVL_PATH", dataFolder().string()));
    for (const dovreltest::JobParameter& p : job) {
        const com::Variant value = p.isText ? com::Variant(p.text) : com::Variant(p.number);
        ASSERT_EQ(download->SetParameter(com::Bstr(p.name), value.get()), S_OK) << p.name;
    }
    EXPECT_EQ(download->CalibrateECM(), S_OK);

    EXPECT_EQ(host_->memory(index, calibration.start, uint32_t(calibration.image.size())),
              calibration.image);
    // Both modules taken whole, and the new program started.
    std::vector<std::string> operations;
    host_->withModule(index, [&](ecmsim::EcmNode& n) { operations = n.log().operations; });
    ASSERT_FALSE(operations.empty());
    EXPECT_EQ(operations.back(), "command 105");
    for (const char* taken : {"module 00010000 00FE good", "module 00010100 00BE good"})
        EXPECT_NE(std::find(operations.begin(), operations.end(), taken), operations.end())
            << taken;

    EXPECT_EQ(readBack(Bus::J1708, module.moduleType, kGovernedSpeedToken), kNewGovernedSpeed);
}

}  // namespace
}  // namespace workshop::test
