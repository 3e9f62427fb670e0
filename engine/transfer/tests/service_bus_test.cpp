// The transfer service made by its ProgID downloads a Wend 4.5 calibration file into a simulated
// module on the J1939 bus: the factory's checks of the module, the engine's operations around
// the blocks, the module's memory afterwards and the service's messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_loop_fixtures.h"
#include "bus_fixtures.h"
#include "calibration_builder.h"
#include "kernel/assign_msg_group.h"
#include "transfer/yorl.h"

namespace transfer::test {
namespace {

const ecmsim::Wend45Identity kServiceModule{"TWF", 23456789, 34567890, 0x00800000, 0x1000};

class TransferServiceBus : public TransferBusTest {
  protected:
    TransferServiceBus() {
        addModule(0x00, kServiceModule);
        serviceCalibration_.blocks = {{0x00800000, blockPattern(0x60, 5)},
                                      {0x00800200, blockPattern(0x30, 9)}};
        binding(0).withNode([](ecmsim::EcmNode& n) {
            n.model().setMemory(kServiceModule.calibrationAt, std::vector<uint8_t>(0x400, 0xFF));
            return 0;
        });
    }

    ecmsim::Wend45Calibration serviceCalibration_;
};

TEST_F(TransferServiceBus, AWend45DownloadThroughTheServiceByProgId) {
    constexpr int32_t kGroup = 9;
    openTool(0x00, true);
    auto destinationTree = configurationTree(kServiceModule, serviceCalibration_.blocks.size());
    auto destination = wend45Server(device.as<IDispatch>().get(), destinationTree.get());
    auto sourceTree = configurationTree(kServiceModule, serviceCalibration_.blocks.size());
    auto image = calibrationImage(kServiceModule, serviceCalibration_, sourceTree.get());
    auto source = wend45Server(image.as<IDispatch>().get(), sourceTree.get());

    auto yorl = com::create<IQzYorl>("Halvard.QzYorl");
    ASSERT_EQ(yorl.as<IQzAssignMsgGroup>()->put_Group(kGroup), S_OK);
    const std::u16string job = busJob(
        "<ScrydenConfiguration NeedDetect='0' Confirm='1'/><ReconnectTimeout>1"
        "</ReconnectTimeout><UpdateStatusTimeout>1</UpdateStatusTimeout>");
    ASSERT_EQ(yorl->ExecuteDownload(source.get(), destination.get(), com::Bstr(job)), S_OK)
        << errorText();

    // The module without an identifier of its own runs its application: mode 2.
    EXPECT_EQ(binding(0).withNode([](ecmsim::EcmNode& n) { return n.log().operations; }),
              (std::vector<std::string>{"requestChangeLock", "setRunLocation", "requestChangeLock",
                                        "setSuperUser", "saveChanges", "releaseChangeLock"}));
    for (const auto& block : serviceCalibration_.blocks) {
        const auto memory = binding(0).withNode([&](ecmsim::EcmNode& n) {
            return n.model().memory(block.address, uint32_t(block.bytes.size() + 2));
        });
        EXPECT_EQ(memory, withBlockCrc(block.bytes)) << std::hex << block.address;
    }
    const auto seen = postedMessages(recorder);
    std::vector<int32_t> first;
    for (std::size_t i = 0; i < seen.size() && i < 6; ++i) first.push_back(seen[i].identifier);
    EXPECT_EQ(first, (std::vector<int32_t>{MSG_PROG_START_CALDL, MSG_PROG_CHECK_CALCDS,
                                           MSG_PROG_CHECK_DEVCDS, MSG_PROG_QUERY_MODULE_ID,
                                           MSG_PROG_CHECK_CALMODE, MSG_PROG_CHECK_CONFSET}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().identifier, MSG_PROG_END_CALDL);
    for (const auto& message : seen) EXPECT_EQ(message.group, kGroup) << message.identifier;
}

}  // namespace
}  // namespace transfer::test
