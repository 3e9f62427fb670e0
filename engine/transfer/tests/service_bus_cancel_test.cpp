// A cancel of the transfer service from another thread while its Wend 4.5 download writes the
// blocks into a simulated module on the J1939 bus: the download ends as canceled, and the
// module takes nothing after the cut (neither a further block, the memory-valid status, the
// restart, nor the closing operations).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "service_bus_fixtures.h"

namespace transfer::test {
namespace {

using TransferServiceBusCancel = TransferServiceBusTest;

TEST_F(TransferServiceBusCancel, ACancelOnceTheModuleHasTheFirstBlockEndsTheDownload) {
    openDownload();
    auto yorl = transferService(4);
    IQzYorl* const service = yorl.get();
    const auto& first = serviceCalibration_.blocks.front();
    const std::vector<uint8_t> firstWithCrc = withBlockCrc(first.bytes);
    // The frame that completes the first block is answered only once another thread has
    // cancelled: the tool is waiting for that answer meanwhile.
    std::size_t takenAtCut = 0;
    HRESULT cancelled = E_UNEXPECTED;
    binding(0).withNode([&](ecmsim::EcmNode& n) {
        n.setFrameHook([&](ecmsim::EcmNode& node) {
            if (takenAtCut != 0 ||
                node.model().memory(first.address, uint32_t(firstWithCrc.size())) != firstWithCrc)
                return;
            takenAtCut = node.log().traffic.size();
            std::thread canceller([&] { cancelled = service->Cancel(); });
            canceller.join();
        });
        return 0;
    });

    EXPECT_EQ(service->ExecuteDownload(source.get(), destination.get(), com::Bstr(undetectedJob())),
              E_ABORT);
    const auto chain = testsupport::takeThreadError().chain;
    const auto [taken, bootLoader] = binding(0).withNode([](ecmsim::EcmNode& n) {
        n.setFrameHook(nullptr);
        return std::make_pair(n.log().traffic.size(), n.runsBootLoader());
    });
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.front().description, "The calibration transfer was canceled.");
    ASSERT_NE(takenAtCut, 0u) << "the first block never arrived";
    EXPECT_EQ(cancelled, S_OK);
    EXPECT_EQ(taken, takenAtCut);
    EXPECT_TRUE(bootLoader);
    EXPECT_EQ(operations(), (std::vector<std::string>{"requestChangeLock", "setRunLocation"}));
    const auto& second = serviceCalibration_.blocks.back();
    EXPECT_EQ(moduleMemory(second.address, uint32_t(second.bytes.size() + 2)),
              std::vector<uint8_t>(second.bytes.size() + 2, 0xFF));
    const auto seen = postedMessages(recorder);
    ASSERT_FALSE(seen.empty());
    bool canceledMessage = false;
    for (const auto& message : seen) {
        EXPECT_NE(message.identifier, MSG_PROG_END_CALDL);
        canceledMessage |= message.identifier == MSG_PROG_CANCEL;
    }
    EXPECT_TRUE(canceledMessage);
}

}  // namespace
}  // namespace transfer::test
