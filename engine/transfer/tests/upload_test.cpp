// CUpload from the module double through the real data server and data access into a
// calibration file that a calibration image reads back: blocks, header records, chunks,
// progress, the data access's message size, the destination and the volume's space.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/files.h"
#include "transfer/configuration_setting.h"
#include "transfer/header_record_generation.h"
#include "transfer/yorl_messages.h"
#include "upload_fixtures.h"
#include "win/install_root.h"

namespace transfer::test {

// Tests call uploadBlocks() and look at the results through blockReads(), messageSize() and the
// file. The link is a constructor argument so that a derived fixture can run over another one; the
// default is J1939.
class TransferUpload : public TransferUploadTest {
  protected:
    explicit TransferUpload(moduledouble::Link link = moduledouble::Link::J1939)
        : TransferUploadTest(link) {}

    // A module with `blocks` ({start, length}) and a block-data-structure item of 3 bytes; an
    // upload of the Wend 2.0 family into `file`.
    HRESULT uploadBlocks(CUpload& upload, const std::vector<std::pair<uint32_t, uint32_t>>& blocks,
                         int32_t blockSize = 0) {
        // These three bytes come back as 010203 inside the header record that the tests read from
        // the file.
        moduleItem("BLOKDATA", tagQzSymbolicType::SymDataBlock, {1, 2, 3});
        for (const auto& [start, length] : blocks) module.fillPattern(start, length);
        FixedBlockLayout layout(1600, blocks);
        // The generator gets the configuration's address, so the configuration is declared first
        // and outlives it.
        CConfigurationSetting configuration(blockJob("Wend2.0"));
        CWend20_38HeaderRecordGenerationProcess generator(&configuration);
        // A server the test has already set is kept, along with the message size put on it.
        // Otherwise one is made here and reused by later calls in the same test.
        if (!server) server = moduleServer();
        return upload.Upload(&layout, server.get(), &generator, blockSize);
    }
    // Configuration items lie from kModuleItemArea upward, so the address limit leaves out the
    // reads made for the header records and keeps those of block data.
    std::vector<moduledouble::Call> blockReads() const {
        std::vector<moduledouble::Call> out;
        for (const auto& call : module.calls())
            if (call.type == BRASTLE_READ && call.address < kModuleItemArea) out.push_back(call);
        return out;
    }
    // Needs a server, so it may be called only after uploadBlocks() or after the test has set one
    // itself.
    int32_t messageSize() {
        com::Ptr<IQzHarnix> harnix;
        EXPECT_EQ(server->get_Harnix(harnix.put()), S_OK);
        int32_t size = 0;
        EXPECT_EQ(harnix.as<IQzMessageSize>()->get_MessageSize(&size), S_OK);
        return size;
    }

