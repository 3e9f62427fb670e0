// The two-processor controller on J1708 through the tool's real device control: processor 1
// answers until it runs its new program, then processor 0, each with a memory of its own.
#include <gtest/gtest.h>

#include <memory>

#include "ecmsim/hobsel.h"
#include "heavy_duty_bus_fixture.h"

namespace ecmsim::testing {
namespace {

// Runs whole calibration downloads against a two-processor controller and compares each
// processor's memory with what was sent. The fixture builds the controller on the node before the
// bus starts, and its helpers turn keys, modules and commands into bus requests. Both downloads go
// to the same address, and the processor then serving takes them. Checks on a particular processor
// go to the controller itself, while identifier() and idWord() see only what the bus answers.
constexpr uint32_t kCalibrationAt = 0x3000;

class EcmsimHobselBus : public EcmsimHeavyDutyJ1708Bus {
  protected:
    EcmsimHobselBus() {
        HeavyDutyOptions options = HobselController::hobselProcessor();
        options.calibrationAt = kCalibrationAt;
        options.calibrationSize = 0x100;
        options.wideModuleLength = false;
        // The fill is in place before the controller is built, so that a processor no download has
        // reached can be recognised by its 0x55 bytes.
        node_.model().setMemory(kCalibrationAt, Bytes(options.calibrationSize, 0x55));
        controller = std::make_unique<HobselController>(node_, options);
        startOnRp1210(kHeavyDutyPassword);
    }
    // The key and its check value, as a J1708 calibrator writes them, then command 81.
    void key(uint16_t word) {
        // The word and its CRC both go high byte first, and the CRC is taken over the bytes in
        // that order: 0x1D0A is sent as 0x1D, 0x0A.
        const Bytes bytes = {uint8_t(word >> 8), uint8_t(word)};
        const uint16_t check = util::CrcKermit16(bytes.data(), bytes.size());
        write(0xB, bytes);
        write(0x15, {uint8_t(check >> 8), uint8_t(check)});
        run(MFP_WRITE_SCRATCH_PAD);
    }
    void download(const Bytes& module) {
        key(0x1D0A);
        run(MFP_RUN_BOOT_LOADER);
        run(MFP_ERASE_DEF_CAL);
        // The length counts the two bytes closedModule() adds, so {1, 2, 3} is announced as 5. It
        // has to fit one byte, which limits a module to 253 bytes.
        write(0x18, {0, uint8_t(module.size() + 2), 0, 0});
        writeAt(kCalibrationAt, closedModule(module));
        key(0x2B16);
        run(MFP_RUN_DEF_CODE_AND_DATA);
    }
    Bytes identifier() {
        auto read = BusTest::read(MFP_GET_DATA_BY_NTN, 0, 0, 2);
        EXPECT_EQ(process(read.get()), S_OK) << errorText();
        return bytesOf(read.get());
    }
    Bytes memoryOf(int processor, uint32_t address, uint32_t length) {
        return binding_->withNode(
            [&](EcmNode&) { return controller->memory(processor, address, length); });
    }
    int serving() {
        return binding_->withNode([&](EcmNode&) { return controller->serving(); });
    }

    std::unique_ptr<HobselController> controller;
};

TEST_F(EcmsimHobselBus, EachProcessorTakesItsOwnDownloadInTurn) {
    EXPECT_EQ(identifier(), (Bytes{'T', 'Q'}));
    const Bytes first = {1, 2, 3};
    download(first);
    EXPECT_EQ(serving(), 0);
    EXPECT_EQ(memoryOf(1, kCalibrationAt, 5), closedModule(first));
    // The accepted run has replaced the last key written, 0x2B16, with this word.
    EXPECT_EQ(memoryOf(1, heavyDutyName(0xB), 2), (Bytes{0x60, 0x0D}));
    // Processor 0 still holds what it started with.
    EXPECT_EQ(memoryOf(0, kCalibrationAt, 5), Bytes(5, 0x55));
    EXPECT_EQ(idWord(), (Bytes{0x60, 0x0D}));
    EXPECT_EQ(identifier(), (Bytes{'T', 'Q'}));

    const Bytes second = {4, 5};
    download(second);
    EXPECT_EQ(serving(), 0);
    EXPECT_EQ(memoryOf(0, kCalibrationAt, 4), closedModule(second));
    EXPECT_EQ(memoryOf(1, kCalibrationAt, 5), closedModule(first));
    const std::vector<std::string> each = {"id word 1D0A", "command 81", "command 67",
                                           "command 83",   "module",     "id word 2B16",
                                           "command 81",   "command 105"};
    std::vector<std::string> expected;
    for (const char* module : {"module 00003000 0003 good", "module 00003000 0002 good"}) {
        for (const std::string& step : each) expected.push_back(step == "module" ? module : step);
        // Holds after the first round only, at 8 entries; the second round ends at 17. The turn
        // therefore passes once, and processor 0 goes on serving after its own download.
        if (expected.size() == each.size()) expected.push_back("processor 0");
    }
    EXPECT_EQ(operations(), expected);
}

TEST_F(EcmsimHobselBus, AProcessorWhoseModuleFailsKeepsItsTurn) {
    key(0x1D0A);
    run(MFP_RUN_BOOT_LOADER);
    run(MFP_ERASE_DEF_CAL);
    Bytes bad = closedModule({7, 7});
    // One flipped bit spoils the content while the announced length, two bytes plus two, stays
    // right.
    bad.back() ^= 1;
    write(0x18, {0, 4, 0, 0});
    writeAt(kCalibrationAt, bad);
    key(0x2B16);
    run(MFP_RUN_DEF_CODE_AND_DATA);
    EXPECT_EQ(serving(), 1);
    EXPECT_EQ(memoryOf(0, heavyDutyName(0xB), 2), (Bytes{0x60, 0x0D}));
    // The key is still there because the run was not accepted.
    EXPECT_EQ(idWord(), (Bytes{0x2B, 0x16}));
}

}  // namespace
}  // namespace ecmsim::testing
