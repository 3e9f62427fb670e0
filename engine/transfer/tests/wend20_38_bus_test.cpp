// The Wend 2.0/3.8 engine on a bus: a simulated module is given a Wend 3.8 calibration built in
// memory, through the real device control, data-link library, secured session and module
// detection, walked into its boot loader through its secured session while it still runs a Wend
// 4.5 application, or by the new protocol while it runs a Wend 3.8 one (which module detection
// knows over the new protocol alone); and its Wend 2.0 or 3.8 calibration read back into a file.
// What the module takes and in which order, its memory afterwards, the destination's description
// and the detected product's structures, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/temp_folder.h"
#include "transfer/configuration_setting.h"
#include "transfer/wend20_38_calibration.h"
#include "wend20_38_bus_fixtures.h"

namespace transfer::test {
namespace {

using TransferWend2038Bus = TransferWend2038BusTest;

TEST_F(TransferWend2038Bus, AWend45ApplicationTakesAWend38CalibrationThroughItsBootLoader) {
    openTool(0x00, false);
    CConfigurationSetting job(
        wend38Job(std::string(kBusSession) + "<ScrydenConfiguration NeedDetect='1' Confirm='1'/>"));
    CWend20_38Calibration calibration(&job);
    attach(calibration, kModeWend45Application);
    ASSERT_EQ(calibration.XferProcess(), S_OK) << errorText();

    // The switch through the session; then the boot loader takes the new protocol only, until
    // the blocks are in and the module runs its application again (where detection finds it
    // once more over a session).
    const auto seen = traffic();
    const auto switched = std::find(seen.begin(), seen.end(), "operation 11");
    ASSERT_NE(switched, seen.end()) << ::testing::PrintToString(seen);
    ASSERT_LT(switched + 2, seen.end());
    EXPECT_EQ(*(switched + 1), "operation 23 00");
    const auto booted = switched + 2;
    const auto back = std::find_if(booted, seen.end(), [](const std::string& taken) {
        return taken.rfind("boot mfp ", 0) != 0;
    });
    EXPECT_NE(back, booted) << "the boot loader took the blocks";
    for (auto after = back; after != seen.end(); ++after)
        EXPECT_EQ(after->find("boot"), std::string::npos) << *after << " after the way back";
    EXPECT_TRUE(std::none_of(seen.begin(), switched, [](const std::string& taken) {
        return taken.find("mfp ") != std::string::npos;
    })) << "no new-protocol message before the switch";

    expectModuleHoldsTheBlocks();
    expectDestinationDescribesTheSource();
}

TEST_F(TransferWend2038Bus, WithoutTheSessionsElementsTheSwitchIsRefusedBeforeAnyTraffic) {
    openTool(0x00, false);
    CConfigurationSetting job(
        wend38Job(std::string(kBusSession) + "<ScrydenConfiguration NeedDetect='0'/>"));
    CWend20_38Calibration calibration(&job);
    attach(calibration, kModeWend45Application);
    const com::ComError error = raisedBy([&] { calibration.XferProcess(); });
    const auto chain = chainOf(error);
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.front(), "VornDevice::GetEncryptionLevel, cannot load the configuration xml");
    EXPECT_EQ(chain.back(), "CWend20_38Calibration::XferProcess");
    EXPECT_TRUE(traffic().empty()) << ::testing::PrintToString(traffic());
}

TEST_F(TransferWend2038Bus, AWend38DownloadWalksTheModuleThroughItsBootLoaderAndBack) {
    runWend38Application();
    openTool(0x00, false);
    CConfigurationSetting job(
        wend38Job(std::string(kBusSession) + "<ScrydenConfiguration NeedDetect='0'/>", "TQM"));
    CWend20_38Calibration calibration(&job);
    attach(calibration, 0);
    ASSERT_EQ(calibration.XferProcess(), S_OK) << errorText();
    expectModuleHoldsTheBlocks();
    expectDestinationDescribesTheSource();
    // Detected once the module is back.
    expectDestinationHoldsTheProductsStructures(calibration);
    expectBootLoaderByTheNewProtocol(traffic());
}

TEST_F(TransferWend2038Bus, WithDetectionAWend38DownloadFindsItsModuleAgainAndTakesItsProduct) {
    runWend38Application();
    openTool(0x00, false);
    CConfigurationSetting job(wend38Job(
        std::string(kBusSession) + "<ScrydenConfiguration NeedDetect='1' Confirm='1'/>", "TQM"));
    CWend20_38Calibration calibration(&job);
    attach(calibration, 0);
    ASSERT_EQ(calibration.XferProcess(), S_OK) << errorText();
    // The numbers read before the switch are those the module found after the blocks matched.
    EXPECT_EQ(calibration.GetModuleSerialNumberValue(), kWend38Target.serialNumber);
    EXPECT_EQ(calibration.GetModulePartNumberValue(), kWend38Target.partNumber);
    expectModuleHoldsTheBlocks();
    expectDestinationDescribesTheSource();
    expectDestinationHoldsTheProductsStructures(calibration);
}

TEST_F(TransferWend2038Bus, AnUploadRunsOnlyFromTheApplication) {
    const struct Row {
        uint16_t code;
        const char* refused;
    } rows[] = {
        {0xEEEE, nullptr},
        {0xBBBB, "Calibration upload cannot proceed because ECM is running from boot loader."},
        {0x1234, "Calibration upload cannot proceed because ECM run location is unknown."},
    };
    openTool(0x00, false);
    testsupport::TempFolder uploads("wend2038_upload");
    for (const HeldFamily& family : {kHeldWend20, kHeldWend38}) {
        SCOPED_TRACE(family.wend);
        holdFamilyCalibration(family);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.code);
            runLocationCode(row.code);
            CConfigurationSetting job(blockJob(family.wend, kWend38Target.productId));
            CWend20_38Calibration calibration(&job);
            auto source = serverOver(device.as<IDispatch>().get(), tagQzByteOrder::MSB);
            calibration.SetSource(source.get());
            calibration.SetMsgGroup(5);
            const auto file =
                uploads / (std::string(family.wend) + "_" + std::to_string(row.code) + ".cal");
            const auto [hr, chain] =
                outcomeOf([&] { return calibration.ExecuteUpload(file.string()); });
            if (row.refused) {
                EXPECT_EQ(hr, E_FAIL);
                ASSERT_FALSE(chain.empty());
                EXPECT_EQ(chain.front(), row.refused);
                EXPECT_FALSE(std::filesystem::exists(file));
                continue;
            }
            ASSERT_EQ(hr, S_OK) << ::testing::PrintToString(chain);
            expectUploadedFamily(file, family);
        }
    }
}

}  // namespace
}  // namespace transfer::test
