// The Sollam single-block upload: the block's place from the module's configuration items,
// its chunks and progress, the file, and what a negative size or a cancel does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_testsupport/log_capture.h"
#include "trace_records.h"
#include "transfer/sollam_upload.h"
#include "transfer/yorl_messages.h"
#include "upload_fixtures.h"

namespace transfer::test {
namespace {

// The tests place the three items with sollamItems(), run an upload with no layout and no header
// generator, and then judge it by the module double's recorded calls, the posted messages and the
// file in the folder. sollamItems() has to run before reads(xsum), because it is what sets xsum.
class TransferUploadSollam : public TransferUploadTest {
  protected:
    // The start items and ECM_XSUM, whose address + 4 and + 6 hold the start and checksum
    // words (least significant byte first).
    void sollamItems(uint32_t startWord, uint32_t checksumWord) {
        // The casts keep the low 16 bits of a word and split them low byte first: 0x4800 becomes
        // 0x00 at offset 6 and 0x48 at offset 7.
        moduleItem("ECM_XSUM", tagQzSymbolicType::SymDataBlock,
                   {0, 0, 0, 0, uint8_t(startWord), uint8_t(startWord >> 8), uint8_t(checksumWord),
                    uint8_t(checksumWord >> 8)});
        // Taken before the next two items are placed, so that it stays the address of ECM_XSUM.
        xsum = lastItem;
        // Least significant byte first, these bytes are 0x8000, and those of ECM_RAM below are
        // 0x9000. The two differ so that the address of a block read tells which item the start
        // came from.
        moduleItem("E2_START", tagQzSymbolicType::SymInteger, {0x00, 0x80, 0, 0});
        moduleItem("ECM_RAM", tagQzSymbolicType::SymInteger, {0x00, 0x90, 0, 0});
    }
    // Compares the base address alone. The chunks of a block share its start as address and differ
    // in offset, so one call returns them all in the order they were made.
    std::vector<moduledouble::Call> reads(uint32_t at) const {
        std::vector<moduledouble::Call> out;
        for (const auto& call : module.calls())
            if (call.type == BRASTLE_READ && call.address == at) out.push_back(call);
        return out;
    }

    uint32_t xsum = 0;
};

TEST_F(TransferUploadSollam, TheBlockBetweenTheStartAndChecksumWordsIsUploaded) {
    struct Row {
        int32_t runLocation;
        uint32_t start;
    };
    // Run location 3 takes the block's start from E2_START, 4 takes it from ECM_RAM.
    for (const Row row : {Row{3, 0x8000}, Row{4, 0x9000}}) {
        SCOPED_TRACE(row.runLocation);
        freshCalibration();
        module.clearCalls();
        // The calls are cleared between rows but the messages pile up, so this row's messages
        // begin at this index.
        const std::size_t before = messages().size();
        // The words give the size by their difference, 0x4800 - 0x4000 = 0x800 = 2048 bytes. Their
        // own values are not the place the block is read from.
        sollamItems(0x4000, 0x4800);
        module.fillPattern(row.start, 2048);
        auto server = moduleServer();
        CSollamUpload upload(row.runLocation);
        prepare(upload, "sollam.cal");
        ASSERT_EQ(upload.Upload(nullptr, server.get(), nullptr, 0), S_OK);

        const auto words = reads(xsum);
        ASSERT_EQ(words.size(), 2u);
        // Two separate reads at the item's address: the start word at offset 4 first, then the
        // checksum word at offset 6.
        EXPECT_EQ(std::make_pair(words[0].offset, words[1].offset), std::make_pair(4, 6));
        const auto chunks = reads(row.start);
        std::vector<std::pair<int32_t, int32_t>> placed;
        for (const auto& call : chunks) {
            placed.emplace_back(call.offset, call.length);
            EXPECT_EQ(call.timeout, 1000000);
            EXPECT_EQ(call.retries, 3);
        }
        // 2048 bytes split into two full chunks of 1000 and a last one of 48. The chunks must join
        // without gap or overlap, since the block is put together from them.
        EXPECT_EQ(placed,
                  (std::vector<std::pair<int32_t, int32_t>>{{0, 1000}, {1000, 1000}, {2000, 48}}));
        const auto posted = messages();
        ASSERT_EQ(posted.size(), before + 3);
        char text[100];
        // The second address is one past the last byte, 0x8800 for a block at 0x8000. The runs of
        // spaces are part of the expected text.
        std::snprintf(text, sizeof text,
                      "Transferring block one          of one from addresses: 0x%x to 0x%x  ",
                      row.start, row.start + 2048);
        // One 78 announces the block, then 79 reports bytes. Three chunks give just two reports,
        // after the first chunk and at the end; the state at 2000 bytes is not posted.
        const struct {
            int32_t identifier, processed, total;
        } expected[] = {{78, 1, 1}, {79, 1000, 2048}, {79, 2048, 2048}};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(posted[before + i].identifier, expected[i].identifier);
            EXPECT_EQ(posted[before + i].processed, expected[i].processed);
            EXPECT_EQ(posted[before + i].total, expected[i].total);
            EXPECT_EQ(posted[before + i].text, text);
        }

        const ReadBackFile file = readBack(folder / "sollam.cal");
        ASSERT_EQ(file.hr, S_OK);
        ASSERT_EQ(file.blocks.size(), 1u);
        EXPECT_EQ(file.blocks[0], std::make_pair(row.start, module.memory(row.start, 2048)));
        EXPECT_TRUE(file.headers.empty());
        // The next row writes the same name, so a file left here could pass for that row's result.
        std::filesystem::remove(folder / "sollam.cal");
    }
}

// A checksum word below the start word: more than the volume holds, or no block at all.
TEST_F(TransferUploadSollam, TheStepsAreLoggedAtMediumLevel) {
    freshCalibration();
    // 0x10 = 16 bytes, so the block fits in a single chunk.
    sollamItems(0x4000, 0x4010);
    auto server = moduleServer();
    CSollamUpload upload(3);
    prepare(upload, "sollam.cal");
    // Begins after the preparation, so the expected lines are those of the upload itself.
    kernel::testsupport::LogCapture log;
    ASSERT_EQ(upload.Upload(nullptr, server.get(), nullptr, 0), S_OK);
    std::vector<std::string> lines;
    const std::string text = log.text();
    for (std::size_t at = text.find("<text>"); at != std::string::npos;
         at = text.find("<text>", at + 1)) {
        // The level is looked for from the closing tag onward, which pairs a text with the level
        // that follows it in the same record.
        const std::size_t end = text.find("</text>", at);
        const std::size_t level = text.find("<level>", end);
        // 20 is the length of the compared literal, so this is a prefix test at the level tag.
        if (text.compare(level, 20, "<level>QzMediumLevel") != 0) continue;
        lines.push_back(text.substr(at + 6, end - at - 6));
    }
    // The whole list is compared, so the order of the steps and the spaces inside the texts count
    // as well.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "CSollamCalibration::GetUploadBlockSize() - Get address                "
                         "       of ECM_XSUM",
                         "CSollamCalibration::GetUploadBlockSize() - Get EEPROM                 "
                         "       start address",
                         "CSollamCalibration::GetUploadBlockSize() - Get EEPROM                 "
                         "      Checksum address",
                         "CSollamCalibration::GetUploadBlockStartAddress() - Get      the start "
                         "address of the block to upload",
                         "CSollamCalibration::NotifyBlockTransfer() - Notify client          "
                         "about the block getting transferred",
                     }));
    // The upload and its file write open their trace records.
    EXPECT_EQ(traceRecords(text, "SollamUpload"),
              (std::vector<std::string>{"CSollamUpload::Upload"}));
    EXPECT_EQ(traceRecords(text, "Upload"),
              (std::vector<std::string>{"CUpload::WriteCalibrationToDisk"}));
}

