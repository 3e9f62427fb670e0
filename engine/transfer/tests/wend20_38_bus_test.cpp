// The Wend 2.0/3.8 engine on a bus: a simulated module is given a Wend 3.8 calibration built in
// memory, through the real device control, data-link library, secured session and module
// detection, walked into its boot loader through its secured session while it still runs a Wend
// 4.5 application, or by the new protocol while it runs a Wend 3.8 one (which module detection
// knows over the new protocol alone); and its Wend 2.0 or 3.8 calibration read back into a file.
// What the module takes and in which order, its memory afterwards, the destination's description
// and the detected product's structures, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bus_fixtures.h"
#include "calibration_builder.h"
#include "device/mfp_request.h"
#include "symtree/symbolic_data.h"
#include "symtree/symbolic_tree.h"
#include "testsupport/temp_folder.h"
#include "transfer/configuration_setting.h"
#include "transfer/wend20_38_calibration.h"
#include "upload_fixtures.h"
#include "wend38_module.h"

namespace transfer::test {
namespace {

// The calibration memory covers both blocks of twoBlockRecord.
const ecmsim::Wend45Identity kWend38Target{"TWF", 45678901, 56789012, 0x8000, 0x2000};

// Where the image's tree places the product's data structures.
constexpr uint32_t kDataPlateAt = 0xF400, kAuditTrailAt = 0xF500, kBlockDataAt = 0xF600;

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

    // A Wend 3.8 job for the product with `rest` inside.
    static std::u16string wend38Job(const std::string& rest,
                                    const std::string& product = kWend38Target.productId) {
        return blockJob("Wend3.8", product,
                        rest +
                            "<ReconnectTimeout>1</ReconnectTimeout><UpdateStatusTimeout>1"
                            "</UpdateStatusTimeout>");
    }
    // The module becomes a Wend 3.8 module of product TQM running its application
    // (wend38_module.h); the image's tree gives the places of the product's data structures.
    void runWend38Application() {
        binding(0).withNode([](ecmsim::EcmNode& n) {
            test::runWend38Application(n, kWend38Target);
            return 0;
        });
        for (const auto& [name, at] : kStructurePlaces)
            placeItem(name, tagQzSymbolicType::SymDataBlock, at, com::Variant(int32_t(0x20)));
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

    // The destination holds the data structures of the detected product's phase, each where the
    // image's tree places it.
    void expectDestinationHoldsTheProductsStructures(const CWend20_38Calibration& calibration) {
        EXPECT_EQ(calibration.GetProductIdentifier().ansi(), "TQM");
        EXPECT_EQ(calibration.GetPhase().ansi(), "PHASE2");
        for (const auto& [name, at] : kStructurePlaces) {
            SCOPED_TRACE(name);
            com::Ptr<IQzCalEntity> structure;
            ASSERT_EQ(destination_->GetEntityByName(
                          nullptr, com::Bstr(std::string("DataStructures.") + name).get(),
                          structure.put()),
                      S_OK);
            com::Ptr<IDispatch> data;
            ASSERT_EQ(structure.as<IQzTreeNode>()->get_Data(data.put()), S_OK);
            com::Variant address;
            ASSERT_EQ(data.as<IQzSymbolicData>()->get_Address(address.out()), S_OK);
            com::Variant wide;
            ASSERT_EQ(VariantChangeType(wide.out(), address.ptr(), 0, VT_I4), S_OK);
            EXPECT_EQ(uint32_t(wide.get().lVal), at);
        }
    }

    static constexpr std::pair<const char*, uint32_t> kStructurePlaces[] = {
        {"DAT_PLAT", kDataPlateAt}, {"AUD_TRL", kAuditTrailAt}, {"BLOKDATA", kBlockDataAt}};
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
    // Into the boot loader by the new protocol's commands, not by session operations.
    const auto seen = traffic();
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const std::string& taken) {
        return taken.rfind("boot mfp ", 0) == 0;
    }));
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](const std::string& taken) {
        return taken.rfind("operation ", 0) == 0;
    })) << ::testing::PrintToString(seen);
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
    constexpr uint32_t kRunLocationAt = 0xF100, kHeaderItemsAt = 0xF200;
    // A Wend 2.0 calibration's header needs no compatibility items; a Wend 3.8 one's is read from
    // the items the module holds.
    const struct Calibration {
        const char* wend;
        const char* record;
        const char* runLocationItem;
        bool wend38;
        const char* level;  // in the file's configuration
    } calibrations[] = {
        {"Wend2.0", "BLOKDATA", "RUN_LOC", false, "<Wend_Level>Wend2</Wend_Level>"},
        {"Wend3.8", "Block_Data_Structure", "Run_Location", true,
         "<Wend_Level>Wend38</Wend_Level>"},
    };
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
    for (const Calibration& calibrationRow : calibrations) {
        SCOPED_TRACE(calibrationRow.wend);
        freshCalibration();
        record_ = twoBlockRecord(calibrationRow.record, 2, false, calibrationRow.wend38);
        placeItem(calibrationRow.runLocationItem, tagQzSymbolicType::SymInteger, kRunLocationAt,
                  com::Variant(int32_t(2)));
        std::vector<std::pair<uint32_t, BlockBytes>> held = {
            {kItemArea, record_}, {0x8000, blocks_[0]}, {0x9000, blocks_[1]}};
        if (calibrationRow.wend38)
            placeHeldItems(wend38HeaderItems({{"Block_Data_Structure", {}}}), kHeaderItemsAt, 0x20,
                           [&](uint32_t at, const BlockBytes& bytes) { held.emplace_back(at, bytes); });
        binding(0).withNode([&](ecmsim::EcmNode& n) {
            for (const auto& [at, bytes] : held) n.model().setMemory(at, bytes);
            return 0;
        });
        for (const Row& row : rows) {
            SCOPED_TRACE(row.code);
            binding(0).withNode([&](ecmsim::EcmNode& n) {
                n.model().setMemory(kRunLocationAt, {uint8_t(row.code >> 8), uint8_t(row.code)});
                return 0;
            });
            CConfigurationSetting job(blockJob(calibrationRow.wend, kWend38Target.productId));
            CWend20_38Calibration calibration(&job);
            auto source = serverOver(device.as<IDispatch>().get(), tagQzByteOrder::MSB);
            calibration.SetSource(source.get());
            calibration.SetMsgGroup(5);
            const auto file =
                uploads / (std::string(calibrationRow.wend) + "_" + std::to_string(row.code) + ".cal");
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
            const ReadBackFile back = readBackCalibrationFile(file);
            ASSERT_EQ(back.hr, S_OK);
            EXPECT_EQ(back.blocks, (std::vector<std::pair<uint32_t, BlockBytes>>{
                                       {0x8000, blocks_[0]}, {0x9000, blocks_[1]}}));
            EXPECT_NE(back.configuration.find(calibrationRow.level), std::string::npos)
                << back.configuration;
            if (calibrationRow.wend38) {
                EXPECT_NE(back.configuration.find("<product_id>TQM</product_id>"),
                          std::string::npos)
                    << back.configuration;
            }
        }
    }
}

}  // namespace
}  // namespace transfer::test

