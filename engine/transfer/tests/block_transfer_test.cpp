// The block transfer loop from a calibration image into the module double, through the real
// data server and data access: blocks and their CRCs, chunks, progress, each family's status
// steps, securing, and the failures that stop a transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "block_loop_fixtures.h"
#include "transfer/yorl_messages.h"

namespace transfer::test {
namespace {

using moduledouble::Outcome;

// Scripts a module answer whose call returns `hr`, S_OK unless given, while the request status
// says it failed. With the default the transfer can notice the refusal only by looking at the
// request status, and the failure tests below rely on that.
Outcome refusedRequest(HRESULT hr = S_OK) {
    Outcome outcome;
    outcome.hr = hr;
    outcome.reqStatus = REQUEST_FAIL;
    return outcome;
}

// Takes the first parameter of that name and reads its value as a 32-bit integer without looking
// at the variant's type, so it suits integer parameters only. A missing name records a non-fatal
// failure and yields -1, and the calling test goes on to its other checks.
int32_t intParameter(const kernel::testsupport::SeenMessage& message, const std::string& name) {
    for (const auto& [key, value] : message.parameters)
        if (key == name) return value.get().lVal;
    ADD_FAILURE() << "no parameter " << name;
    return -1;
}

using TransferBlockLoop = TransferBlockLoopTest;

// Follows a two-block transfer from erase to restart. The blocks need several chunks each (0x1002
// bytes make 1600, 1600 and 898; 0x802 bytes make 1600 and 450), yet the expected steps show one
// "chunk" per block, so a run of chunks counts as one step here.
TEST_F(TransferBlockLoop, BlocksLandWithTheirCrcsAndTheModuleIsMadeValidAndRestarted) {
    const BlockBytes first = calibrationBlock(0x8000, 0x1000, 1);
    const BlockBytes second = calibrationBlock(0xA000, 0x800, 2);
    // The layout lists the lengths without the CRC. The two CRC bytes land directly behind the
    // data, at 0x9000 and 0xA800, so the space after a block must be free for them.
    FixedBlockLayout layout(1600, {{0x8000, 0x1000}, {0xA000, 0x800}});
    CDownload download;
    download.SetGroup(7);
    EXPECT_EQ(transfer(download, layout, blockJob("Wend2.0")), S_OK);

    // Each block followed by its CRC in the module's byte order (most significant first).
    EXPECT_EQ(module.memory(0x8000, 0x1002), withBlockCrc(first));
    EXPECT_EQ(module.memory(0xA000, 0x802), withBlockCrc(second));
    // The length announced ahead of each block includes its CRC: 0x1000 bytes of data are
    // announced as 00001002. The valid status is written once, after the last block, and the
    // restart follows it.
    EXPECT_EQ(steps(),
              (std::vector<std::string>{"erase", "write 24 00001002", "chunk", "write 24 00000802",
                                        "chunk", "write 11 2B16", "run"}));
    EXPECT_EQ(module.statusWord(), moduledouble::kStatusValidProgram);
    EXPECT_EQ(clock.sleeps(), (std::vector<uint32_t>{5000}));
    // The restart came after the wait.
    EXPECT_EQ(module.calls().back().atMs, 5000u);

    const auto posted = messages();
    std::vector<int32_t> identifiers;
    for (const auto& message : posted) identifiers.push_back(message.identifier);
    // One erase message, then for each block its announcement and one byte update. The second
    // block's update follows the fourth chunk overall, which shows that the chunk count for
    // updates starts again with each block.
    EXPECT_EQ(identifiers, (std::vector<int32_t>{75, 78, 79, 78, 79}));
    struct Row {
        // Index into the posted messages: 1 and 3 are the two block announcements in the sequence
        // checked above.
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
        // Address1 is the block's first address and Address2 the one just past its data: 0x8000 +
        // 0x1000 = 0x9000. The CRC is not part of the range shown.
        EXPECT_EQ(intParameter(message, "Address1"), row.start);
        EXPECT_EQ(intParameter(message, "Address2"), row.end);
        // An announcement counts the blocks finished before this one, so the first reports 0 of 2
        // and the second 1 of 2. The byte updates count in bytes instead.
        EXPECT_EQ(message.processed, row.block - 1);
        EXPECT_EQ(message.total, 2);
    }
    // Bytes so far of all blocks with their CRCs.
    EXPECT_EQ(posted[2].processed, 1600);
    // The whole first block with its CRC plus one chunk of the second, 4098 + 1600 = 5698, out of
    // 0x1800 data bytes and two CRCs, 6148.
    EXPECT_EQ(posted[4].processed, 0x1002 + 1600);
    EXPECT_EQ(posted[4].total, 0x1800 + 4);
    EXPECT_EQ(posted[0].progressType, MSGPROG_MINOR);
}

// The chunk size comes from the job when it names one, otherwise from the layout's message size,
// held to 1600. The job's own size is not held to that limit: 4096 gives 4096 + 906 for 5002
// bytes, where a message size of 4096 gives three chunks of 1600 and one of 202.
TEST_F(TransferBlockLoop, ChunksFollowTheBlockSizeOrTheMessageSize) {
    struct Row {
        int32_t jobBlockSize;
        uint32_t messageSize, dataLength;
        std::vector<int32_t> chunks;
    };
    // Each list adds up to dataLength + 2, and the CRC's two bytes share a chunk in every row.
    // With 3199 bytes of data, plain cutting would give 1600, 1600 and 1, splitting the CRC; the
    // second chunk is one byte shorter instead.
    const Row rows[] = {
        {0, 1600, 3200, {1600, 1600, 2}},
        {0, 1600, 3199, {1600, 1599, 2}},
        {0, 1600, 1599, {1599, 2}},  // never 1600 and 1
        {0, 4096, 5000, {1600, 1600, 1600, 202}},
        {4096, 1600, 5000, {4096, 906}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dataLength);
        // Every row puts its block at 0x8000, so each starts from an empty image and an empty call
        // list; the chunk lengths compared below are then those of this row alone.
        freshCalibration();
        module.clearCalls();
        calibrationBlock(0x8000, row.dataLength, 3);
        FixedBlockLayout layout(row.messageSize, {{0x8000, row.dataLength}});
        // Zero leaves the element out of the job altogether, so that the layout's message size
        // decides.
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
            // Updates depend on the chunk count alone and none is forced at the end: chunks 42 to
            // 45 post nothing, and the last update stands at 82 of 90 bytes.
            processed.push_back(message.processed);
            EXPECT_EQ(message.total, 90);
        }
    // After chunks 1, 21 and 41.
    EXPECT_EQ(processed, (std::vector<int32_t>{2, 42, 82}));
}

constexpr const char* kSecureModuleJob =
    "<Processes><Process ProcessName=\"SecureModule\" Enable=\"1\"/></Processes>";

// What each family writes before and after its blocks, one block of 0x10 bytes each.
struct FamilyRow {
    const char* wend;
    const char* protocol;  // given to SetProtocol, or null
    // Passed on together with the protocol only; a row whose protocol is null leaves it unused.
    int32_t type;
    tagQzByteOrder order;
    const char* jobRest;
    // The expected steps spell out values as the bytes sent, so the same length 0x12 reads
    // 00000012 for an MSB row and 12000000 for an LSB row.
    std::vector<std::string> steps;
};

// Runs one row per family over the link given. J1939 is the default, and the J1708 fixture below
// passes its own link to reuse the same check.
class TransferBlockFamilies : public TransferBlockLoopTest {
  protected:
    explicit TransferBlockFamilies(moduledouble::Link link = moduledouble::Link::J1939)
        : TransferBlockLoopTest(link) {}

