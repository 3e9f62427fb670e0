// The Sturnel calibrator on the memory-backed link with the gas-engine controller beside it:
// its file list, its identity check, its load without an erase and its controller steps.
#include "calibrate_sturnel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "calibrator_selection.h"
#include "gcm_fixture.h"
#include "win/debug_output.h"

namespace download::test {
namespace {

constexpr uint32_t kSturnelImageStart = 0x10000;

// Lets a test choose the identification word and module width beforehand, so that it can tell
// whether the identity check changed the width or left it alone.
class TestSturnel final : public CCalibrateSturnel {
  public:
    using CCalibrateSturnel::CCalibrateSturnel;
    void SetIdWord(uint32_t word) { ecmIdWord_ = word; }
    void SetWide(bool value) { wideModuleLength_ = value; }
};

// Writes a calibration and a label file and names both in the settings before any test calls
// start. The image has 0x60 bytes, following i * 3 + 1, with two modules of 0x2E bytes each.
class DownloadSturnel : public ModuleMemoryFixture<TestSturnel> {
  protected:
    DownloadSturnel() {
        settings.SetToolSerialNumber("0123ABCD");
        settings.SetSoftwareSerialNumber("0123456789AB");
        calibration.start = kSturnelImageStart;
        calibration.image.resize(0x60);
        for (size_t i = 0; i < calibration.image.size(); ++i)
            calibration.image[i] = uint8_t(i * 3 + 1);
        calibration.chunk = 0x20;
        calibration.moduleLengths = {0x2E, 0x2E};
        calibration.records = {compareRecord('5', 0, {'X', 'X'})};
        std::ofstream(folder_ / "s.cal", std::ios::binary) << hddCalibrationText(calibration);
        std::ofstream(folder_ / "s.lab", std::ios::binary)
            << "#0000001100010002000300000004000000050203"
               "0203\r\n#0200000001AB\r\n";
        useList(", ");
        controller.checksum = 0x0203;
    }

    // The list "<calibration><separator><label file>".
    void useList(const std::string& separator) {
        settings.SetCalibrationFileList(base::utf8ToUtf16((folder_ / "s.cal").string() + separator +
                                                          (folder_ / "s.lab").string()));
    }
    // The word reads 0x600D, high byte first. N and G are the identifier letters the identity
    // check accepts; T and R in their place give 13.
    void moduleWithProgram() {
        module.setName(0xB, {0x60, 0x0D});
        module.setName(0x10, {0xEE});
        module.setName(0xD, {0, 0});
        module.setName(0, {'N', 'G'});
    }
    // Returns what the call gave, or -1 if it never ran, so a skipped call can't look like
    // success.
    template <class F>
    int32_t onClockResult(F&& f) {
        int32_t result = -1;
        onClock([&] { result = f(); });
        return result;
    }

    HddCalibration calibration;
    ControllerWnxApi controller{wnx, link, &module};
    // Declared after the controller so that it is destroyed first: the override is gone before the
    // object it points the link at.
    brastle::WnxApiOverride controllerOverride{controller};
};

TEST_F(DownloadSturnel, TheListsFirstFileIsTheCalibrationWhateverBlanksFollowItsComma) {
    for (const char* separator : {",", ",   "}) {
        SCOPED_TRACE(separator);
        useList(separator);
        start(kProtocolJ1708, 20);
        // The path argument plays no part: no file called "ignored" is written, yet records come
        // back, because the name is taken from the settings list.
        const auto records = calibrator->GetHdrRecs(u"ignored");
        ASSERT_FALSE(calibrator->failed());
        EXPECT_FALSE(records.empty());
        EXPECT_EQ(calibrator->GenReadCalFile(), 0);
        // Cut by the block table: the first record at or past the first module's end opens
        // the second block.
        ASSERT_EQ(calibrator->blocks().size(), 2u);
        // The first module's data ends at 0x1002E, but the second block opens at 0x10040. Blocks
        // begin on whole records of the file, not on the exact byte where a module ends.
        EXPECT_EQ(calibrator->blocks()[1].start, kSturnelImageStart + 0x40);
    }
    // No calibration before the comma.
    useList(",");
    start(kProtocolJ1708, 20);
    // The records are read while the list is still good, so the 22 below comes from the empty
    // first name alone and not from a block table that was never loaded.
    calibrator->GetHdrRecs(u"");
    settings.SetCalibrationFileList(u", s.lab");
    EXPECT_EQ(calibrator->GenReadCalFile(), 22);
    EXPECT_TRUE(calibrator->failed());
    EXPECT_TRUE(calibrator->blocks().empty());
}

TEST_F(DownloadSturnel, TheIdentityCommandGoesEvenToAModuleWithoutAProgram) {
    start(kProtocolJ1708, 20);
    EXPECT_EQ(settings.GetFamilyOption2(), 0);
    EXPECT_EQ(calibrator->auditTrailValue(), 7u);
    moduleWithProgram();
    // A zero word means no program was found. The Hobsel check would leave out the identity
    // command here; this one still sends it, as the single command counted below shows.
    calibrator->SetIdWord(0);
    calibrator->SetWide(true);
    EXPECT_EQ(onClockResult([&] { return calibrator->VerifyCorrectEcm(); }), 0);
    EXPECT_EQ(wnx.count("wnxCommand"), 1u);
    EXPECT_FALSE(calibrator->wideModuleLength());

    // Another identifier leaves the width as it was.
    module.setName(0, {'T', 'R'});
    start(kProtocolJ1708, 20);
    // Starting from wide makes both outcomes visible: a matching identifier clears the width, and
    // a mismatch returns 13 before touching it.
    calibrator->SetWide(true);
    EXPECT_EQ(onClockResult([&] { return calibrator->VerifyCorrectEcm(); }), 13);
    EXPECT_TRUE(calibrator->failed());
    EXPECT_TRUE(calibrator->wideModuleLength());
}

TEST_F(DownloadSturnel, TheLoadWritesTheModulesWithoutAnEraseAndWaitsFiveSeconds) {
    start(kProtocolJ1708, 20);
    moduleWithProgram();
    // The header records must come first, since GenReadCalFile cuts the image by the block table
    // they bring.
    calibrator->GetHdrRecs(u"");
    ASSERT_EQ(calibrator->GenReadCalFile(), 0);
    calibrator->SetIdWord(0x600D);
    // Drops the calls made so far, leaving only the load's own traffic to be examined.
    wnx.clearCalls();
    EXPECT_EQ(load(), 0);
    EXPECT_FALSE(calibrator->failed());
    const auto seen = traffic();
    const std::vector<std::string> keys = {"name 11 1D0A", "name 11 2B16"};
    // The two keys are checked for presence only, not for their place. The one position that is
    // fixed is the run command at the end.
    EXPECT_NE(std::find(seen.begin(), seen.end(), keys[0]), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), keys[1]), seen.end());
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "command 1"), seen.end());  // no erase
    EXPECT_EQ(seen.back(), "command 6");                                      // run the new program
    // The status pauses, a second before each module and ten steps of half a second.
    EXPECT_EQ(loadTook, 8500u);
    // Only the first module's data is compared; the two bytes after it are its CRC.
    EXPECT_EQ(module.get(kSturnelImageStart, 0x2E),
              std::vector<uint8_t>(calibration.image.begin(), calibration.image.begin() + 0x2E));
}

