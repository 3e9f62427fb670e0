// A cancel from another thread while the second block goes out: the chunk in flight completes,
// nothing further is written, and the module is neither marked valid, secured nor restarted.
#include <gtest/gtest.h>

#include <thread>

#include "block_loop_fixtures.h"

namespace transfer::test {
namespace {

using TransferBlockCancel = TransferBlockLoopTest;

TEST_F(TransferBlockCancel, ACancelDuringTheSecondBlockStopsAfterTheChunkInFlight) {
    calibrationBlock(0x8000, 0x20, 1);
    calibrationBlock(0xA000, 0x20, 2);
    calibrationBlock(0xC000, 0x20, 3);
    FixedBlockLayout layout(1600, {{0x8000, 0x20}, {0xA000, 0x20}, {0xC000, 0x20}});
    CDownload download;
    // The second block's first chunk is held until another thread has cancelled.
    module.setCallHook([&](const moduledouble::Call& call) {
        if (call.type != BRASTLE_WRITE || call.mfpType != MFP_WRITE_DATA_BY_ADDR ||
            call.address != 0xA000)
            return;
        std::thread canceller([&] { download.Cancel(); });
        canceller.join();
    });
    EXPECT_EQ(transfer(download, layout,
                       blockJob("Wend2.0", "TQM",
                                "<BlockSizeForCalibrationTransfer>16</"
                                "BlockSizeForCalibrationTransfer><Processes><Process "
                                "ProcessName=\"SecureModule\" Enable=\"1\"/></Processes>")),
              S_OK);
    module.setCallHook(nullptr);
    EXPECT_EQ(steps(), (std::vector<std::string>{"erase", "write 24 00000022", "chunk",
                                                 "write 24 00000022", "chunk"}));
    // Three chunks of the first block, one of the second.
    EXPECT_EQ(chunkLengths(), (std::vector<int32_t>{16, 16, 2, 16}));
    EXPECT_TRUE(clock.sleeps().empty());
}

}  // namespace
}  // namespace transfer::test
