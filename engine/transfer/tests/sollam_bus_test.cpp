// A Sollam download and upload over J1708: ecmsim's Sollam module as a client of the RP1210A
// vendor stand-in, the tool's device on the same vendor library with the old protocol, and the
// real device control and data-link library between them. The manual clock keeps moving at the
// pace of real time while messages travel; the re-initialisation's wait moves it at once.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "com/activation.h"
#include "device/wnx_device.h"
#include "ecmsim/bus_testing.h"
#include "ecmsim/ecm_node.h"
#include "ecmsim/rp1210_binding.h"
#include "ecmsim/sollam.h"
#include "testsupport/clock_pump.h"
#include "testsupport/outside_library.h"
#include "transfer/sollam_calibration.h"
#include "upload_fixtures.h"

namespace transfer::test {
namespace {

constexpr uint32_t kBusEe = ecmsim::kSollamEeStart;
constexpr uint32_t kBusChecksumAddress = 0x80FE;
// Where the node keeps the configuration items an upload reads.
constexpr uint32_t kBusItemArea = 0x0600;

ecmsim::NodeOptions sollamBusNode() {
    ecmsim::NodeOptions options;
    options.link = moduledouble::Link::J1708;
    return options;
}

class TransferSollamBus : public TransferUploadTest {
  protected:
    TransferSollamBus() : TransferUploadTest(moduledouble::Link::J1708) {
        ResetSollamProcessValues();
        vendor_.bind(vendorReset_, "vendorReset");
        vendorReset_();
        binding_ = std::make_unique<ecmsim::Rp1210Binding>(node_);
        device_ = com::create<IQzWnxDevice>("Halvard.WnxDevice");
        EXPECT_EQ(device_->Open(com::Bstr(ecmsim::testing::rp1210DeviceConfiguration(
                      ecmsim::kVendorLibrary, false, 0, "BRASTLE_MFPJ1708_16"))),
                  S_OK)
            << testsupport::takeThreadError().description;
    }
    ~TransferSollamBus() override {
        if (device_) device_->Close();
        device_ = nullptr;
        binding_.reset();
        vendorReset_();
    }

    template <class F>
    auto onModule(F&& f) {
        return binding_->withNode([&](ecmsim::EcmNode&) { return f(sollam_); });
    }

    // The tree's EE_CKSUM and an image from 0x8000 whose checksum chain (at 0x800E) names
    // kBusChecksumAddress; the module's EE holds another calibration up to the same end.
    BlockBytes calibration() {
        BlockBytes image = blockPattern(kBusChecksumAddress + 2 - kBusEe, 5);
        const uint32_t chain[] = {0x8010, 0x8012, kBusChecksumAddress};
        for (std::size_t i = 0; i < 3; ++i) {
            image[0x0E + 2 * i] = uint8_t(chain[i]);
            image[0x0F + 2 * i] = uint8_t(chain[i] >> 8);
        }
        addImage(kBusEe, image);
        placeItem("EE_CKSUM", tagQzSymbolicType::SymInteger, 0, com::Variant(int32_t(2)));
        onModule([&](ecmsim::SollamModule& m) {
            m.loadEe(BlockBytes(image.size(), 0x11));
            m.setCalibrationRange(uint16_t(kBusEe), uint16_t(kBusChecksumAddress));
            return 0;
        });
        return image;
    }

    testsupport::ClockPump pump_{clock};
    testsupport::OutsideLibrary vendor_{ecmsim::kVendorLibrary};
    void (*vendorReset_)() = nullptr;
    ecmsim::EcmNode node_{sollamBusNode()};
    ecmsim::SollamModule sollam_{node_.model()};
    std::unique_ptr<ecmsim::Rp1210Binding> binding_;
    com::Ptr<IQzWnxDevice> device_;
    CConfigurationSetting job_{blockJob("Wend2")};
};

TEST_F(TransferSollamBus, ADownloadEndsFinishedWithTheImageInTheEe) {
    const BlockBytes image = calibration();
    CSollamCalibration download(&job_);
    auto source = imageServer(tagQzByteOrder::LSB);
    auto destination = serverOver(device_.as<IDispatch>().get(), tagQzByteOrder::LSB);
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
    auto source = serverOver(device_.as<IDispatch>().get(), tagQzByteOrder::LSB);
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

}  // namespace
}  // namespace transfer::test
