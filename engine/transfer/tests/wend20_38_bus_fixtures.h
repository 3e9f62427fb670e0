// What the bus tests of the Wend 2.0/3.8 engine and of the transfer service with these families
// share: a simulated Wend 4.5 module on the PEAK stand-in's net that can be made a Wend 3.8 module
// running its application (as module detection sees one), a Wend 3.8 calibration built in memory
// with two blocks, the same module holding a Wend 2.0 or 3.8 calibration an upload reads, and
// what a download leaves in the module and on the destination.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "block_loop_fixtures.h"
#include "bus_fixtures.h"
#include "calibration_builder.h"
#include "device/mfp_request.h"
#include "ecmsim/wend38.h"
#include "symtree/symbolic_data.h"
#include "symtree/symbolic_tree.h"
#include "transfer/wend20_38_calibration.h"
#include "upload_fixtures.h"

namespace transfer::test {

// The calibration memory covers both blocks of twoBlockRecord.
inline const ecmsim::Wend45Identity kWend38Target{"TWF", 45678901, 56789012, 0x8000, 0x2000};

// Where the image's tree places the product's data structures.
constexpr uint32_t kDataPlateAt = 0xF400, kAuditTrailAt = 0xF500, kBlockDataAt = 0xF600;
// Where the tree places the run-location item and a Wend 3.8 header's items an upload reads.
constexpr uint32_t kRunLocationAt = 0xF100, kHeaderItemsAt = 0xF200;

// How a module keeps a Wend 2.0 or 3.8 calibration: its block record and run-location item (a
// Wend 2.0 calibration's header needs no compatibility items; a Wend 3.8 one's is read from the
// items the module holds), and the level its calibration file names.
struct HeldFamily {
    const char* wend;  // the download family word
    const char* record;
    const char* runLocationItem;
    bool wend38;
    const char* level;  // in the file's configuration
};
inline constexpr HeldFamily kHeldWend20{"Wend2.0", "BLOKDATA", "RUN_LOC", false,
                                        "<Wend_Level>Wend2</Wend_Level>"};
inline constexpr HeldFamily kHeldWend38{"Wend3.8", "Block_Data_Structure", "Run_Location", true,
                                        "<Wend_Level>Wend38</Wend_Level>"};

class TransferWend2038BusTest : public TransferBusTest, public CalibrationBuilder {
  protected:
    TransferWend2038BusTest() {
        addModule(0x00, kWend38Target);
        blocks_ = {blockPattern(0x100, 1), blockPattern(0x80, 2)};
        familyCalibration(kHeldWend38);
    }

    // A job of the family (a WendVersion word) for the product with `rest` inside.
    static std::u16string familyJob(const std::string& wend, const std::string& rest,
                                    const std::string& product = kWend38Target.productId) {
        return blockJob(wend, product,
                        rest +
                            "<ReconnectTimeout>1</ReconnectTimeout><UpdateStatusTimeout>1"
                            "</UpdateStatusTimeout>");
    }
    static std::u16string wend38Job(const std::string& rest,
                                    const std::string& product = kWend38Target.productId) {
        return familyJob("Wend3.8", rest, product);
    }
    // A fresh calibration of the family with the two blocks, as the image holds it.
    void familyCalibration(const HeldFamily& family) {
        freshCalibration();
        record_ = twoBlockRecord(family.record, 2, false, family.wend38);
        addImage(0x8000, blocks_[0]);
        addImage(0x9000, blocks_[1]);
    }
    void holdInModule(uint32_t at, const BlockBytes& bytes) override {
        binding(0).withNode([&](ecmsim::EcmNode& n) {
            n.model().setMemory(at, bytes);
            return 0;
        });
    }
    // A fresh calibration of the family whose record, blocks and (Wend 3.8) header items the
    // module holds, its run-location item in the tree; the module's code set by runLocationCode.
    void holdFamilyCalibration(const HeldFamily& family) {
        familyCalibration(family);
        placeItem(family.runLocationItem, tagQzSymbolicType::SymInteger, kRunLocationAt,
                  com::Variant(int32_t(2)));
        holdInModule(kItemArea, record_);
        holdInModule(0x8000, blocks_[0]);
        holdInModule(0x9000, blocks_[1]);
        if (family.wend38)
            placeHeldItems(wend38HeaderItems({{"Block_Data_Structure", {}}}), kHeaderItemsAt, 0x20,
                           [&](uint32_t at, const BlockBytes& bytes) { holdInModule(at, bytes); });
    }
    void runLocationCode(uint16_t code) {
        holdInModule(kRunLocationAt, {uint8_t(code >> 8), uint8_t(code)});
    }
    // The calibration file an upload of the module holding the family wrote: both blocks, the
    // family's level and, for Wend 3.8, the header's product.
    void expectUploadedFamily(const std::filesystem::path& file, const HeldFamily& family) {
        const ReadBackFile back = readBackCalibrationFile(file);
        ASSERT_EQ(back.hr, S_OK);
        EXPECT_EQ(back.blocks, (std::vector<std::pair<uint32_t, BlockBytes>>{
                                   {0x8000, blocks_[0]}, {0x9000, blocks_[1]}}));
        EXPECT_NE(back.configuration.find(family.level), std::string::npos) << back.configuration;
        if (family.wend38) {
            EXPECT_NE(back.configuration.find("<product_id>TQM</product_id>"), std::string::npos)
                << back.configuration;
        }
    }
    // The module becomes a Wend 3.8 module of product TQM running its application
    // (ecmsim/wend38.h); the image's tree gives the places of the product's data structures.
    void runWend38Application() {
        binding(0).withNode([](ecmsim::EcmNode& n) {
            ecmsim::runWend38Application(n, kWend38Target);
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
    // The module went into its boot loader by the new protocol's commands, not by session
    // operations, in what it took (its traffic).
    static void expectBootLoaderByTheNewProtocol(const std::vector<std::string>& taken) {
        EXPECT_TRUE(std::any_of(taken.begin(), taken.end(), [](const std::string& frame) {
            return frame.rfind("boot mfp ", 0) == 0;
        }));
        EXPECT_TRUE(std::none_of(taken.begin(), taken.end(), [](const std::string& frame) {
            return frame.rfind("operation ", 0) == 0;
        })) << ::testing::PrintToString(taken);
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

}  // namespace transfer::test
