// A Varnel calibration through the component, end to end: a job on the data-link library over
// the RP1210A vendor stand-in to the simulated RAM-window module on J1708, with the library
// session scripted. The image and a header-record patch reach program memory only through the
// module's window.
#include <fstream>
#include <string>
#include <vector>

#include "bus_job_fixture.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "ecmsim/varnel.h"

namespace download::test {
namespace {

constexpr uint32_t kVarnelImageStart = 0x8000;
constexpr uint32_t kVarnelAdjustableToken = 700;
// Where the patch record writes its bytes (mode '3': absolute).
constexpr uint16_t kPatchAt = 0x8010;
const std::vector<uint8_t> kPatch = {0xDE, 0xAD, 0xBE, 0xEF};

ecmsim::NodeOptions varnelNode() {
    ecmsim::NodeOptions options;
    options.link = moduledouble::Link::J1708;
    // The calibrator opens the device again with the master password before its window's
    // restricted commands.
    options.oldMfp.password = kDefaultMasterPassword;
    return options;
}

class DownloadVarnelRun : public BusJobFixture {
  protected:
    DownloadVarnelRun() : BusJobFixture("varnelrun", varnelNode()) {
        ecmsim::makeVarnel(node);
        putOnBus();

        calibration.start = kVarnelImageStart;
        calibration.image.resize(0x500);
        for (size_t i = 0; i < calibration.image.size(); ++i)
            calibration.image[i] = uint8_t(i * 3 + 11);
        calibration.moduleLengths = {0x4FE};
        calibration.records = {closedRecord(":07" + lowFirst(kPatchAt) + "34" + lowFirst(0) + "00" +
                                            hexBytes(kPatch))};
        std::ofstream(file("varnel.cal"), std::ios::binary) << hddCalibrationText(calibration);

        playHeavyDutyModule(tvl, 1, kVarnelAdjustableToken);
        for (const dovreltest::JobParameter& p : dovreltest::jobParameters(1, file("varnel.cal"))) {
            const com::Variant value = p.isText ? com::Variant(p.text) : com::Variant(p.number);
            EXPECT_EQ(component->SetParameter(com::Bstr(p.name), value.get()), S_OK) << p.name;
        }
        // The old link: J1708 on the vendor library.
        const com::Variant j1708(int16_t{2});
        EXPECT_EQ(component->SetParameter(com::Bstr("RP_WNX_PROTOCOL"), j1708.get()), S_OK);
    }
};

TEST_F(DownloadVarnelRun, AJobOnJ1708LeavesTheImageInProgramMemory) {
    EXPECT_EQ(component->CalibrateECM(), S_OK);

    std::vector<uint8_t> image = calibration.image;
    std::copy(kPatch.begin(), kPatch.end(), image.begin() + (kPatchAt - kVarnelImageStart));
    EXPECT_EQ(memory(kVarnelImageStart, uint32_t(image.size())), image);
    EXPECT_EQ(memory(ecmsim::kVarnelMarkerAt, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    // The blank module was restarted and runs.
    EXPECT_EQ(memory(ecmsim::kVarnelStatusAt, 1), (std::vector<uint8_t>{0}));
    // The module's commands: the identity check of the preparation, the new program after the
    // image (105, 102, 80), the patch's 80, then the restart of the blank module.
    EXPECT_EQ(operations(),
              (std::vector<std::string>{"command 102", "command 105", "command 102", "command 80",
                                        "command 80", "command 66", "restart"}));
}

}  // namespace
}  // namespace download::test