    // Empty until uploadBlocks() or the test fills it.
    com::Ptr<IQzAmbrel> server;
};

namespace {

TEST_F(TransferUpload, TheFileHoldsTheModulesBlocksAndHeaderRecords) {
    CUpload upload;
    upload.SetMsgGroup(9);
    prepare(upload, "two.cal");
    ASSERT_EQ(uploadBlocks(upload, {{0x8000, 0x100}, {0xA000, 0x80}}), S_OK);

    const ReadBackFile file = readBack(folder / "two.cal");
    ASSERT_EQ(file.hr, S_OK);
    ASSERT_EQ(file.blocks.size(), 2u);
    EXPECT_EQ(file.blocks[0], std::make_pair(0x8000u, module.memory(0x8000, 0x100)));
    EXPECT_EQ(file.blocks[1], std::make_pair(0xA000u, module.memory(0xA000, 0x80)));
    // The record reads as length 05, address 0000, type 29, data 0000010203 and checksum CC. The
    // bytes before the checksum add up to 0x34, and 0x100 - 0x34 = 0xCC.
    EXPECT_EQ(file.headers, (std::vector<std::string>{":050000290000010203CC"}));

    const auto posted = messages();
    std::vector<int32_t> identifiers;
    for (const auto& message : posted) identifiers.push_back(message.identifier);
    // One 78 for each block, followed by two 79s. Both blocks are shorter than a chunk, yet the
    // first chunk and the end of the block are reported separately.
    EXPECT_EQ(identifiers, (std::vector<int32_t>{78, 79, 79, 78, 79, 79}));
    EXPECT_EQ(posted[0].text, "Transferring block 1 of 2 from addresses: 0x8000 to 0x8100  ");
    // Here the 78 counts the blocks already finished: 0 with the first block and 1 with the
    // second, out of 2.
    EXPECT_EQ(posted[0].processed, 0);
    EXPECT_EQ(posted[0].total, 2);
    // The group given to SetMsgGroup() must reach the posted message.
    EXPECT_EQ(posted[0].group, 9);
    EXPECT_EQ(posted[0].parameterNames(),
              (std::vector<std::string>{"BlockNumber", "NumberOfBlocks", "Address1", "Address2"}));
    EXPECT_EQ(posted[3].processed, 1);
    // Bytes so far of all blocks.
    EXPECT_EQ(posted[5].processed, 0x180);
    EXPECT_EQ(posted[5].total, 0x180);
}

// The destination as a client names it (narrow text, Windows-1252) in a folder with an accented
// letter: the file is written there, not beside a misspelt folder.
TEST_F(TransferUpload, AFolderWithAnAccentedNameReceivesTheFile) {
    // The literal is split because b is a hexadecimal digit: written as one, the escape for 9C
    // would run on into the name.
    const auto accented = folder / "\xC3\x9C" "bungen";  // "Übungen" as the file system spells it
    std::filesystem::create_directories(accented);
    CUpload upload;
    // Reports 1 GiB free whatever path is asked for, so the result does not depend on the
    // machine's disk.
    upload.SetFreeSpaceQuery([](const std::filesystem::path&, uint64_t& bytes) {
        bytes = 1u << 30;
        return true;
    });
    upload.SetDestinationCalFile(win::fromNativePath(accented / "one.cal"));
    ASSERT_EQ(uploadBlocks(upload, {{0x8000, 0x40}}), S_OK);

    const ReadBackFile file = readBack(accented / "one.cal");
    ASSERT_EQ(file.hr, S_OK);
    ASSERT_EQ(file.blocks.size(), 1u);
    EXPECT_EQ(file.blocks[0], std::make_pair(0x8000u, module.memory(0x8000, 0x40)));
    // The single entry is the accented folder itself. A second folder with a garbled name, or a
    // file written beside it, would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(TransferUpload, BlocksAreReadInChunksOfAThousandBytes) {
    struct Row {
        uint32_t length;
        std::vector<std::pair<int32_t, int32_t>> reads;  // offset from the block, length
        std::vector<int32_t> byteProgress;               // ElementsProcessed of each 79
    };
    // In the progress lists, 2500 bytes report after chunk 1 and at the end. 21000 bytes are 21
    // chunks and report after chunk 1, at 21000 when chunk 21 is in, and once more at the end, so
    // the final value appears twice. An empty list of reads means that just their number is
    // checked.
    const Row rows[] = {
        {2500, {{0, 1000}, {1000, 1000}, {2000, 500}}, {1000, 2500}},
        {21000, {}, {1000, 21000, 21000}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        freshCalibration();
        module.clearCalls();
        // Messages are not cleared between rows, so the loop below starts from this index.
        const std::size_t before = messages().size();
        CUpload upload;
        prepare(upload, "chunks.cal");
        ASSERT_EQ(uploadBlocks(upload, {{0x8000, row.length}}), S_OK);
        const auto reads = blockReads();
        if (!row.reads.empty()) {
            ASSERT_EQ(reads.size(), row.reads.size());
            for (std::size_t i = 0; i < reads.size(); ++i) {
                // The address stays at the block's start and the offset moves on, 0, 1000, 2000
                // for the first row.
                EXPECT_EQ(reads[i].address, 0x8000u);
                EXPECT_EQ(std::make_pair(reads[i].offset, reads[i].length), row.reads[i]);
                EXPECT_EQ(reads[i].timeout, 1000000);
                EXPECT_EQ(reads[i].retries, 5);
            }
        } else {
            // 21000 / 1000 = 21 full chunks, with no empty one after them.
            EXPECT_EQ(reads.size(), 21u);
        }
        std::vector<int32_t> progress;
        int32_t blockMessages = 0;
        const auto posted = messages();
        for (std::size_t i = before; i < posted.size(); ++i) {
            const auto& message = posted[i];
            if (message.identifier == MSG_PROG_TRANSFERDATA) ++blockMessages;
            if (message.identifier == MSG_PROG_TRANSFERDATAUPD)
                progress.push_back(message.processed);
        }
        EXPECT_EQ(blockMessages, 1);
        EXPECT_EQ(progress, row.byteProgress);
    }
}

TEST_F(TransferUpload, NullArgumentsAreRefused) {
    CUpload upload;
    prepare(upload, "null.cal");
    FixedBlockLayout layout(1600, {{0x8000, 4}});
    // The layout is valid, while the server and the generator are null. The refusal arrives as a
    // raised error carrying E_POINTER, not as a return value.
    const com::ComError error = raisedBy([&] { upload.Upload(&layout, nullptr, nullptr, 0); });
    EXPECT_EQ(error.hr(), E_POINTER);
    EXPECT_EQ(chainOf(error).front(), "Invalid Pointer");
}

TEST_F(TransferUpload, TheDestinationMustBeWritable) {
    const auto existing = folder / "existing.cal";
    testsupport::writeFile(existing, "old");
    // Read permission alone makes the file exist without being writable, which is the case the
    // second row expects to be refused.
    std::filesystem::permissions(existing, std::filesystem::perms::owner_read);
    // The drive folder has to exist before the last row runs, since a destination in a missing
    // folder is refused.
    std::filesystem::create_directories(win::toNativePath("C:\\"));
    struct Row {
        std::string path;
        const char* failure;  // null: accepted
    };
    // The rows separate three refusals: a file without write access, a folder that does not exist,
    // and a name from which no full path can be made. The 260-character name and the empty one
    // both end in the third.
    const Row rows[] = {
        {(folder / "new.cal").string(), nullptr},
        {existing.string(), "Destination calibration file is not having write access."},
        {(folder / "missing" / "x.cal").string(),
         "Destination calibration file path does not exists."},
        {(folder / std::string(260, 'n')).string(),
         "Failed to get full path name for destination calibration file."},
        {"", "Failed to get full path name for destination calibration file."},
        // A Windows-style path lands under the install root's drive folder.
        {"C:\\new.cal", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        CUpload upload;
        // Accepted means that the setter returns without raising. The file itself need not exist
        // yet, as new.cal shows.
        if (!row.failure) {
            upload.SetDestinationCalFile(row.path);
            continue;
        }
        const com::ComError error = raisedBy([&] { upload.SetDestinationCalFile(row.path); });
        EXPECT_EQ(error.hr(), E_FAIL);
        EXPECT_EQ(chainOf(error).front(), row.failure);
    }
    // Undone at the end so that the file does not stay read-only after the test.
    std::filesystem::permissions(existing, std::filesystem::perms::owner_all);
}

TEST_F(TransferUpload, TheVolumeMustHoldTheTotalDataLength) {
    // The blocks add up to 0x100 + 0x80 = 0x180 = 384 bytes. Exactly that much free space is
    // enough, and 383 bytes is one too few.
    for (const uint64_t freeBytes : {uint64_t(0x180), uint64_t(0x17F)}) {
        SCOPED_TRACE(freeBytes);
        freshCalibration();
        module.clearCalls();
        const std::size_t before = messages().size();
        CUpload upload;
        prepare(upload, "space.cal", freeBytes);
        if (freeBytes == 0x180) {
            EXPECT_EQ(uploadBlocks(upload, {{0x8000, 0x100}, {0xA000, 0x80}}), S_OK);
            EXPECT_TRUE(std::filesystem::exists(folder / "space.cal"));
            // The second pass uses the same name and expects no file, so this one has to go first.
            std::filesystem::remove(folder / "space.cal");
            continue;
        }
        const com::ComError error = raisedBy([&] {
            uploadBlocks(upload, {{0x8000, 0x100}, {0xA000, 0x80}});
        });
        EXPECT_EQ(error.hr(), E_FAIL);
        const auto chain = chainOf(error);
        EXPECT_EQ(chain.front(), "Not enough disk space available for calibration upload.");
        const auto posted = messages();
        // The diagnostic is the sole message: the space is checked before a block is announced.
        ASSERT_EQ(posted.size(), before + 1);
        EXPECT_EQ(posted.back().identifier, MSG_DIAG_INSUFFICIENT_DISK_SPACE);
        EXPECT_EQ(posted.back().severity, MSGSEV_ERROR);
        EXPECT_EQ(posted.back().signature, "Upload()");
        EXPECT_FALSE(std::filesystem::exists(folder / "space.cal"));
        // Nothing of the blocks has been requested from the module either.
        EXPECT_TRUE(blockReads().empty());
    }
    // A volume that cannot be queried.
    CUpload upload;
    // The space check asks about the destination's volume, so a destination is set first.
    upload.SetDestinationCalFile((folder / "q.cal").string());
    upload.SetFreeSpaceQuery([](const std::filesystem::path&, uint64_t&) { return false; });
    // Called directly with one byte, so that the failure comes from the query and not from a
    // shortage.
    const com::ComError error = raisedBy([&] { upload.CheckEnoughSpaceAvailable(1); });
    EXPECT_EQ(chainOf(error).front(), "CUpload::GetFreeDiskSpace()-Failed to get free disk space.");
}

TEST_F(TransferUpload, AFailedWriteOrACancelLeavesTheExistingFileAsItWas) {
    const auto target = folder / "kept.cal";
    testsupport::writeFile(target, "old calibration");

    // An image without blocks cannot be written.
    {
        CUpload upload;
        prepare(upload, "kept.cal");
        // With no blocks there is nothing to read, so the upload gets as far as the file write and
        // fails there.
        const com::ComError error = raisedBy([&] { uploadBlocks(upload, {}); });
        EXPECT_EQ(error.hr(), E_FAIL);
        const auto posted = messages();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].identifier, MSG_DIAG_WRITE_ERROR);
        EXPECT_EQ(posted[0].text, "Have problem to write the calibration as a file to disk.");
        EXPECT_EQ(posted[0].signature, "ExecuteUpload()");
    }
    // A failed write must not truncate or remove what stood at the destination.
    EXPECT_EQ(testsupport::readFile(target), "old calibration");

    // A cancel after the first block's last chunk.
    freshCalibration();
    module.clearCalls();
    CUpload upload;
    prepare(upload, "kept.cal");
    // 1500 bytes are read as 1000 at offset 0 and 500 at offset 1000. Cancelling at offset 1000
    // therefore hits the last chunk of the first block.
    module.setCallHook([&](const moduledouble::Call& call) {
        if (call.type == BRASTLE_READ && call.address == 0x8000 && call.offset == 1000)
            upload.Cancel();
    });
    EXPECT_EQ(uploadBlocks(upload, {{0x8000, 1500}, {0xA000, 0x80}}), S_OK);
    module.setCallHook(nullptr);
    // Both chunks of the first block were read, and none of the block at 0xA000.
    EXPECT_EQ(blockReads().size(), 2u);
    EXPECT_EQ(testsupport::readFile(target), "old calibration");
    // kept.cal is the only entry, so no partial or temporary file stays beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(TransferUpload, ABlockSizeHoldsOnlyWhileTheBlocksAreRead) {
    struct Row {
        int32_t blockSize;
        bool failingRead;
        int32_t sizeWhileReading;
    };
    // Block size 0 leaves the data access at its own 100, while 300 replaces that during the
    // reads. The third row repeats 300 with a read that fails, to cover the way out through an
    // error.
    const Row rows[] = {{0, false, 100}, {300, false, 300}, {300, true, 300}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.blockSize);
        freshCalibration();
        module.clearCalls();
        // Made here and not in uploadBlocks(), because the message size has to be put on the same
        // server before the upload starts.
        server = moduleServer();
        com::Ptr<IQzHarnix> harnix;
        ASSERT_EQ(server->get_Harnix(harnix.put()), S_OK);
        auto size = harnix.as<IQzMessageSize>();
        ASSERT_EQ(size->put_MessageSize(100), S_OK);
        std::vector<int32_t> seen;
        // Samples the size at the moment of a block read; reads of configuration items at other
        // addresses are passed over.
        module.setCallHook([&](const moduledouble::Call& call) {
            if (call.type != BRASTLE_READ || call.address != 0x8000) return;
            int32_t now = 0;
            size->get_MessageSize(&now);
            seen.push_back(now);
        });
        if (row.failingRead) module.failRequest({BRASTLE_READ, -1}, 3, moduledouble::Outcome{});
        CUpload upload;
        prepare(upload, "size.cal");
        if (row.failingRead) {
            EXPECT_EQ(raisedBy([&] {
                          uploadBlocks(upload, {{0x8000, 2500}}, row.blockSize);
                      }).hr(),
                      E_FAIL);
        } else {
            EXPECT_EQ(uploadBlocks(upload, {{0x8000, 2500}}, row.blockSize), S_OK);
        }
        // The hook writes to locals of this row, so it must not outlive them.
        module.setCallHook(nullptr);
        // Without a sample the loop below would pass with nothing checked. In the failing row this
        // also shows that block reading had begun.
        ASSERT_FALSE(seen.empty());
        for (int32_t during : seen) EXPECT_EQ(during, row.sizeWhileReading);
        // The size is back at 100 in all three rows, after success and after failure.
        EXPECT_EQ(messageSize(), 100);
    }
}

}  // namespace
}  // namespace transfer::test