TEST_F(TransferUploadSollam, ANegativeSizeFailsBeforeAnyBlockIsRead) {
    struct Row {
        uint64_t freeBytes;
        const char* failure;
    };
    // The size is 0x4000 - 0x4800 = -2048. With 1 MiB free the space check refuses it, so it
    // counts there as a large amount; with 1 TiB free that check passes and the size check refuses
    // it. The rows therefore also fix the order of the two checks.
    const Row rows[] = {
        {1u << 20, "Not enough disk space available for calibration upload."},
        {uint64_t(1) << 40, "Invalid upload block size."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failure);
        freshCalibration();
        module.clearCalls();
        sollamItems(0x4800, 0x4000);
        auto server = moduleServer();
        CSollamUpload upload(3);
        prepare(upload, "negative.cal", row.freeBytes);
        const com::ComError error =
            raisedBy([&] { upload.Upload(nullptr, server.get(), nullptr, 0); });
        EXPECT_EQ(error.hr(), E_FAIL);
        EXPECT_EQ(chainOf(error).front(), row.failure);
        // 0x8000 is where run location 3 would have read the block.
        EXPECT_TRUE(reads(0x8000).empty());
        EXPECT_FALSE(std::filesystem::exists(folder / "negative.cal"));
    }
}

TEST_F(TransferUploadSollam, ACancelOrAFailingReadLeavesNoFile) {
    sollamItems(0x4000, 0x4800);
    module.fillPattern(0x8000, 2048);
    auto server = moduleServer();
    com::Ptr<IQzHarnix> harnix;
    ASSERT_EQ(server->get_Harnix(harnix.put()), S_OK);
    // A recognisable value, to be found again at the end of the test.
    ASSERT_EQ(harnix.as<IQzMessageSize>()->put_MessageSize(100), S_OK);
    {
        CSollamUpload upload(3);
        prepare(upload, "cancelled.cal");
        // Cancels from inside the first chunk's read. That read still completes, but the second
        // chunk is not requested, hence one read instead of three.
        module.setCallHook([&](const moduledouble::Call& call) {
            if (call.type == BRASTLE_READ && call.address == 0x8000) upload.Cancel();
        });
        // A cancel is not an error: the call returns S_OK and just writes no file.
        EXPECT_EQ(upload.Upload(nullptr, server.get(), nullptr, 0), S_OK);
        // The hook refers to the local upload, so it has to go before the scope ends.
        module.setCallHook(nullptr);
        EXPECT_EQ(reads(0x8000).size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(folder / "cancelled.cal"));
    }
    // The data access gets its message size back also when a read fails.
    module.clearCalls();
    module.failRequest({BRASTLE_READ, -1}, 4, moduledouble::Outcome{});
    CSollamUpload upload(3);
    prepare(upload, "failed.cal");
    // Block size 200 differs from the 100 put before, so finding 100 afterwards shows that the old
    // size was restored on the failure path.
    EXPECT_EQ(raisedBy([&] { upload.Upload(nullptr, server.get(), nullptr, 200); }).hr(), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(folder / "failed.cal"));
    int32_t size = 0;
    EXPECT_EQ(harnix.as<IQzMessageSize>()->get_MessageSize(&size), S_OK);
    EXPECT_EQ(size, 100);
}

}  // namespace
}  // namespace transfer::test
