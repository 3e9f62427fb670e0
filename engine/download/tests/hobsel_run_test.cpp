// The two-processor controller's calibration through the component, end to end: a job on J1708
// on the data-link library itself, over the RP1210A vendor stand-in to the simulated controller,
// with the library session scripted. Both processors end with the image; the calibrator's own
// pauses are jumped.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cal_download.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "dovreltest/vendor_record.h"
#include "ecmsim/ecm_node.h"
#include "ecmsim/hobsel.h"
#include "ecmsim/rp1210_binding.h"
#include "english_texts.h"
#include "hdd_job.h"
#include "hdd_records.h"
#include "testsupport/clock_pump.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "testsupport/temp_folder.h"
#include "tvlfake/scripted_tvl.h"

namespace download::test {
namespace {

constexpr uint16_t kControllerType = 130;
constexpr uint32_t kControllerStart = 0x10000;
constexpr uint32_t kControllerAdjustableToken = 700;
constexpr char kJobPassword[] = "abc";

// The controller's processors answer the restricted commands under the job's password as the
// settings hand it to the data link: six characters in upper case, blank-filled, each shifted
// left once.
ecmsim::NodeOptions controllerNode() {
    std::string password = kJobPassword;
    password.resize(6, ' ');
    for (char& c : password) c = char(uint8_t(std::toupper(uint8_t(c))) << 1);
    ecmsim::NodeOptions options;
    options.link = moduledouble::Link::J1708;
    options.oldMfp.wideAddresses = true;
    options.oldMfp.password = password;
    return options;
}

class DownloadHobselRun : public ::testing::Test {
  protected:
    DownloadHobselRun() {
        ecmsim::HeavyDutyOptions options = ecmsim::HobselController::hobselProcessor();
        options.calibrationAt = kControllerStart;
        options.calibrationSize = 0x1000;
        controller = std::make_unique<ecmsim::HobselController>(node, options);
        binding = std::make_unique<ecmsim::Rp1210Binding>(node);

        calibration.start = kControllerStart;
        calibration.image.resize(0x150);
        for (size_t i = 0; i < calibration.image.size(); ++i)
            calibration.image[i] = uint8_t(i * 11 + 5);
        calibration.moduleLengths = {0xAE, 0x9E};
        calibration.compactTable = true;
        calibration.records = {
            compareRecord('5', 0, {'X', 'X'}),  // never processed
            compareRecord('5', 0, {'T', 'Q'}),  // the controller's identifier
        };
        std::ofstream(calibrationFile(), std::ios::binary) << hddCalibrationText(calibration);

        playHeavyDutyModule(tvl, kControllerType, kControllerAdjustableToken);
        EXPECT_EQ(setHeavyDutyJob(*component, kControllerType, calibrationFile()), "");
        // The job on J1708.
        for (const char* name : {"WNX_DEVICE_PROT", "RP_WNX_PROTOCOL"})
            EXPECT_EQ(component->SetParameter(com::Bstr(name), com::Variant(int32_t(2)).get()),
                      S_OK);
        EXPECT_EQ(component->SetParameter(com::Bstr("PASSWORD"), com::Variant(kJobPassword).get()),
                  S_OK);
    }
    ~DownloadHobselRun() override {
        component = nullptr;
        binding.reset();
    }

    std::string calibrationFile() const { return (files / "controller.cal").string(); }
    std::vector<uint8_t> processorMemory(int processor, uint32_t at, uint32_t length) {
        return binding->withNode(
            [&](ecmsim::EcmNode&) { return controller->memory(processor, at, length); });
    }

    testsupport::BuildRootScope root;
    EnglishTexts english{CXMLComModule::instance()};
    testsupport::ClockScope<CalibratorPausesJumped<base::ManualClock>> clock{5000};
    testsupport::ClockPump pump{clock};
    testsupport::TempFolder files{"hobselrun"};
    dovreltest::VendorRecord vendor;
    ecmsim::EcmNode node{controllerNode()};
    std::unique_ptr<ecmsim::HobselController> controller;
    std::unique_ptr<ecmsim::Rp1210Binding> binding;
    HddCalibration calibration;
    tvlfake::ScriptedTvl tvl;
    TvlApiOverride tvlOverride{tvl};
    com::Ptr<CCalDownload> component = com::make<CCalDownload>();
};

TEST_F(DownloadHobselRun, BothProcessorsEndWithTheImage) {
    EXPECT_EQ(component->CalibrateECM(), S_OK);

    for (int processor : {1, 0}) {
        SCOPED_TRACE(processor);
        for (const auto& [at, expected] : closedModules(calibration, calibration.image))
            EXPECT_EQ(processorMemory(processor, at, uint32_t(expected.size())), expected)
                << std::hex << at;
        EXPECT_EQ(processorMemory(processor, ecmsim::heavyDutyName(0xB), 2),
                  (std::vector<uint8_t>{0x60, 0x0D}));
    }
    const auto operations =
        binding->withNode([](ecmsim::EcmNode& n) { return n.log().operations; });
    const std::vector<std::string> each = {"command 82",
                                           "id word 1D0A",
                                           "command 81",
                                           "command 67",
                                           "command 83",
                                           "module 00010000 00AE good",
                                           "module 000100B0 009E good",
                                           "id word 2B16",
                                           "command 81",
                                           "command 105"};
    std::vector<std::string> expected = {"command 102"};
    expected.insert(expected.end(), each.begin(), each.end());
    expected.push_back("processor 0");
    expected.insert(expected.end(), each.begin(), each.end());
    EXPECT_EQ(operations, expected);
}

}  // namespace
}  // namespace download::test
