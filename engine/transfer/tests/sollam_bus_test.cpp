// A Sollam download and upload over J1708, and where the module executes from as the factory and
// the engine read it: ecmsim's Sollam module on the J1708 bus, reached through the real device
// control and data-link library (j1708_bus_fixtures.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ecmsim/sollam.h"
#include "j1708_bus_fixtures.h"
#include "transfer/calibration_factory.h"
#include "transfer/sollam_calibration.h"

namespace transfer::test {
namespace {

constexpr uint32_t kBusEe = ecmsim::kSollamEeStart;
constexpr uint32_t kBusChecksumAddress = 0x80FE;
// Where the node keeps the configuration items an upload reads.
constexpr uint32_t kBusItemArea = 0x0600;

class TransferSollamBus : public TransferJ1708BusTest {
  protected:
    TransferSollamBus() {
        ResetSollamProcessValues();
        sollam_.emplace(addNode().model());
        openTool();
    }

    template <class F>
    auto onModule(F&& f) {
        return onNode([&](ecmsim::EcmNode&) { return f(*sollam_); });
    }

    // The image of sollamImage(); the module's EE holds another calibration up to the same end.
    BlockBytes calibration() {
        const BlockBytes image = sollamImage(kBusChecksumAddress);
        onModule([&](ecmsim::SollamModule& m) {
            m.loadEe(BlockBytes(image.size(), 0x11));
            m.setCalibrationRange(uint16_t(kBusEe), uint16_t(kBusChecksumAddress));
            return 0;
        });
        return image;
    }

