// The Wend 2.0/3.8 engine on a bus: a simulated module is given a Wend 3.8 calibration built in
// memory, through the real device control, data-link library, secured session and module
// detection, walked into its boot loader by the new protocol or, while it still runs a Wend 4.5
// application, through its secured session; and its calibration read back into a file. What the
// module takes and in which order, its memory afterwards, the destination's description, and the
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bus_fixtures.h"
#include "calibration_builder.h"
#include "testsupport/temp_folder.h"
#include "transfer/configuration_setting.h"
#include "transfer/wend20_38_calibration.h"
#include "upload_fixtures.h"

namespace transfer::test {
namespace {

// The calibration memory covers both blocks of twoBlockRecord.
const ecmsim::Wend45Identity kWend38Target{"TWF", 45678901, 56789012, 0x8000, 0x2000};

class TransferWend2038Bus : public TransferBusTest, public CalibrationBuilder {
  protected:
    TransferWend2038Bus() {
        addModule(0x00, kWend38Target);
        freshCalibration();
        record_ = twoBlockRecord("Block_Data_Structure", 2, false, true);
        blocks_ = {blockPattern(0x100, 1), blockPattern(0x80, 2)};
        addImage(0x8000, blocks_[0]);
        addImage(0x9000, blocks_[1]);
    }

    // A Wend 3.8 job for the module's product with `rest` inside.
    static std::u16string wend38Job(const std::string& rest) {
        return blockJob("Wend3.8", kWend38Target.productId,
                        rest +
                            "<ReconnectTimeout>1</ReconnectTimeout><UpdateStatusTimeout>1"
                            "</UpdateStatusTimeout>");
    }
    std::vector<std::string> traffic() {
        return binding(0).withNode([](ecmsim::EcmNode& n) { return n.log().traffic; });
    }
    // The engine in `mode` from the image to the tool's device.
    void attach(CWend20_38Calibration& calibration, int32_t mode) {
        source_ = imageServer(tagQzByteOrder::MSB, "Wend38");
        destination_ = wend45Server(device.as<IDispatch>().get(),
                                    configurationTree(kWend38Target, blocks_.size()).get());
        calibration.SetCalibrationMode(mode);
        calibration.SetRunLocation(kRunLocationApplication);
        calibration.SetSource(source_.get());
        calibration.SetDestination(destination_.get());
        calibration.SetMsgGroup(5);
    }

    // The blocks in the module, followed by their CRC, and the module back at a valid program.
    void expectModuleHoldsTheBlocks() {
        binding(0).withNode([&](ecmsim::EcmNode& n) {
            EXPECT_EQ(n.model().memory(0x8000, 0x102), withBlockCrc(blocks_[0]));
            EXPECT_EQ(n.model().memory(0x9000, 0x82), withBlockCrc(blocks_[1]));
            EXPECT_EQ(n.model().statusWord(), moduledouble::kStatusValidProgram);
            return 0;
        });
    }
    // The destination describes what the image holds.
    void expectDestinationDescribesTheSource() {
        com::Bstr sourceConfiguration, destinationConfiguration;
        source_->get_Configuration(sourceConfiguration.out());
        destination_->get_Configuration(destinationConfiguration.out());
        EXPECT_EQ(destinationConfiguration, sourceConfiguration);
        com::Ptr<IQzSymbolicTree> carried;
        destination_->get_SymbolicTree(carried.put());
        EXPECT_EQ(carried.get(), tree_.get());
    }

    BlockBytes record_;
    std::vector<BlockBytes> blocks_;
    com::Ptr<IQzAmbrel> source_, destination_;
};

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
    openTool(0x00, false);
    CConfigurationSetting job(
        wend38Job(std::string(kBusSession) + "<ScrydenConfiguration NeedDetect='0'/>"));
    CWend20_38Calibration calibration(&job);
    attach(calibration, 0);
    ASSERT_EQ(calibration.XferProcess(), S_OK) << errorText();
    expectModuleHoldsTheBlocks();
    expectDestinationDescribesTheSource();
    // Into the boot loader by the new protocol's commands, not by session operations.
    const auto seen = traffic();
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const std::string& taken) {
        return taken.rfind("boot mfp ", 0) == 0;
    }));
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](const std::string& taken) {
        return taken.rfind("operation ", 0) == 0;
    })) << ::testing::PrintToString(seen);
}

TEST_F(TransferWend2038Bus, AnUploadRunsOnlyFromTheApplication) {
    constexpr uint32_t kRunLocationAt = 0xF100;
    // A Wend 2.0 calibration: its header needs no compatibility items.
    freshCalibration();
    record_ = twoBlockRecord("BLOKDATA", 2);
    placeItem("RUN_LOC", tagQzSymbolicType::SymInteger, kRunLocationAt, com::Variant(int32_t(2)));
    binding(0).withNode([&](ecmsim::EcmNode& n) {
        n.model().setMemory(kItemArea, record_);
        n.model().setMemory(0x8000, blocks_[0]);
        n.model().setMemory(0x9000, blocks_[1]);
        return 0;
    });
    openTool(0x00, false);
    struct Row {
        uint16_t code;
        const char* refused;
    } rows[] = {
        {0xEEEE, nullptr},
        {0xBBBB, "Calibration upload cannot proceed because ECM is running from boot loader."},
        {0x1234, "Calibration upload cannot proceed because ECM run location is unknown."},
    };
    testsupport::TempFolder uploads("wend20_upload");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        binding(0).withNode([&](ecmsim::EcmNode& n) {
            n.model().setMemory(kRunLocationAt, {uint8_t(row.code >> 8), uint8_t(row.code)});
            return 0;
        });
        CConfigurationSetting job(blockJob("Wend2.0", kWend38Target.productId));
        CWend20_38Calibration calibration(&job);
        auto source = serverOver(device.as<IDispatch>().get(), tagQzByteOrder::MSB);
        calibration.SetSource(source.get());
        calibration.SetMsgGroup(5);
        const auto file = uploads / (std::to_string(row.code) + ".cal");
        const auto [hr, chain] =
            outcomeOf([&] { return calibration.ExecuteUpload(file.string()); });
        if (row.refused) {
            EXPECT_EQ(hr, E_FAIL);
            ASSERT_FALSE(chain.empty());
            EXPECT_EQ(chain.front(), row.refused);
            continue;
        }
        ASSERT_EQ(hr, S_OK) << ::testing::PrintToString(chain);
        const ReadBackFile back = readBackCalibrationFile(file);
        ASSERT_EQ(back.hr, S_OK);
        EXPECT_EQ(back.blocks, (std::vector<std::pair<uint32_t, BlockBytes>>{
                                   {0x8000, blocks_[0]}, {0x9000, blocks_[1]}}));
    }
}

}  // namespace
}  // namespace transfer::test
