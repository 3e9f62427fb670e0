// The block transfer loop from a calibration image into the module double, through the real
// data server and data access: blocks and their CRCs, chunks, progress, each family's status
// steps, securing, and the failures that stop a transfer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_loop_fixtures.h"
#include "transfer/yorl_messages.h"

namespace transfer::test {
namespace {

using moduledouble::Outcome;

[[maybe_unused]] Outcome refusedRequest(HRESULT hr = S_OK) {
    Outcome outcome;
    outcome.hr = hr;
    outcome.reqStatus = REQUEST_FAIL;
    return outcome;
}

int32_t intParameter(const kernel::testsupport::SeenMessage& message, const std::string& name) {
    for (const auto& [key, value] : message.parameters)
        if (key == name) return value.get().lVal;
    ADD_FAILURE() << "no parameter " << name;
    return -1;
}

using TransferBlockLoop = TransferBlockLoopTest;

TEST_F(TransferBlockLoop, BlocksLandWithTheirCrcsAndTheModuleIsMadeValidAndRestarted) {
    const BlockBytes first = calibrationBlock(0x8000, 0x1000, 1);
    const BlockBytes second = calibrationBlock(0xA000, 0x800, 2);
    FixedBlockLayout layout(1600, {{0x8000, 0x1000}, {0xA000, 0x800}});
    CDownload download;
    download.SetGroup(7);
    EXPECT_EQ(transfer(download, layout, blockJob("Wend2.0")), S_OK);

    // Each block followed by its CRC in the module's byte order (most significant first).
    EXPECT_EQ(module.memory(0x8000, 0x1002), withBlockCrc(first));
    EXPECT_EQ(module.memory(0xA000, 0x802), withBlockCrc(second));
    EXPECT_EQ(steps(),
              (std::vector<std::string>{"erase", "write 24 00001002", "chunk", "write 24 00000802",
                                        "chunk", "write 11 2B16", "run"}));
    EXPECT_EQ(module.statusWord(), moduledouble::kStatusValidProgram);
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{5000}));
    // The restart came after the wait.
    EXPECT_EQ(module.calls().back().atMs, 5000u);

    const auto posted = messages();
    std::vector<int32_t> identifiers;
    for (const auto& message : posted) identifiers.push_back(message.identifier);
    EXPECT_EQ(identifiers, (std::vector<int32_t>{75, 78, 79, 78, 79}));
    struct Row {
        std::size_t at;
        int32_t block, start, end;
        const char* text;
    };
    const Row rows[] = {
        {1, 1, 0x8000, 0x9000, "Transferring block 1 of 2 from addresses: 0x8000 to 0x9000  "},
        {3, 2, 0xA000, 0xA800, "Transferring block 2 of 2 from addresses: 0xa000 to 0xa800  "},
    };
    for (const Row& row : rows) {
        const auto& message = posted[row.at];
        EXPECT_EQ(message.text, row.text);
        EXPECT_EQ(message.group, 7);
        EXPECT_EQ(message.progressType, MSGPROG_INCREMENTAL);
        EXPECT_EQ(
            message.parameterNames(),
            (std::vector<std::string>{"BlockNumber", "NumberOfBlocks", "Address1", "Address2"}));
        EXPECT_EQ(intParameter(message, "BlockNumber"), row.block);
        EXPECT_EQ(intParameter(message, "NumberOfBlocks"), 2);
        EXPECT_EQ(intParameter(message, "Address1"), row.start);
        EXPECT_EQ(intParameter(message, "Address2"), row.end);
        EXPECT_EQ(message.processed, row.block - 1);
        EXPECT_EQ(message.total, 2);
    }
    // Bytes so far of all blocks with their CRCs.
    EXPECT_EQ(posted[2].processed, 1600);
    EXPECT_EQ(posted[4].processed, 0x1002 + 1600);
    EXPECT_EQ(posted[4].total, 0x1800 + 4);
    EXPECT_EQ(posted[0].progressType, MSGPROG_MINOR);
}

TEST_F(TransferBlockLoop, ChunksFollowTheBlockSizeOrTheMessageSize) {
    struct Row {
        int32_t jobBlockSize;
        uint32_t messageSize, dataLength;
        std::vector<int32_t> chunks;
    };
    const Row rows[] = {
        {0, 1600, 3200, {1600, 1600, 2}},
        {0, 1600, 3199, {1600, 1599, 2}},
        {0, 1600, 1599, {1599, 2}},  // never 1600 and 1
        {0, 4096, 5000, {1600, 1600, 1600, 202}},
        {4096, 1600, 5000, {4096, 906}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dataLength);
        freshCalibration();
        module.clearCalls();
        calibrationBlock(0x8000, row.dataLength, 3);
        FixedBlockLayout layout(row.messageSize, {{0x8000, row.dataLength}});
        const std::string size = row.jobBlockSize ? "<BlockSizeForCalibrationTransfer>" +
                                                        std::to_string(row.jobBlockSize) +
                                                        "</BlockSizeForCalibrationTransfer>"
                                                  : "";
        CDownload download;
        EXPECT_EQ(transfer(download, layout, blockJob("Wend2.0", "TQM", size)), S_OK);
        EXPECT_EQ(chunkLengths(), row.chunks);
    }
}

TEST_F(TransferBlockLoop, ByteProgressFollowsEveryTwentiethChunk) {
    // 88 bytes and the CRC in chunks of 2: 45 chunks.
    calibrationBlock(0x8000, 88, 4);
    FixedBlockLayout layout(1600, {{0x8000, 88}});
    CDownload download;
    EXPECT_EQ(
        transfer(download, layout,
                 blockJob("Wend2.0", "TQM",
                          "<BlockSizeForCalibrationTransfer>2</BlockSizeForCalibrationTransfer>")),
        S_OK);
    EXPECT_EQ(chunkLengths().size(), 45u);
    std::vector<int32_t> processed;
    for (const auto& message : messages())
        if (message.identifier == MSG_PROG_TRANSFERDATAUPD) {
            processed.push_back(message.processed);
            EXPECT_EQ(message.total, 90);
        }
    // After chunks 1, 21 and 41.
    EXPECT_EQ(processed, (std::vector<int32_t>{2, 42, 82}));
}

}  // namespace
}  // namespace transfer::test
