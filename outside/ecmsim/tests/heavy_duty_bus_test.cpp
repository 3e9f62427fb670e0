// The heavy-duty module through the tool's real device control: the identification word, the
// download commands and modules checked by their CRC, on J1939 and on J1708 (restricted
// commands under the module's password).
#include <gtest/gtest.h>

#include "heavy_duty_bus_fixture.h"
#include "util/crc_kermit.h"

namespace ecmsim::testing {
namespace {

TEST_F(EcmsimHeavyDutyBus, ADownloadMovesTheWordAndChecksEachModule) {
    HeavyDutyOptions options;
    options.calibrationAt = 0x20000;
    node_.model().setMemory(0x20000, Bytes(16, 0x55));
    makeHeavyDuty(node_, options);
    start();
    auto identifier = read(MFP_GET_DATA_BY_NTN, 0, 0, 2);
    ASSERT_EQ(process(identifier.get()), S_OK) << errorText();
    EXPECT_EQ(bytesOf(identifier.get()), (Bytes{'T', 'R'}));

    // The erase clears the calibration only in download.
    run(MFP_ERASE_DEF_CAL);
    EXPECT_EQ(binding_->withNode([](EcmNode& n) { return n.model().memory(0x20000, 1); }),
              Bytes{0x55});
    write(0xB, {0x1D, 0x0A});
    run(MFP_RUN_BOOT_LOADER);
    run(MFP_ERASE_DEF_CAL);
    EXPECT_EQ(binding_->withNode([](EcmNode& n) { return n.model().memory(0x20000, 1); }),
              Bytes{0xFF});

    // A wide header, the module in two writes; a narrow header in the first two bytes.
    const Bytes first = closedModule({1, 2, 3, 4, 5});
    write(0x18, {0, 0, 0, 7});
    writeAt(0x20000, Bytes(first.begin(), first.begin() + 4));
    writeAt(0x20004, Bytes(first.begin() + 4, first.end()));
    Bytes second = closedModule({9, 8, 7});
    second.back() ^= 1;
    write(0x18, {0, 5});
    writeAt(0x20100, second);
    write(0xB, {0x2B, 0x16});
    run(MFP_RUN_DEF_CODE_AND_DATA);
    // A bad module leaves the module in download.
    EXPECT_EQ(idWord(), (Bytes{0x2B, 0x16}));
    EXPECT_EQ(operations(),
              (std::vector<std::string>{"command 83", "id word 1D0A", "command 67", "command 83",
                                        "module 00020000 0005 good", "module 00020100 0003 bad",
                                        "id word 2B16", "command 105"}));

    // Once every module after the erase is good, the new program runs.
    write(0xB, {0x1D, 0x0A});
    run(MFP_ERASE_DEF_CAL);
    write(0x18, {0, 0, 0, 7});
    writeAt(0x20000, first);
    write(0xB, {0x2B, 0x16});
    run(MFP_RUN_DEF_CODE_AND_DATA);
    EXPECT_EQ(idWord(), (Bytes{0x60, 0x0D}));
}

TEST_F(EcmsimHeavyDutyJ1708Bus, TheKeyAndTheDownloadCommandsGoThroughTheOldProtocol) {
    HeavyDutyOptions options;
    options.calibrationAt = 0x3000;
    options.calibrationSize = 0x100;
    options.wideModuleLength = false;
    makeHeavyDuty(node_, options);
    startOnRp1210(kHeavyDutyPassword);
    // The key and its check value, as a J1708 calibrator writes them before command 81.
    const Bytes key = {0x1D, 0x0A};
    const uint16_t check = util::CrcKermit16(key.data(), key.size());
    write(0xB, key);
    write(0x15, {uint8_t(check >> 8), uint8_t(check)});
    run(MFP_WRITE_SCRATCH_PAD);
    run(MFP_PREPARE_CAL_DOWNLOAD);
    run(MFP_RUN_BOOT_LOADER);
    run(MFP_ERASE_DEF_CAL);
    write(0x18, {0, 5, 0, 0});
    writeAt(0x3000, closedModule({1, 2, 3}));
    // A key whose check value does not hold is refused.
    write(0x15, {0, 0});
    run(MFP_WRITE_SCRATCH_PAD);
    EXPECT_EQ(operations(),
              (std::vector<std::string>{"id word 1D0A", "command 81", "command 82", "command 67",
                                        "command 83", "module 00003000 0003 good", "command 81",
                                        "key refused"}));
}

}  // namespace
}  // namespace ecmsim::testing
