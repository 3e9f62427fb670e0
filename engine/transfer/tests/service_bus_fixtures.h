// What the bus tests of the transfer service share: the service made by its ProgID with a message
// group, and a Wend 4.5 module whose calibration file of two blocks is downloaded into it
// through the real data servers over the tool's device with its secured session.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "block_loop_fixtures.h"
#include "bus_fixtures.h"
#include "kernel/assign_msg_group.h"
#include "transfer/yorl.h"

namespace transfer::test {

// "Halvard.QzYorl" posting its messages in `group`.
inline com::Ptr<IQzYorl> transferService(int32_t group) {
    auto yorl = com::create<IQzYorl>("Halvard.QzYorl");
    EXPECT_TRUE(yorl);
    if (yorl) {
        EXPECT_EQ(yorl.as<IQzAssignMsgGroup>()->put_Group(group), S_OK);
    }
    return yorl;
}

inline const ecmsim::Wend45Identity kServiceModule{"TWF", 23456789, 34567890, 0x00800000, 0x1000};

class TransferServiceBusTest : public TransferBusTest {
  protected:
    TransferServiceBusTest() {
        addModule(0x00, kServiceModule);
        serviceCalibration_.blocks = {{0x00800000, blockPattern(0x60, 5)},
                                      {0x00800200, blockPattern(0x30, 9)}};
        binding(0).withNode([](ecmsim::EcmNode& n) {
            n.model().setMemory(kServiceModule.calibrationAt, std::vector<uint8_t>(0x400, 0xFF));
            return 0;
        });
    }

    // The tool's device with its session, and the two servers of the download: the module's
    // calibration file and the module, each with the tree of the module's configuration file.
    void openDownload() {
        openTool(0x00, true);
        destinationTree_ = configurationTree(kServiceModule, serviceCalibration_.blocks.size());
        destination = wend45Server(device.as<IDispatch>().get(), destinationTree_.get());
        sourceTree_ = configurationTree(kServiceModule, serviceCalibration_.blocks.size());
        image_ = calibrationImage(kServiceModule, serviceCalibration_, sourceTree_.get());
        source = wend45Server(image_.as<IDispatch>().get(), sourceTree_.get());
    }
    // A job that does not look for the module again.
    static std::u16string undetectedJob() {
        return busJob(
            "<ScrydenConfiguration NeedDetect='0' Confirm='1'/><ReconnectTimeout>1"
            "</ReconnectTimeout><UpdateStatusTimeout>1</UpdateStatusTimeout>");
    }
    std::vector<std::string> operations() {
        return binding(0).withNode([](ecmsim::EcmNode& n) { return n.log().operations; });
    }
    std::vector<uint8_t> moduleMemory(uint32_t address, uint32_t length) {
        return binding(0).withNode(
            [&](ecmsim::EcmNode& n) { return n.model().memory(address, length); });
    }

    ecmsim::Wend45Calibration serviceCalibration_;
    com::Ptr<IQzAmbrel> source, destination;

  private:
    com::Ptr<IQzSymbolicTree> destinationTree_, sourceTree_;
    com::Ptr<IQzBinImage> image_;
};

}  // namespace transfer::test
