// A heavy-duty calibration through the component, end to end: a WEXTER job on the data-link
// library itself, over the RP1210A vendor stand-in to the simulated heavy-duty module on J1939,
// with the library session scripted. The manual clock moves at the pace of real time while
// messages travel; the calibrator's own pauses (the key, the module's restart, the audit trail)
// are jumped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/text.h"
#include "cal_download.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "data_plate.h"
#include "ecmsim/ecm_node.h"
#include "ecmsim/heavy_duty.h"
#include "ecmsim/rp1210_binding.h"
#include "english_texts.h"
#include "hdd_job.h"
#include "hdd_records.h"
#include "testsupport/clock_pump.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "testsupport/temp_folder.h"
#include "token_values.h"
#include "tvlfake/scripted_tvl.h"
#include "dovreltest/vendor_record.h"

namespace download::test {
namespace {

constexpr uint32_t kCalibrationStart = 0x10000;
constexpr uint32_t kRunAdjustableToken = 700;
// Where the module keeps what the copy record takes into the image, and where it goes.
constexpr uint32_t kKeptAt = 0x30100;
constexpr uint32_t kKeptInImage = 0x10010;
const std::vector<uint8_t> kKept = {0xDE, 0xAD, 0xBE, 0xEF};

class DownloadHddRun : public ::testing::Test {
  protected:
    DownloadHddRun() {
        ecmsim::HeavyDutyOptions options;
        options.calibrationAt = kCalibrationStart;
        options.calibrationSize = 0x1000;
        ecmsim::makeHeavyDuty(node, options);
        node.model().setMemory(kKeptAt, kKept);
        binding = std::make_unique<ecmsim::Rp1210Binding>(node);

        calibration.start = kCalibrationStart;
        calibration.image.resize(0x1C0);
        for (size_t i = 0; i < calibration.image.size(); ++i)
            calibration.image[i] = uint8_t(i * 5 + 7);
        calibration.moduleLengths = {0xFE, 0xBE};
        calibration.records = {
            compareRecord('5', 0, {'X', 'X'}),  // never processed
            compareRecord('5', 0, {'T', 'R'}),  // the module's identifier
            copyRecord({uint16_t(kKeptAt), '3', uint16_t(kKeptAt >> 16), uint16_t(kKeptInImage),
                        '3', uint16_t(kKeptInImage >> 16), 4, 0}),
        };
        std::ofstream(calibrationFile(), std::ios::binary) << hddCalibrationText(calibration);

        playHeavyDutyModule(tvl, 56, kRunAdjustableToken);
        EXPECT_EQ(setHeavyDutyJob(*component, 56, calibrationFile()), "");
    }
    ~DownloadHddRun() override {
        component = nullptr;
        binding.reset();
    }

    std::string calibrationFile() const { return (files / "wexter.cal").string(); }
    // The calibration moved into `folder` (UTF-8) and named to the job as the client's wide text.
    void calibrationIn(const char* folder) {
        const std::filesystem::path moved = files.path() / folder / "wexter.cal";
        std::filesystem::create_directories(moved.parent_path());
        std::filesystem::rename(calibrationFile(), moved);
        EXPECT_EQ(component->SetParameter(
                      com::Bstr("CAL_FILE_PATH"),
                      com::Variant(std::u16string_view(base::utf8ToUtf16(moved.string()))).get()),
                  S_OK);
    }
    // The module holds the new calibration, with what it kept copied in, each part closed by
    // its CRC.
    void expectLoaded() {
        std::vector<uint8_t> image = calibration.image;
        std::copy(kKept.begin(), kKept.end(), image.begin() + (kKeptInImage - kCalibrationStart));
        for (const auto& [at, expected] : closedModules(calibration, image)) {
            EXPECT_EQ(binding->withNode([&](ecmsim::EcmNode& n) {
                return n.model().memory(at, uint32_t(expected.size()));
            }),
                      expected)
                << std::hex << at;
        }
    }
    testsupport::BuildRootScope root;
    EnglishTexts english{CXMLComModule::instance()};
    testsupport::ClockScope<CalibratorPausesJumped<base::ManualClock>> clock{5000};
    testsupport::ClockPump pump{clock};
    testsupport::TempFolder files{"hddrun"};
    dovreltest::VendorRecord vendor;
    ecmsim::EcmNode node{};
    std::unique_ptr<ecmsim::Rp1210Binding> binding;
    HddCalibration calibration;
    tvlfake::ScriptedTvl tvl;
    TvlApiOverride tvlOverride{tvl};
    com::Ptr<CCalDownload> component = com::make<CCalDownload>();
};

TEST_F(DownloadHddRun, AWexterJobLoadsTheModuleAndPutsItsDataBack) {
    // The new calibration brings its own values: the session after the download (the third:
    // the connection's, the data plate's after the module's state was read over the data link,
    // then the wait for the restarted module) finds them.
    tvl.onDetect = [this](int32_t detects) {
        if (detects != 3) return;
        auto& tokens = tvl.modules[0].tokens;
        for (uint32_t token : kPlateTokens) tokens[token] = textValue("");
        tokens[kRunAdjustableToken] = numberValue(0);
    };
    EXPECT_EQ(component->CalibrateECM(), S_OK);
    expectLoaded();
    const auto operations =
        binding->withNode([](ecmsim::EcmNode& n) { return n.log().operations; });
    EXPECT_EQ(operations, (std::vector<std::string>{
                              "command 102", "command 82", "id word 1D0A", "command 67",
                              "command 83", "module 00010000 00FE good",
                              "module 00010100 00BE good", "id word 2B16", "command 105"}));
    EXPECT_EQ(binding->withNode([](ecmsim::EcmNode& n) {
        return n.model().memory(ecmsim::heavyDutyName(0xB), 2);
    }),
              (std::vector<uint8_t>{0x60, 0x0D}));

    // The data plate and the adjustable parameter are back as they were read.
    auto& tokens = tvl.modules[0].tokens;
    // (The plate's fields are written at their full size.)
    for (uint32_t token : kPlateTokens)
        EXPECT_EQ(std::string(tokens[token].text.c_str()), std::to_string(token)) << token;
    EXPECT_EQ(tokens[kRunAdjustableToken].unsignedValue, 5u);
    EXPECT_EQ(tokenWrites(tvl, {kRunAdjustableToken}), (std::vector<std::string>{"700 = 5"}));
    com::Bstr unrestored;
    EXPECT_EQ(component->GetUnrestoredParameters(unrestored.out()), S_OK);
    EXPECT_EQ(unrestored.get(), nullptr);
}

// A calibration in a folder named outside ASCII is found and loaded, whether its letters are
// in Windows-1252 (Übungen) or not (Загрузки).
TEST_F(DownloadHddRun, ACalibrationInAnAccentedFolderIsLoaded) {
    calibrationIn("\xC3\x9C" "bungen");
    EXPECT_EQ(component->CalibrateECM(), S_OK);
    expectLoaded();
}

TEST_F(DownloadHddRun, ACalibrationInACyrillicFolderIsLoaded) {
    calibrationIn("\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB8");
    EXPECT_EQ(component->CalibrateECM(), S_OK);
    expectLoaded();
}

}  // namespace
}  // namespace download::test
