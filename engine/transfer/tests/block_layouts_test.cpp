// The block layouts read from a calibration image through the real data server: the packed
// records of each family, data lengths fitted to the image, the Wend 4.5 structure, and the
// records and servers they refuse.
#include "transfer/block_layouts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "block_transfer_fixtures.h"
#include "module_double/module_double.h"
#include "transfer/configuration_setting.h"
#include "transfer/vocabulary.h"
#include "win/ini_file.h"

namespace transfer::test {
namespace {

// The length is the room the block takes in the module, and dataLength is how much of it is
// transferred; in the rows below it is at most the length.
struct BlockRow {
    uint32_t start, length, dataLength;
};

// Compares a whole layout with the expected rows, adding up the data lengths to check the total as
// well. For kTwoBlocks the total is 0x1000 + 0x800 = 0x1800.
void expectBlocks(const CBlockDataStructure& layout, uint32_t messageSize,
                  const std::vector<BlockRow>& blocks) {
    EXPECT_EQ(layout.GetMessageSize(), messageSize);
    // A wrong count must end the helper here, since the loop would otherwise ask the layout for
    // blocks it does not have. It leaves only this helper; the calling test carries on.
    ASSERT_EQ(layout.GetNumberOfBlocks(), blocks.size());
    uint32_t total = 0;
    for (uint16_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(layout.GetBlockStartAddress(i), blocks[i].start);
        EXPECT_EQ(layout.GetBlockLength(i), blocks[i].length);
        EXPECT_EQ(layout.GetBlockDataLength(i), blocks[i].dataLength);
        total += blocks[i].dataLength;
    }
    EXPECT_EQ(layout.GetTotalDataLength(), total);
}

// The two blocks of the records below, each filled in the image.
const BlockBytes kPavrikRecord = {0x00, 0x00, 0x06, 0x40, 0x00, 0x02, 0x02, 0x80,
                                  0x00, 0xA0, 0x00, 0x02, 0x10, 0x00, 0x08, 0x00};
// Describes the same blocks and message size as the record above, in the form used for Wend2.0 and
// for a Pavrik product listed as having wide fields.
const BlockBytes kWidePavrikRecord = {0x00, 0x00, 0x06, 0x40, 0x00, 0x02, 0x00, 0x02, 0x80,
                                      0x00, 0xA0, 0x00, 0x00, 0x02, 0x10, 0x00, 0x08, 0x00};
// Gives the same two blocks but a message size of 0x4006 instead of 1600, and is read with the
// server in LSB order.
const BlockBytes kTervinRecord = {0x00, 0x00, 0x06, 0x40, 0x02, 0x00, 0x02, 0x00, 0x00,
                                  0x80, 0x00, 0xA0, 0x02, 0x00, 0x00, 0x10, 0x00, 0x08};
// Data lengths equal block lengths here because fillTwoBlocks covers both blocks completely; a
// shorter image would give smaller data lengths on a download.
const std::vector<BlockRow> kTwoBlocks = {{0x8000, 0x1000, 0x1000}, {0xA000, 0x800, 0x800}};

class TransferBlockLayouts : public TransferBlockTest {
  protected:
    // Must follow freshCalibration wherever that is called, as the loop below does, so that the
    // data lands in the calibration the server is then opened on.
    void fillTwoBlocks() {
        addImage(0x8000, blockPattern(0x1000, 1));
        addImage(0xA000, blockPattern(0x800, 2));
    }
    // A family other than Pavrik or Tervin gets the Wend 2.0 to 3.8 layout, so a misspelt name in
    // a row would not be reported here.
    static std::unique_ptr<CBlockDataStructure> packedLayout(const std::string& family,
                                                             CConfigurationSetting* job) {
        if (family == "Pavrik") return std::make_unique<CPavrikBlockDataStructure>(job);
        if (family == "Tervin") return std::make_unique<CTervinBlockDataStructure>(job);
        return std::make_unique<CWend20_38BlockDataStructure>(job);
    }
};

TEST_F(TransferBlockLayouts, PackedRecordsOfEachFamily) {
    win::IniFile settings(vocabulary::settingsFile);
    // Has to be set before the TDR row is read: it is what makes that product use the wide record,
    // while TQM in the same family keeps the narrow one.
    ASSERT_EQ(
        settings.setString(vocabulary::productsSection, vocabulary::wideBlockDataFieldsKey, "TDR"),
        0u);
    struct Row {
        const char* family;
        const char* wend;
        const char* product;
        const char* item;
        BlockBytes record;
        uint32_t messageSize;
        std::vector<BlockRow> blocks;
    };
    const BlockBytes wend38Record = {0x00, 0x00, 0x06, 0x40, 0x00, 0x02, 0x00, 0x02,
                                     0x80, 0x00, 0xA0, 0x00, 0x00, 0x02, 0x10, 0x00,
                                     0x08, 0x00, 0x00, 0x02, 0x0C, 0x00, 0x04, 0x00};
    // In the last row the image still fills both blocks, so 0xC00 and 0x400 cannot come from
    // fitting to the image; they show that the record's own lengths win.
    const Row rows[] = {
        {"Pavrik", "Pavrik", "TQM", "BLOKDATA", kPavrikRecord, 1600, kTwoBlocks},
        {"Pavrik", "Pavrik", "TDR", "BLOKDATA", kWidePavrikRecord, 1600, kTwoBlocks},
        {"Tervin", "Tervin", "TQM", "BLOKDATA", kTervinRecord, 0x4006, kTwoBlocks},
        {"Wend", "Wend2.0", "TQM", "BLOKDATA", kWidePavrikRecord, 1600, kTwoBlocks},
        // Wend 3.8 records carry the data lengths themselves.
        {"Wend",
         "Wend3.8",
         "TQM",
         "Block_Data_Structure",
         wend38Record,
         1600,
         {{0x8000, 0x1000, 0xC00}, {0xA000, 0x800, 0x400}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.wend) + " " + row.product);
        // Each row starts from an empty calibration, or the record of an earlier row, often under
        // the same item name, could be read instead of its own.
        freshCalibration();
        fillTwoBlocks();
        blockRecord(row.item, row.record);
        CConfigurationSetting job(blockJob(row.wend, row.product));
        auto layout = packedLayout(row.family, &job);
        auto server = imageServer();
        ASSERT_EQ(layout->Initialize(CAL_PROCESS_DOWNLOAD, server.get()), S_OK);
        expectBlocks(*layout, row.messageSize, row.blocks);
        // Initialize also changes the server it is given. Afterwards the cache mode is readWrite
        // and the byte order is that of the family, and later users of the same server work with
        // those settings.
        tagQzCacheMode mode{};
        EXPECT_EQ(server->get_DefaultCacheMode(&mode), S_OK);
        EXPECT_EQ(mode, readWrite);
        tagQzByteOrder order{};
        EXPECT_EQ(server->get_ByteOrder(&order), S_OK);
        EXPECT_EQ(order,
                  std::string(row.family) == "Tervin" ? tagQzByteOrder::LSB : tagQzByteOrder::MSB);
    }
}

TEST_F(TransferBlockLayouts, DataLengthsFollowTheDataTheImageHolds) {
    // One image of 0x1800 bytes over two adjacent blocks of 0x1000.
    addImage(0x8000, blockPattern(0x1800, 3));
    blockRecord("BLOKDATA", {0x00, 0x00, 0x06, 0x40, 0x00, 0x02, 0x00, 0x02, 0x80, 0x00, 0x90, 0x00,
                             0x00, 0x02, 0x10, 0x00, 0x10, 0x00});
    CConfigurationSetting job(blockJob("Wend2.0"));
    CWend20_38BlockDataStructure layout(&job);
    // The server is a temporary whose reference is dropped when this statement ends, so the checks
    // that follow rest on what Initialize has already stored in the layout.
    ASSERT_EQ(layout.Initialize(CAL_PROCESS_DOWNLOAD, imageServer().get()), S_OK);
    // The image runs from 0x8000 to 0x97FF. The first block takes 0x1000 bytes of it, which leaves
    // 0x1800 - 0x1000 = 0x800 for the second block at 0x9000.
    expectBlocks(layout, 1600, {{0x8000, 0x1000, 0x1000}, {0x9000, 0x1000, 0x800}});

    // An upload takes every block whole.
    CWend20_38BlockDataStructure upload(&job);
    ASSERT_EQ(upload.Initialize(CAL_PROCESS_UPLOAD, imageServer().get()), S_OK);
    // Record, image and job are unchanged, so the second block's 0x1000 in place of 0x800 comes
    // from the process type alone.
    expectBlocks(upload, 1600, {{0x8000, 0x1000, 0x1000}, {0x9000, 0x1000, 0x1000}});
}

TEST_F(TransferBlockLayouts, UploadsReadTheRecordFromTheModule) {
    moduledouble::ModuleDouble module;
    struct Row {
        const char* family;
        uint32_t at;
        const BlockBytes& record;
    };
    // For an upload the record lies at an address that depends on the family. The test puts the
    // bytes at that address and nowhere else in the module.
    const Row rows[] = {{"Pavrik", 0xD000, kPavrikRecord}, {"Tervin", 0x14000, kTervinRecord}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.family);
        freshCalibration();
        // The call log would otherwise carry over from the previous row, and the check for an
        // empty log below would prove nothing.
        module.clearCalls();
        module.setMemory(row.at, row.record);
        // The calibration item supplies only the record's size as its value; the bytes themselves
        // have to come from the module.
        placeItem("BLOKDATA", tagQzSymbolicType::SymDataBlock, kItemArea,
                  com::Variant(int32_t(row.record.size())));
        CConfigurationSetting job(blockJob(row.family));
        auto layout = packedLayout(row.family, &job);
        ASSERT_EQ(layout->Initialize(CAL_PROCESS_UPLOAD,
                                     serverOver(module.device().as<IDispatch>().get()).get()),
                  S_OK);
        // Every block is taken whole.
        expectBlocks(*layout, std::string(row.family) == "Tervin" ? 0x4006 : 1600, kTwoBlocks);
        // Guards the next line, because back() on an empty list is undefined.
        ASSERT_FALSE(module.calls().empty());
        // The last access going to the family's address shows that the record was read from the
        // module and that no block data was fetched after it.
        EXPECT_EQ(module.calls().back().address, row.at);
    }
}

TEST_F(TransferBlockLayouts, RefusedRecordsServersAndTypes) {
    fillTwoBlocks();
    // The last length lacks a byte.
    blockRecord("BLOKDATA", BlockBytes(kPavrikRecord.begin(), kPavrikRecord.end() - 1));
    CConfigurationSetting pavrik(blockJob("Pavrik"));
    CConfigurationSetting tervin(blockJob("Tervin"));
    struct Row {
        const char* what;
        CBlockDataStructure* layout;
        bool withServer;
        HRESULT hr;
        std::vector<std::string> chain;
    };
    CPavrikBlockDataStructure cut(&pavrik);
    // A Pavrik layout given a Tervin job. The server and the record item are present, so only the
    // mismatch of types can cause the refusal.
    CPavrikBlockDataStructure otherType(&tervin);
    CTervinBlockDataStructure nullSource(&tervin);
    // A chain starts with the raised text, followed by the methods the error passed through,
    // innermost first. The last two rows lack ReadBlockDataStructure because Initialize refuses
    // before reading, and their text is empty, so E_POINTER is all a caller has to go by.
    const Row rows[] = {
        {"cut record",
         &cut,
         true,
         E_FAIL,
         {"Cannot read Block Data structure information.",
          "CPavrikBlockDataStructure::ReadBlockDataStructure",
          "CPavrikBlockDataStructure::Initialize"}},
        {"layout of another type",
         &otherType,
         true,
         E_POINTER,
         {"", "CPavrikBlockDataStructure::Initialize"}},
        {"no server", &nullSource, false, E_POINTER, {"", "CTervinBlockDataStructure::Initialize"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A server is made even for the row that passes null, so the argument is the only thing
        // that differs.
        auto server = imageServer();
        const com::ComError error = raisedBy([&] {
            row.layout->Initialize(CAL_PROCESS_DOWNLOAD, row.withServer ? server.get() : nullptr);
        });
        EXPECT_EQ(error.hr(), row.hr);
        EXPECT_EQ(chainOf(error), row.chain);
    }
}

TEST_F(TransferBlockLayouts, AMissingRecordIsRefused) {
    fillTwoBlocks();
    // Wend3.8 looks for Block_Data_Structure, as the table of packed records shows, and must not
    // fall back to BLOKDATA when that item is absent.
    CConfigurationSetting job(blockJob("Wend3.8"));
    // Only the record of the other Wend level is there.
    blockRecord("BLOKDATA", kWidePavrikRecord);
    CWend20_38BlockDataStructure layout(&job);
    const com::ComError error =
        raisedBy([&] { layout.Initialize(CAL_PROCESS_DOWNLOAD, imageServer().get()); });
    EXPECT_EQ(error.hr(), E_FAIL);
    // The chain has the same shape and text as for a cut record, so the error does not tell a
    // missing record from a damaged one.
    EXPECT_EQ(chainOf(error),
              (std::vector<std::string>{"Cannot read Block Data structure information.",
                                        "CWend20_38BlockDataStructure::ReadBlockDataStructure",
                                        "CWend20_38BlockDataStructure::Initialize"}));
}

}  // namespace
}  // namespace transfer::test

namespace transfer::test {
namespace {

// Rows of this structure give the message size, the number of blocks, the start addresses, the
// block lengths, the content lengths and, last, the names of entities to leave out.
class TransferBlockWend45Layout : public TransferBlockTest {
  protected:
    using Structure = Wend45Structure;
    void describe(const Structure& s) { describeWend45Layout(s); }
};

TEST_F(TransferBlockWend45Layout, ReadsTheNamedStructure) {
    // The texts are hexadecimal: "640" is 1600 bytes; a content length of 0 is the whole block.
    describe({640, 2, {0x8000, 0xA000}, {0x1000, 0x800}, {0xC00, 0}});
    CWend45BlockDataStructure layout;
    auto server = imageServer(tagQzByteOrder::LSB, "Wend45");
    ASSERT_EQ(layout.Initialize(CAL_PROCESS_DOWNLOAD, server.get()), S_OK);
    // The first block keeps its stated content length of 0xC00, while the second, stated as 0,
    // takes its full block length of 0x800.
    expectBlocks(layout, 1600, {{0x8000, 0x1000, 0xC00}, {0xA000, 0x800, 0x800}});
    tagQzCacheMode mode{};
    EXPECT_EQ(server->get_DefaultCacheMode(&mode), S_OK);
    EXPECT_EQ(mode, readWrite);
}

TEST_F(TransferBlockWend45Layout, RefusesWhatIsMissingOrZero) {
    struct Row {
        Structure structure;
        const char* raised;
    };
    // Each row has a single fault, so the text names exactly one cause. The first two hold an
    // entity whose value is zero, the others lack the entity altogether, and the two cases raise
    // different messages.
    const Row rows[] = {
        {{640, 0, {}, {}, {}}, "0 number of Blocks is found."},
        {{0, 1, {1}, {1}, {1}}, "0 message Size is found."},
        {{640, 1, {1}, {1}, {1}, {"messageSize"}},
         "No messageSize entity of the block data structure found."},
        {{640, 1, {1}, {1}, {1}, {"numBlocks"}},
         "No numBlocks entity of the block data structure found."},
        {{640, 1, {1}, {1}, {1}, {"lengthArray"}},
         "No lengthArray entity of the block data structure is found."},
        {{640, 1, {1}, {1}, {1}, {"contentLengthArray"}},
         "No contentLengthArray entity of the block data structure is found."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raised);
        // Clears the structure left by the previous row, which would otherwise supply the very
        // entity that this row leaves out.
        freshCalibration();
        describe(row.structure);
        CWend45BlockDataStructure layout;
        const com::ComError error = raisedBy([&] {
            layout.Initialize(CAL_PROCESS_DOWNLOAD,
                              imageServer(tagQzByteOrder::LSB, "Wend45").get());
        });
        EXPECT_EQ(error.hr(), E_FAIL);
        EXPECT_EQ(chainOf(error),
                  (std::vector<std::string>{row.raised, "CWend45BlockDataStructure::Initialize"}));
    }

    // Removes the structure of the last row, so that the server opened below finds no
    // _Block_Data_Structure at all.
    freshCalibration();
    CWend45BlockDataStructure layout;
    struct Refused {
        IQzAmbrel* server;
        HRESULT hr;
        const char* raised;
    };
    // Held in a variable because the table stores raw pointers, which own nothing; the server has
    // to outlive the loop that uses them.
    auto empty = imageServer(tagQzByteOrder::LSB, "Wend45");
    // A null server gives E_INVALIDARG with a text here, unlike the packed layouts, which answer
    // E_POINTER with an empty one. Callers handling both kinds cannot test for a single code.
    const Refused refused[] = {
        {nullptr, E_INVALIDARG, "NULL Cal Data Server, unable to get block data stucture"},
        {empty.get(), E_FAIL, "No _Block_Data_Structure entity found."},
    };
    for (const Refused& row : refused) {
        const com::ComError error =
            raisedBy([&] { layout.Initialize(CAL_PROCESS_DOWNLOAD, row.server); });
        EXPECT_EQ(error.hr(), row.hr);
        EXPECT_EQ(chainOf(error).front(), row.raised);
    }
}

}  // namespace
}  // namespace transfer::test
