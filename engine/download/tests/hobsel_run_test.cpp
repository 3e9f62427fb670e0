// The two-processor controller's calibration through the component, end to end: a job on J1708
// on the data-link library itself, over the RP1210A vendor stand-in to the simulated controller,
// with the library session scripted. Both processors end with the image; the calibrator's own
// pauses are jumped.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bus_job_fixture.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "ecmsim/hobsel.h"

namespace download::test {
namespace {

// Runs one whole calibration job against a simulated controller with two processors and then
// checks two things: the memory each processor ends with, and the exact list of operations the
// controller noted. The fixture builds the controller, writes a calibration file for it, scripts
// the library session and sets the job's parameters. The test then needs just one call,
// CalibrateECM. The same calibration record feeds both the file and the expected memory, so the
// two can't drift apart.
constexpr uint16_t kControllerType = 130;
constexpr uint32_t kControllerStart = 0x10000;
constexpr uint32_t kControllerAdjustableToken = 700;
constexpr char kJobPassword[] = "abc";

ecmsim::NodeOptions controllerNode() {
    ecmsim::NodeOptions options;
    options.link = moduledouble::Link::J1708;
    options.oldMfp.wideAddresses = true;
    options.oldMfp.password = linkPassword(kJobPassword);
    return options;
}

class DownloadHobselRun : public BusJobFixture {
  protected:
    DownloadHobselRun() : BusJobFixture("hobselrun", controllerNode()) {
        // The options start from the processor's own defaults; the calibration area alone is
        // changed, so that it begins where the test image begins and has room for its 0x150 bytes.
        ecmsim::HeavyDutyOptions options = ecmsim::HobselController::hobselProcessor();
        options.calibrationAt = kControllerStart;
        options.calibrationSize = 0x1000;
        controller = std::make_unique<ecmsim::HobselController>(node, options);
        putOnBus();

        calibration.start = kControllerStart;
        calibration.image.resize(0x150);
        // Since 11 is odd, the byte pattern repeats only after 256 bytes. The second module, at
        // offset 0xB0, therefore starts with 0x95 and the first with 0x05, and data written at the
        // other module's place shows.
        for (size_t i = 0; i < calibration.image.size(); ++i)
            calibration.image[i] = uint8_t(i * 11 + 5);
        // Two bytes follow each module's data: 0xAE + 2 = 0xB0, where the second module starts,
        // and 0xB0 + 0x9E + 2 = 0x150, the size of the image. Change a length and the image size
        // and the expected module lines below must change too.
        calibration.moduleLengths = {0xAE, 0x9E};
        calibration.compactTable = true;
        calibration.records = {
            compareRecord('5', 0, {'X', 'X'}),  // never processed
            compareRecord('5', 0, {'T', 'Q'}),  // the controller's identifier
        };
        std::ofstream(file("controller.cal"), std::ios::binary) << hddCalibrationText(calibration);

        playHeavyDutyModule(tvl, kControllerType, kControllerAdjustableToken);
        EXPECT_EQ(setHeavyDutyJob(*component, kControllerType, file("controller.cal")), "");
        // The job on J1708.
        for (const char* name : {"WNX_DEVICE_PROT", "RP_WNX_PROTOCOL"})
            EXPECT_EQ(component->SetParameter(com::Bstr(name), com::Variant(int32_t(2)).get()),
                      S_OK);
        EXPECT_EQ(component->SetParameter(com::Bstr("PASSWORD"), com::Variant(kJobPassword).get()),
                  S_OK);
    }

    std::vector<uint8_t> processorMemory(int processor, uint32_t at, uint32_t length) {
        return binding->withNode(
            [&](ecmsim::EcmNode&) { return controller->memory(processor, at, length); });
    }

    // Declared in the derived fixture, so it is destroyed before the base fixture whose node it
    // was made with.
    std::unique_ptr<ecmsim::HobselController> controller;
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
    // The this-> is needed: the new variable hides the fixture's method of the same name already
    // within its own initialiser.
    const auto operations = this->operations();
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
    // The list is compared whole, 22 entries in order, so a repeated, missing or additional
    // operation fails. The switch to processor 0 is noted once, between two identical passes.
    std::vector<std::string> expected = {"command 102"};
    expected.insert(expected.end(), each.begin(), each.end());
    expected.push_back("processor 0");
    expected.insert(expected.end(), each.begin(), each.end());
    EXPECT_EQ(operations, expected);
}

}  // namespace
}  // namespace download::test
