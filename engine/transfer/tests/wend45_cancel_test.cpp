// A cancel from another thread while a Wend 4.5 download writes its blocks: the block loop
// stops, the block transfer object goes, and neither the closing operations nor the switch
// back to the application run.
#include <gtest/gtest.h>

#include <thread>

#include "wend45_fixtures.h"

namespace transfer::test {
namespace {

using TransferWend45Cancel = TransferWend45Test;

TEST_F(TransferWend45Cancel, ACancelFromAnotherThreadEndsTheDownloadAfterTheChunkInFlight) {
    twoBlocks();
    switchingModule();
    CConfigurationSetting job(wend45Job());
    InspectableWend45 calibration(&job);
    std::vector<std::string> log;
    addRecordingProcesses(calibration, {ProcessScript{"A"}}, log);
    attach(calibration, 2, 2);
    module.setCallHook([&](const moduledouble::Call& call) {
        if (call.type != BRASTLE_WRITE || call.mfpType != MFP_WRITE_DATA_BY_ADDR) return;
        module.setCallHook(nullptr);
        std::thread canceller([&] { calibration.Cancel(); });
        canceller.join();
    });
    EXPECT_EQ(calibration.ExecuteDownload(), S_OK);
    EXPECT_EQ(journey(),
              (std::vector<std::string>{"requestChangeLock", "setRunLocation", "blocks"}));
    EXPECT_EQ(log, (std::vector<std::string>{"pre A", "cancel A"}));
    EXPECT_FALSE(calibration.hasBlockTransfer());
}

}  // namespace
}  // namespace transfer::test