TEST_F(DownloadSturnel, TheControllerStepsUseTheListsSecondFile) {
    start(kProtocolJ1708, 20);
    // Known starting values make a change visible. The run leaves 0 and 3 as they were, while the
    // label download ends with 9 and 0.
    settings.SetFamilyOption2(0);
    settings.SetOpenOption1(3);
    // The controller names a container the label file does not hold: its download fails, its
    // run does not.
    EXPECT_EQ(onClockResult([&] { return calibrator->RunGcmCalibration(); }), 0);
    EXPECT_EQ(settings.GetFamilyOption2(), 0);
    EXPECT_EQ(settings.GetOpenOption1(), 3);

    std::mutex mutex;
    std::vector<std::string> lines;
    // The sink may be called from another thread, hence the lock. The mutex and the list are
    // declared before it and so outlive it.
    win::ScopedDebugSink sink([&](std::string_view text) {
        std::lock_guard lock(mutex);
        // A prefix test that keeps only lines starting with "Do", which covers both "Done" and
        // "Download". Other debug output would shift the indexes checked below.
        if (text.rfind("Do", 0) == 0) lines.emplace_back(text);
    });
    // The run above has already talked to the controller, so its log is emptied for the exact
    // sequence expected next.
    controller.log.clear();
    EXPECT_EQ(onClockResult([&] { return calibrator->DownloadGcmLabels(); }), 0);
    EXPECT_EQ(settings.GetFamilyOption2(), 9);
    EXPECT_EQ(settings.GetOpenOption1(), 0);
    EXPECT_EQ(controller.log, (std::vector<std::string>{"reset", "announce 0000", "piece 0000 2 1",
                                                        "checksum", "checksum", "reset"}));
    EXPECT_EQ(lines[0], "Done LoadLabelData\n");
    EXPECT_EQ(lines[1], "Download Label Container. Try=0\n");
    EXPECT_EQ(lines.back(), "Done reset\n");
}

// With only the calibration in the list, the result depends on the controller: a checksum of 1
// gives 42, and no checksum at all gives 0.
TEST_F(DownloadSturnel, WithoutALabelFileTheLabelDownloadFailsOnANonzeroChecksum) {
    settings.SetCalibrationFileList(base::utf8ToUtf16((folder_ / "s.cal").string()));
    start(kProtocolJ1708, 20);
    controller.checksum = 0x0001;
    EXPECT_EQ(onClockResult([&] { return calibrator->RunGcmCalibration(); }), 0);
    EXPECT_EQ(onClockResult([&] { return calibrator->DownloadGcmLabels(); }), 42);
    controller.checksum = std::nullopt;
    EXPECT_EQ(onClockResult([&] { return calibrator->DownloadGcmLabels(); }), 0);
}

TEST(DownloadSturnelSelection, TypesTwentyAndTwentyTwoMakeTheSturnelCalibrator) {
    for (uint16_t type : {20, 22}) {
        CCalibrationSettings each;
        each.SetEcmType(type);
        auto calibrator = MakeCalibrator(CalibratorClassOf(type), &each, nullptr);
        // A fatal check, because the next line uses the calibrator. The settings object is
        // declared before the calibrator that receives its address, so it outlives it.
        ASSERT_NE(dynamic_cast<CCalibrateSturnel*>(calibrator.get()), nullptr) << type;
        EXPECT_EQ(calibrator->GetEcmName(), u"VARROW");
    }
}

}  // namespace
}  // namespace download::test
