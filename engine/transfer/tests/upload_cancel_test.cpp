// A cancel from another thread while an upload reads its first block: the chunk in flight
// completes, no further block is read and no file is written.
#include <gtest/gtest.h>

#include <thread>

#include "transfer/configuration_setting.h"
#include "transfer/header_record_generation.h"
#include "upload_fixtures.h"

namespace transfer::test {
namespace {

using TransferUploadCancel = TransferUploadTest;

TEST_F(TransferUploadCancel, ACancelFromAnotherThreadStopsTheUploadWithoutAFile) {
    moduleItem("BLOKDATA", tagQzSymbolicType::SymDataBlock, {1, 2, 3});
    module.fillPattern(0x8000, 2500);
    module.fillPattern(0xA000, 0x80);
    FixedBlockLayout layout(1600, {{0x8000, 2500}, {0xA000, 0x80}});
    CConfigurationSetting configuration(blockJob("Wend2.0"));
    CWend20_38HeaderRecordGenerationProcess generator(&configuration);
    auto server = moduleServer();
    CUpload upload;
    prepare(upload, "cancelled.cal");
    // The first block's second chunk is held until another thread has cancelled.
    module.setCallHook([&](const moduledouble::Call& call) {
        if (call.type != BRASTLE_READ || call.address != 0x8000 || call.offset != 1000) return;
        std::thread canceller([&] { upload.Cancel(); });
        canceller.join();
    });
    EXPECT_EQ(upload.Upload(&layout, server.get(), &generator, 0), S_OK);
    module.setCallHook(nullptr);
    std::vector<std::pair<uint32_t, int32_t>> reads;
    for (const auto& call : module.calls())
        if (call.type == BRASTLE_READ && call.address < kModuleItemArea)
            reads.emplace_back(call.address, call.offset);
    EXPECT_EQ(reads, (std::vector<std::pair<uint32_t, int32_t>>{{0x8000, 0}, {0x8000, 1000}}));
    EXPECT_FALSE(std::filesystem::exists(folder / "cancelled.cal"));
}

}  // namespace
}  // namespace transfer::test