    // Starts each row with a new calibration and call list but leaves the recorded messages alone.
    // The J1939 test counts messages over all its rows and depends on that.
    void expectFamily(const FamilyRow& row) {
        SCOPED_TRACE(std::string(row.wend) + " " + (row.protocol ? row.protocol : "J1939"));
        freshCalibration();
        module.clearCalls();
        calibrationBlock(0x8000, 0x10, 5);
        FixedBlockLayout layout(1600, {{0x8000, 0x10}});
        CDownload download;
        if (row.protocol) download.SetProtocol(com::Bstr(row.protocol).view(), row.type);
        EXPECT_EQ(transfer(download, layout, blockJob(row.wend, "TQM", row.jobRest), row.order),
                  S_OK);
        EXPECT_EQ(steps(), row.steps);
    }
};

TEST_F(TransferBlockFamilies, StatusStepsOnJ1939) {
    const FamilyRow rows[] = {
        // Pavrik modules erase nothing and take no status before the blocks.
        {"Pavrik",
         nullptr,
         4,
         tagQzByteOrder::MSB,
         "",
         {"write 24 00000012", "chunk", "write 11 2B16", "run"}},
        // Tervin modules are told the recalibration is under way; all in their byte order.
        {"Tervin",
         nullptr,
         2,
         tagQzByteOrder::LSB,
         "",
         {"erase", "write 11 0A1D", "write 24 12000000", "chunk", "write 11 162B", "run"}},
        {"Wend2.0",
         nullptr,
         5,
         tagQzByteOrder::MSB,
         kSecureModuleJob,
         {"erase", "write 24 00000012", "chunk", "write 11 2B16", "write 4096 0000", "run"}},
    };
    for (const FamilyRow& row : rows) expectFamily(row);
    // Every family announces the erase, Pavrik too; securing is announced around its write.
    std::vector<int32_t> identifiers = messageIdentifiers();
    // One announcement for each of the three rows, although the Pavrik row has no erase step.
    EXPECT_EQ(std::count(identifiers.begin(), identifiers.end(), MSG_PROG_ERASEDEFCAL), 3);
    // Only the last two messages are kept. They are the securing pair because the row with the
    // SecureModule job runs last and its restart posts nothing after them; a row added behind it
    // would change what is compared here.
    identifiers.erase(identifiers.begin(), identifiers.end() - 2);
    EXPECT_EQ(identifiers,
              (std::vector<int32_t>{MSG_PROG_START_SECUR_MODULE, MSG_PROG_END_SECUR_MODULE}));
}

class TransferBlockFamiliesJ1708 : public TransferBlockFamilies {
  protected:
    TransferBlockFamiliesJ1708() : TransferBlockFamilies(moduledouble::Link::J1708) {}
};

// On this link the Wend rows write a check value after the valid status and send one more command
// before the restart; the Pavrik row does neither. The check value is taken over the status bytes
// as sent, so byte order changes the value itself: 2B 16 gives B22C, sent as B2 2C, while 16 2B
// gives 5E90, sent low byte first as 90 5E.
TEST_F(TransferBlockFamiliesJ1708, StatusCheckValueAndScratchPad) {
    const FamilyRow rows[] = {
        // The check value is the CRC of the status bytes 2B 16, in the module's order.
        {"Wend2.0",
         "J1708",
         5,
         tagQzByteOrder::MSB,
         "",
         {"erase", "write 24 00000012", "chunk", "write 11 2B16", "write 21 B22C", "command 20",
          "run"}},
        {"Wend3.8",
         "J1708",
         7,
         tagQzByteOrder::LSB,
         "",
         {"erase", "write 24 12000000", "chunk", "write 11 162B", "write 21 905E", "command 20",
          "run"}},
        // Pavrik modules on the 16-bit protocol take a two-byte length by option.
        {"Pavrik",
         "J1708",
         4,
         tagQzByteOrder::MSB,
         "",
         {"write 24 0012", "chunk", "write 11 2B16", "run"}},
    };
    for (const FamilyRow& row : rows) expectFamily(row);
    // The call list was cleared at the start of each row, so these are the calls of the last one.
    // The Pavrik row must stay last for the checks below: its first call is the length write, with
    // no erase ahead of it.
    const auto calls = module.calls();
    EXPECT_EQ(calls.front().mfpType, MFP_WRITE_DATA_BY_OPT);
    EXPECT_EQ(calls.front().writeMethod, MFP_WRITE_DEVELOP_MEM);
    EXPECT_EQ(calls[1].writeMethod, MFP_WRITE_DEVELOP_MEM);  // the chunk
}

// The refusal comes only when securing is reached, so the module already holds the new blocks and
// the valid status when the error is raised.
TEST_F(TransferBlockFamilies, APavrikModuleCannotBeSecured) {
    calibrationBlock(0x8000, 0x10, 6);
    FixedBlockLayout layout(1600, {{0x8000, 0x10}});
    CDownload download;
    const com::ComError error =
        raisedBy([&] { transfer(download, layout, blockJob("Pavrik", "TQM", kSecureModuleJob)); });
    EXPECT_EQ(error.hr(), E_FAIL);
    // The chain's records are XML text.
    EXPECT_EQ(chainOf(error),
              (std::vector<std::string>{"This Module is Not secure &amp; cannot be secured.",
                                        "CDownload::TransferBlocks"}));
    // After the blocks and the memory-valid write; never restarted.
    EXPECT_EQ(steps(), (std::vector<std::string>{"write 24 00000012", "chunk", "write 11 2B16"}));
}

TEST_F(TransferBlockFamilies, AModuleThatRefusesToBeSecuredIsReported) {
    calibrationBlock(0x8000, 0x10, 6);
    FixedBlockLayout layout(1600, {{0x8000, 0x10}});
    // Refuses the first write to identifier 4096, the securing write; the writes before it go
    // through as usual.
    module.failRequest({BRASTLE_WRITE, 4096}, 1, refusedRequest());
    CDownload download;
    download.SetGroup(3);
    const com::ComError error =
        raisedBy([&] { transfer(download, layout, blockJob("Wend2.0", "TQM", kSecureModuleJob)); });
    EXPECT_EQ(error.hr(), E_FAIL);
    // The same text is expected in the error chain and in the posted diagnostic. The number at its
    // end is also the diagnostic's only parameter, errorinfo, as text.
    const std::string text = "Failed to secure the module with device control request status - 2";
    EXPECT_EQ(chainOf(error), (std::vector<std::string>{text, "CDownload::TransferBlocks"}));
    const auto posted = messages();
    ASSERT_FALSE(posted.empty());
    const auto& diagnostic = posted.back();
    EXPECT_EQ(diagnostic.identifier, MSG_DIAG_FAILED_SECURE_MODULE);
    EXPECT_EQ(diagnostic.text, text);
    EXPECT_EQ(diagnostic.group, 3);
    EXPECT_EQ(diagnostic.severity, MSGSEV_ERROR);
    EXPECT_EQ(diagnostic.requestType, MSGREQ_INFORMATION);
    EXPECT_EQ(diagnostic.signature, "SecureModule");
    // Fatal on a mismatch, because the next check indexes the first parameter.
    ASSERT_EQ(diagnostic.parameterNames(), (std::vector<std::string>{"errorinfo"}));
    EXPECT_EQ(com::Bstr::copyOf(diagnostic.parameters[0].second.get().bstrVal), u"2");
    // Never restarted.
    EXPECT_EQ(steps().back(), "write 4096 0000");
}

using TransferBlockFailures = TransferBlockLoopTest;

// The erase is refused through its request status, and the reason is then taken from the module's
// error status. The bytes 06 00 read as 6, which has a message of its own; 09 00 read as 9, which
// falls to the general text with the code added. Either way nothing follows the erase.
TEST_F(TransferBlockFailures, ARefusedEraseIsExplainedByTheModulesErrorStatus) {
    struct Row {
        BlockBytes status;  // at entry 12, offset 2, least significant byte first
        const char* raised;
    };
    const Row rows[] = {
        {{0x06, 0x00}, "Could not erase default calibration"},
        {{0x09, 0x00},
         "Failed while erasing default calibration.Unknown exception.Error code is 9"},
    };
    for (const Row& row : rows) {
        module.clearCalls();
        module.setMemory(entryAddress(12) + 2, row.status);
        module.failRequest({BRASTLE_COMMAND, MFP_ERASE_DEF_CAL}, 1, refusedRequest());
        calibrationBlock(0x8000, 0x10, 7);
        FixedBlockLayout layout(1600, {{0x8000, 0x10}});
        CDownload download;
        const com::ComError error =
            raisedBy([&] { transfer(download, layout, blockJob("Wend2.0")); });
        EXPECT_EQ(error.hr(), E_FAIL);
        EXPECT_EQ(chainOf(error),
                  (std::vector<std::string>{row.raised, "CDownload::TransferBlocks"}));
        EXPECT_EQ(steps(), (std::vector<std::string>{"erase"}));
        // The first row uses the calibration the fixture starts with; this prepares an empty one
        // for the next row, which places its block at the same address.
        freshCalibration();
    }
}

TEST_F(TransferBlockFailures, AChunkNotWrittenStopsTheTransfer) {
    calibrationBlock(0x8000, 0x10, 8);
    FixedBlockLayout layout(1600, {{0x8000, 0x10}});
    // The -1 stands for any identifier and the 2 for the second write that matches. The first
    // write is the block length under identifier 24, so the second is the chunk.
    module.failRequest({BRASTLE_WRITE, -1}, 2, refusedRequest());  // the first chunk
    CDownload download;
    const com::ComError error = raisedBy([&] { transfer(download, layout, blockJob("Wend2.0")); });
    EXPECT_EQ(error.hr(), E_FAIL);
    // The innermost record comes first: the text with the failing address, then each method the
    // error passed through on its way out.
    EXPECT_EQ(chainOf(error),
              (std::vector<std::string>{"Failed to write the calibration data at address 0x8000.",
                                        "CDownload::SendBuffer", "CDownload::SendBlock",
                                        "CDownload::TransferBlocks"}));
    // The module is not marked valid over the hole.
    EXPECT_EQ(steps(), (std::vector<std::string>{"erase", "write 24 00000012", "chunk"}));
}

// The size is checked before the erase, so a refused job leaves the module's present calibration
// untouched. Two, used by the progress test above, is the smallest size accepted. The first row
// shows that a job size of 1 is refused even though the layout's 1600 would do.
TEST_F(TransferBlockFailures, AChunkSizeBelowTwoIsRefusedBeforeAnythingIsSent) {
    calibrationBlock(0x8000, 0x10, 9);
    struct Row {
        uint32_t messageSize;
        const char* jobRest;
        const char* raised;
    };
    const Row rows[] = {
        {1600, "<BlockSizeForCalibrationTransfer>1</BlockSizeForCalibrationTransfer>",
         "Invalid chunk size 1 for the calibration transfer."},
        {1, "", "Invalid chunk size 1 for the calibration transfer."},
        {0, "", "Invalid chunk size 0 for the calibration transfer."},
    };
    for (const Row& row : rows) {
        FixedBlockLayout layout(row.messageSize, {{0x8000, 0x10}});
        CDownload download;
        const com::ComError error =
            raisedBy([&] { transfer(download, layout, blockJob("Wend2.0", "TQM", row.jobRest)); });
        EXPECT_EQ(error.hr(), E_FAIL);
        EXPECT_EQ(chainOf(error),
                  (std::vector<std::string>{row.raised, "CDownload::TransferBlocks"}));
    }
    // Checked once after the loop: nothing is cleared between the rows, so a call or message from
    // any of them would show here.
    EXPECT_TRUE(module.calls().empty());
    EXPECT_TRUE(messages().empty());
}

}  // namespace
}  // namespace transfer::test
