// The communicator's memory requests on a bus: a simulated J1939 module as a client of the
// RP1210A vendor stand-in, the communicator's device on the same vendor library through the
// data-link library itself (no transport emulation: the vendor carries whole messages). The
// manual clock keeps moving at the pace of real time while messages travel.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "communicator.h"
#include "download/calibration_settings.h"
#include "ecmsim/ecm_node.h"
#include "ecmsim/rp1210_binding.h"
#include "testsupport/clock_pump.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "testsupport/outside_library.h"

namespace download::test {
namespace {

constexpr int32_t kBusName = 0x1234;
constexpr uint32_t kBusNameAt = 0x00400010;
constexpr uint32_t kBusLength = 40;

class DownloadCommunicatorBus : public ::testing::Test {
  protected:
    DownloadCommunicatorBus() {
        vendor_.bind(vendorReset_, "vendorReset");
        vendorReset_();
        node_.model().addName(kBusName, kBusNameAt);
        node_.model().setMemory(kBusNameAt, std::vector<uint8_t>(kBusLength, 0));
        node_.model().fillPattern(kBusNameAt, kBusLength);
        binding_ = std::make_unique<ecmsim::Rp1210Binding>(node_);
        settings_.SetRp1210LibraryName(u"RP1210VENDOR.DLL");
        settings_.SetRpWnxProtocol(kProtocolJ1939);
        settings_.SetAdapterType(2);
        settings_.SetEmulateTransport(0);
        settings_.SetPcPort(1);
        settings_.SetPassword("ABC");
        // The record as the settings check leaves it for J1939 (its own result, the serial
        // numbers', is not wanted here).
        settings_.Validate();
        communicator_ = std::make_unique<CCommunicator>(&settings_, nullptr);
        communicator_->SetDeviceAddress(node_.options().address);
    }
    ~DownloadCommunicatorBus() override {
        communicator_.reset();
        binding_.reset();
        vendorReset_();
    }

    std::vector<uint8_t> moduleMemory() {
        return binding_->withNode(
            [](ecmsim::EcmNode& n) { return n.model().memory(kBusNameAt, kBusLength); });
    }

    testsupport::BuildRootScope root_;
    testsupport::ManualClockScope clock_{5000};
    testsupport::ClockPump pump_{clock_};
    testsupport::OutsideLibrary vendor_{ecmsim::kVendorLibrary};
    void (*vendorReset_)() = nullptr;
    ecmsim::EcmNode node_;
    std::unique_ptr<ecmsim::Rp1210Binding> binding_;
    CCalibrationSettings settings_;
    std::unique_ptr<CCommunicator> communicator_;
};

TEST_F(DownloadCommunicatorBus, MemoryRequestsReadByNameAndWriteByAddress) {
    std::vector<uint8_t> read(kBusLength);
    ASSERT_EQ(communicator_->MemoryRequest(kReadByName, kBusName, read.data(), kBusLength),
              kBusLength)
        << "status " << communicator_->GetLastStatus();
    EXPECT_EQ(read, moduleMemory());

    std::vector<uint8_t> written(kBusLength);
    for (uint32_t i = 0; i < kBusLength; ++i) written[i] = uint8_t(0xA0 + i);
    ASSERT_EQ(communicator_->MemoryRequest(kWriteByAddress, kBusNameAt, written.data(), kBusLength),
              kBusLength)
        << "status " << communicator_->GetLastStatus();
    EXPECT_EQ(moduleMemory(), written);

    std::vector<uint8_t> back(kBusLength);
    ASSERT_EQ(communicator_->MemoryRequest(kReadByName, kBusName, back.data(), kBusLength),
              kBusLength);
    EXPECT_EQ(back, written);
}

}  // namespace
}  // namespace download::test