    std::optional<ecmsim::SollamModule> sollam_;
    CConfigurationSetting job_{blockJob("Wend2")};
};

TEST_F(TransferSollamBus, ADownloadEndsFinishedWithTheImageInTheEe) {
    const BlockBytes image = calibration();
    CSollamCalibration download(&job_);
    auto source = imageServer(tagQzByteOrder::LSB);
    auto destination = serverOver(device.as<IDispatch>().get(), tagQzByteOrder::LSB);
    download.SetSource(source.get());
    download.SetDestination(destination.get());
    download.SetMsgGroup(3);
    ASSERT_EQ(download.XferProcess(), S_OK) << testsupport::takeThreadError().description;

    EXPECT_EQ(download.downloadState(), SollamState::Finished);
    const uint32_t written = kBusChecksumAddress - kBusEe;
    onModule([&](ecmsim::SollamModule& m) {
        EXPECT_EQ(m.ee(written), BlockBytes(image.begin(), image.begin() + written));
        EXPECT_EQ(m.footprint(), ecmsim::kSollamFootprintClear);
        EXPECT_FALSE(m.checksumFault());
        return 0;
    });
}

TEST_F(TransferSollamBus, AnUploadFromTheEeReadsItBack) {
    constexpr uint32_t kLength = 0x200;
    BlockBytes ee(kLength);
    for (std::size_t i = 0; i < ee.size(); ++i) ee[i] = uint8_t(i * 7 + 1);
    // ECM_XSUM's words at + 4 and + 6: the block from the EE's start up to its checksum word.
    const BlockBytes xsum{0,
                          0,
                          0,
                          0,
                          uint8_t(kBusEe),
                          uint8_t(kBusEe >> 8),
                          uint8_t(kBusEe + kLength),
                          uint8_t((kBusEe + kLength) >> 8)};
    placeItem("ECM_XSUM", tagQzSymbolicType::SymDataBlock, kBusItemArea,
              com::Variant(int32_t(xsum.size())));
    placeItem("E2_START", tagQzSymbolicType::SymInteger, kBusItemArea + 0x10,
              com::Variant(int32_t(4)));
    placeItem("ECM_RAM", tagQzSymbolicType::SymInteger, kBusItemArea + 0x20,
              com::Variant(int32_t(4)));
    onModule([&](ecmsim::SollamModule& m) {
        m.loadEe(ee);
        m.setCalibrationRange(uint16_t(kBusEe), uint16_t(kBusEe + kLength));
        m.setExecutionAddress(uint16_t(kBusEe + 0x10));
        m.model().setMemory(kBusItemArea, xsum);
        m.model().setMemory(kBusItemArea + 0x10, {0x00, 0x80, 0, 0});
        m.model().setMemory(kBusItemArea + 0x20, {0x00, 0xD0, 0, 0});
        return 0;
    });

    CSollamCalibration upload(&job_);
    auto source = serverOver(device.as<IDispatch>().get(), tagQzByteOrder::LSB);
    upload.SetSource(source.get());
    upload.SetMsgGroup(3);
    const auto path = folder / "sollam.cal";
    ASSERT_EQ(upload.ExecuteUpload(path.string()), S_OK)
        << testsupport::takeThreadError().description;
    const ReadBackFile file = readBack(path);
    ASSERT_EQ(file.hr, S_OK);
    ASSERT_EQ(file.blocks.size(), 1u);
    EXPECT_EQ(file.blocks[0], std::make_pair(kBusEe, ee));
}

// The factory, looking at the module before a download, and the engine, before an upload, read
// where the module executes from: inside its EE calibration (3), inside its RAM buffer (4),
// anywhere else (1: the boot loader; a range's first address is not inside it). A module that
// refuses the reads fails both: on the bus a refused read is an error, not an unknown place.
TEST_F(TransferSollamBus, TheFactoryAndTheEngineReadWhereTheModuleRuns) {
    CConfigurationSetting sollamJob(
        blockJob("Sollam", "TQM", "<ScrydenConfiguration NeedDetect='0' Confirm='0'/>"));
    // What the factory and the engine made of the module, or what each raised.
    struct Read {
        std::pair<HRESULT, std::vector<std::string>> factory, engine;
        int32_t factoryLocation = 0, engineLocation = 0;
    };
    const auto readBoth = [&] {
        Read out;
        auto source = imageServer(tagQzByteOrder::LSB);
        auto destination = serverOver(device.as<IDispatch>().get(), tagQzByteOrder::LSB);
        CCalibrationFactory factory;
        factory.SetMsgGroup(3);
        std::unique_ptr<CCalibration> made;
        out.factory = outcomeOf([&] {
            return factory.CreateCalibration(source.get(), destination.get(), &sollamJob, made);
        });
        out.factoryLocation = factory.runLocation();
        CSollamCalibration engine(&job_);
        engine.SetDestination(destination.get());
        out.engine = outcomeOf([&] { return engine.GetRunLocation(&out.engineLocation); });
        return out;
    };
    struct Row {
        const char* what;
        uint16_t executing;
        int32_t location;
    } const rows[] = {
        {"inside the EE calibration", 0x8800, 3},
        {"the application's entry", ecmsim::kSollamApplicationAddress, 3},
        {"inside the RAM buffer", 0xD100, 4},
        {"the boot loader", ecmsim::kSollamBootLoaderAddress, 1},
        {"the calibration's first address", 0x8000, 1},
        {"the RAM buffer's first address", 0xD000, 1},
    };
    onModule([](ecmsim::SollamModule& m) {
        m.setCalibrationRange(0x8000, 0x9000);
        m.setRamBuffer(0xD000, 0x1400);
        return 0;
    });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        onModule([&](ecmsim::SollamModule& m) {
            m.setExecutionAddress(row.executing);
            return 0;
        });
        const Read read = readBoth();
        EXPECT_EQ(read.factory.first, S_OK) << ::testing::PrintToString(read.factory.second);
        EXPECT_EQ(read.engine.first, S_OK) << ::testing::PrintToString(read.engine.second);
        EXPECT_EQ(read.factoryLocation, row.location);
        EXPECT_EQ(read.engineLocation, row.location);
    }

    closeBus();
    addNode();
    openTool();
    const Read refused = readBoth();
    EXPECT_EQ(refused.factory.first, E_FAIL);
    EXPECT_EQ(refused.engine.first, E_FAIL);
    const auto holds = [](const std::vector<std::string>& chain, const char* record) {
        return std::find(chain.begin(), chain.end(), record) != chain.end();
    };
    EXPECT_TRUE(holds(refused.factory.second, "Unable to read the Mfp data."));
    EXPECT_TRUE(holds(refused.factory.second, "CCalibrationFactory::getSollam_RunLocation"));
    ASSERT_FALSE(refused.engine.second.empty());
    EXPECT_EQ(refused.engine.second.front(), "Failed to fetch Mfp parameter from ECM.");
}

}  // namespace
}  // namespace transfer::test
