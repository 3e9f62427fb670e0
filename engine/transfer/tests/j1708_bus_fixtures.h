// What the transfer tests on the J1708 bus share: ecmsim's J1708 node (the old protocol) as a
// client of the RP1210A vendor stand-in, the tool's device on the same vendor library, and the
// real device control and data-link library between them; a calibration built in memory and the
// module double of the upload fixtures, which the bus tests leave alone. The manual clock keeps
// moving at the pace of real time while messages travel; the engines' waits move it at once.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "com/activation.h"
#include "device/wnx_device.h"
#include "ecmsim/bus_testing.h"
#include "ecmsim/ecm_node.h"
#include "ecmsim/rp1210_binding.h"
#include "ecmsim/sollam.h"
#include "testsupport/clock_pump.h"
#include "testsupport/outside_library.h"
#include "testsupport/thread_error.h"
#include "upload_fixtures.h"

namespace transfer::test {

class TransferJ1708BusTest : public TransferUploadTest {
  protected:
    TransferJ1708BusTest() : TransferUploadTest(moduledouble::Link::J1708) {
        vendor_.bind(vendorReset_, "vendorReset");
        vendorReset_();
    }
    ~TransferJ1708BusTest() override { closeBus(); }

    // A J1708 node answering the old protocol with `oldMfp`; set its model up before openTool().
    ecmsim::EcmNode& addNode(ecmsim::OldMfpOptions oldMfp = {}) {
        ecmsim::NodeOptions options;
        options.link = moduledouble::Link::J1708;
        options.oldMfp = std::move(oldMfp);
        return nodes_.emplace_back(options);
    }
    // The node on the vendor's bus and the tool's device on the same library, opened with the
    // old protocol's `instructionProtocol`.
    void openTool(const char* instructionProtocol = "BRASTLE_MFPJ1708_16") {
        binding_ = std::make_unique<ecmsim::Rp1210Binding>(nodes_.back());
        device = com::create<IQzWnxDevice>("Halvard.WnxDevice");
        ASSERT_TRUE(device);
        ASSERT_EQ(device->Open(com::Bstr(ecmsim::testing::rp1210DeviceConfiguration(
                      ecmsim::kVendorLibrary, false, 0, instructionProtocol))),
                  S_OK)
            << testsupport::takeThreadError().description;
    }
    // Closes the device, takes the node off the bus and empties the bus for the next node.
    void closeBus() {
        if (device) device->Close();
        device = nullptr;
        binding_.reset();
        if (vendorReset_) vendorReset_();
    }

    // A Sollam calibration: an image from the EE's start up to and with the checksum word at
    // `checksumAddress`, whose EE_CKSUM chain (from 0x800E) names that word, and the tree's
    // EE_CKSUM item; the image.
    BlockBytes sollamImage(uint32_t checksumAddress) {
        BlockBytes image = blockPattern(checksumAddress + 2 - ecmsim::kSollamEeStart, 5);
        const uint32_t chain[] = {0x8010, 0x8012, checksumAddress};
        for (std::size_t i = 0; i < 3; ++i) {
            image[0x0E + 2 * i] = uint8_t(chain[i]);
            image[0x0F + 2 * i] = uint8_t(chain[i] >> 8);
        }
        addImage(ecmsim::kSollamEeStart, image);
        placeItem("EE_CKSUM", tagQzSymbolicType::SymInteger, 0, com::Variant(int32_t(2)));
        return image;
    }

    // `f` on the node, serialised with the bus's traffic.
    template <class F>
    auto onNode(F&& f) {
        return binding_->withNode(std::forward<F>(f));
    }

    testsupport::ClockPump pump_{clock};
    com::Ptr<IQzWnxDevice> device;

  private:
    testsupport::OutsideLibrary vendor_{ecmsim::kVendorLibrary};
    void (*vendorReset_)() = nullptr;
    std::deque<ecmsim::EcmNode> nodes_;
    std::unique_ptr<ecmsim::Rp1210Binding> binding_;
};

}  // namespace transfer::test
