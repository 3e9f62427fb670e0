// The heavy-duty download engine on the communicator's data link: the header records and block
// table of a calibration file, the records checked and copied against the module, the modules
// written with their CRCs, and the order of the whole load.
#include "calibrate_hdd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_table.h"
#include "hdd_fixture.h"
#include "header_record_file.h"
#include "util/crc_kermit.h"

namespace download::test {
namespace {

using DownloadHdd = HddFixture;

constexpr uint32_t kImageStart = 0x1000;

// The bytes run 1, 4, 7 and so on, modulo 256. No value repeats within 256 bytes, so data copied
// from a wrong offset is noticed.
std::vector<CalibrationBlock> imageOf(size_t length, uint32_t start = kImageStart) {
    CalibrationBlock block{1, start, std::vector<uint8_t>(length)};
    for (size_t i = 0; i < length; ++i) block.data[i] = uint8_t(i * 3 + 1);
    return {block};
}

TEST_F(DownloadHdd, GetHdrRecsReadsTheRecordsAndTurnsTheTableIntoHostOrder) {
    start();
    const std::vector<uint8_t> table = fileBlockTable(0x0100, {0x10000, 0x2000}, {0x300, 0x40});
    const std::string copy = copyRecord({0x2000, '3', 0, 0x1000, '3', 0, 4, 0});
    const std::string compare = compareRecord('5', 0x10, {1, 2});
    struct Row {
        const char* what;
        std::vector<std::string> lines;
    };
    // Reading starts after the "[Data Records]" line if the file has sections and at the first
    // line if it has none. The count covers the copy, table and compare records but not itself, so
    // the closing ":00000001FF" line is never reached.
    const Row rows[] = {
        {"sectioned",
         {"1A2B", "[Header]", "x", "[Data Records]", countRecord(3), copy, tableRecord(table),
          compare, ":00000001FF"}},
        {"from its first line", {countRecord(3), copy, tableRecord(table), compare}},
        {"a count typed in lower case", {countRecord(3, "ff"), copy, tableRecord(table), compare}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start();
        const auto records = calibrator->GetHdrRecs(writeFile("hdr.cal", row.lines));
        EXPECT_FALSE(calibrator->failed());
        // The count record stays at index 0 and the table record is taken out into blockTable(),
        // which leaves three of the four.
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[1], copy);
        EXPECT_EQ(records[2], compare);
        // The first three words and every list element turned low byte first.
        const std::vector<uint8_t> expected = {0,    0,    0x00, 0x01, 0x02, 0x00, 0,    4,   0x00,
                                               0x00, 0x01, 0x00, 0x00, 0x20, 0x00, 0x00, 0,   4,
                                               0x00, 0x03, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00};
        EXPECT_EQ(calibrator->blockTable(), expected);
        // Decoding works on the table in host order, so it comes after the byte check above. Bytes
        // 00 01 then read as chunk size 0x100.
        const auto decoded = DecodeBlockTable(calibrator->blockTable(), 56);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->chunkSize, 0x100);
        EXPECT_EQ(decoded->starts, (std::vector<uint32_t>{0x10000, 0x2000}));
        EXPECT_EQ(decoded->lengths, (std::vector<uint32_t>{0x300, 0x40}));
    }
}

TEST_F(DownloadHdd, GetHdrRecsRefusesFilesWithoutSoundHeaderRecords) {
    const std::vector<uint8_t> table = fileBlockTable(0x0100, {0x10000}, {0x300});
    const std::string compare = compareRecord('5', 0x10, {1, 2});
    struct Row {
        const char* what;
        std::vector<std::string> lines;
        int32_t code;
    };
    // Code 27 is for a file with sections but no "[Data Records]" line; every other fault in these
    // rows gives 28. Dropping the table's last two bytes leaves its final length incomplete, and a
    // chunk size of 0 is refused as well.
    const Row rows[] = {
        {"no data records line", {"1A2B", "[Header]", countRecord(1), tableRecord(table)}, 27},
        {"no count record", {"[Data Records]"}, 28},
        {"another type first", {countRecord(1, "F9"), tableRecord(table)}, 28},
        {"a count that is no number", {":020000FFZZ00", tableRecord(table)}, 28},
        {"a short count record", {":020000FF0"}, 28},
        {"fewer records than counted", {countRecord(3), compare, tableRecord(table)}, 28},
        {"no table", {countRecord(1), compare}, 28},
        {"a table whose lengths run past it",
         {countRecord(1), tableRecord(std::vector<uint8_t>(table.begin(), table.end() - 2))},
         28},
        {"a table without a chunk size",
         {countRecord(1), tableRecord(fileBlockTable(0, {0x10000}, {0x300}))},
         28},
        {"a line over 255 characters",
         {countRecord(2), compare + std::string(240, '0'), tableRecord(table)},
         28},
    };
    // A table of 256 bytes is taken, one of 257 is not.
    std::vector<uint8_t> full = table;
    // The padding goes behind the table's own lists, so they still decode and only the total size
    // is put to the test.
    full.resize(256, 0x33);
    std::vector<std::string> fullFile = {countRecord(3)};
    for (const std::string& record : tableRecords(full)) fullFile.push_back(record);
    start();
    // The three table records are merged into the table, which leaves just the count record.
    EXPECT_EQ(calibrator->GetHdrRecs(writeFile("full.cal", fullFile)).size(), 1u);
    EXPECT_FALSE(calibrator->failed());
    fullFile.push_back(tableRecord({0x44}));
    // The count goes up with the added record. With the old count the 257th byte would never be
    // read and the size limit would not be tested.
    fullFile[0] = countRecord(4);

    std::vector<Row> all(std::begin(rows), std::end(rows));
    all.push_back({"a table of 257 bytes", fullFile, 28});
    for (const Row& row : all) {
        SCOPED_TRACE(row.what);
        start();
        const auto records = calibrator->GetHdrRecs(writeFile("bad.cal", row.lines));
        EXPECT_TRUE(records.empty());
        EXPECT_TRUE(calibrator->failed());
        EXPECT_TRUE(calibrator->blockTable().empty());
        // GetHdrRecs shows a failure only through failed() and an empty result, so the same file
        // is read directly to see the code.
        HeaderRecordFile file;
        EXPECT_EQ(ReadHeaderRecordFile(folder_ / "bad.cal", 56, file, {}), row.code);
        EXPECT_TRUE(file.records.empty());
    }
    // A file that is not there.
    start();
    EXPECT_TRUE(calibrator->GetHdrRecs(base::utf8ToUtf16((folder_ / "none.cal").string())).empty());
    EXPECT_TRUE(calibrator->failed());
}

TEST_F(DownloadHdd, CompareRecordsHoldOrFailTheCalibration) {
    struct Row {
        const char* what;
        char type;
        std::vector<uint8_t> module;
        std::vector<uint8_t> record;
        uint8_t condition;
        uint32_t variant;
        uint16_t item;
        int32_t result;
    };
    // The module's bytes are compared with the record's from the left, and the first difference
    // decides: {2, 0, 0} is greater than {1, 9, 9}, and {1, 1, 9} is smaller than {1, 2, 3}. Equal
    // bytes fail both '7' and '8'. A record whose condition does not apply passes with 0 even
    // where its bytes differ.
    const Row rows[] = {
        {"equal", '5', {1, 2, 3}, {1, 2, 3}, 0, 1, 0, 0},
        {"not equal", '5', {1, 2, 4}, {1, 2, 3}, 0, 1, 0, 29},
        {"different", '6', {1, 2, 4}, {1, 2, 3}, 0, 1, 0, 0},
        {"not different", '6', {1, 2, 3}, {1, 2, 3}, 0, 1, 0, 29},
        {"greater by its first difference", '7', {2, 0, 0}, {1, 9, 9}, 0, 1, 0, 0},
        {"not greater", '7', {1, 2, 3}, {1, 2, 3}, 0, 1, 0, 29},
        {"smaller", '8', {1, 1, 9}, {1, 2, 3}, 0, 1, 0, 0},
        {"not smaller", '8', {1, 3, 0}, {1, 2, 3}, 0, 1, 0, 29},
        {"only carries bytes", '4', {9, 9, 9}, {1, 2, 3}, 0, 1, 0, 0},
        {"condition 1 outside the start-up state", '5', {9}, {1}, 1, 1, 0, 0},
        {"condition 1 in the start-up state", '5', {9}, {1}, 1, 0, 0, 29},
        {"condition 2 with a program", '5', {9}, {1}, 2, 1, 5, 29},
        {"condition 2 on a data plate item", '5', {9}, {1}, 2, 0, 24, 29},
        {"condition 2 on another item", '5', {9}, {1}, 2, 0, 5, 0},
        {"another condition", '5', {9}, {1}, 3, 1, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh start for each row keeps the failed state of one row out of the next.
        start();
        module.setName(0x40, row.module);
        // The variant has to be set before the records are processed, because conditions 1 and 2
        // depend on it: 0 stands for a module without a program and 1 for one with a program.
        calibrator->SetVariant(row.variant, 0x600D);
        const std::string record =
            compareRecord(row.type, 0x40, row.record, row.condition, row.item);
        // The record right after the count record would fail, but is never processed.
        calibrator->SetCalibrationData({countRecord(2), compareRecord('5', 0x40, {0xEE}), record},
                                       {}, imageOf(16));
        EXPECT_EQ(calibrator->ProcessAllHdrRecs(), row.result);
        EXPECT_EQ(calibrator->failed(), row.result != 0);
        // What is kept are the record's bytes, not the module's: the type '4' row keeps {1, 2, 3}
        // although the module holds {9, 9, 9}. This holds for failed compares too.
        if (row.condition == 0) {
            EXPECT_EQ(calibrator->processedRecords()[2].bytes, row.record);
        }
    }
    // A module that does not answer the compare read.
    start();
    // The empty string fills the place after the count record, which is not processed, so the
    // compare record sits at index 2 where processing begins.
    calibrator->SetCalibrationData({countRecord(2), "", compareRecord('5', 0x40, {1})}, {},
                                   imageOf(16));
    // Three failures use up the read's retries; with fewer, a later try would get an answer.
    for (int i = 0; i < 3; ++i) wnx.script("wnxRead", 24);
    EXPECT_EQ(calibrator->ProcessAllHdrRecs(), 14);
}

TEST_F(DownloadHdd, CopyRecordsTakeModuleMemoryIntoTheImage) {
    struct Row {
        const char* what;
        int32_t protocol;
        CopyRecord record;
        uint32_t variant;
        bool unreadable;
        wnxStatus status;    // of the unreadable read
        uint16_t errorCode;  // parameter 15, J1708
        int32_t result;
        std::vector<uint8_t> image;  // at 0x1004 after it
        bool zeroed;
    };
    const std::vector<uint8_t> image = imageOf(16)[0].data;
    // The four bytes at 0x1004 before any copy are 13, 16, 19 and 22. Rows that expect them back
    // show that nothing was written there.
    const std::vector<uint8_t> before(image.begin() + 4, image.begin() + 8);
    // Some failed reads are accepted and fill the target with zeros: error code 8 on J1708 and
    // link status 33 on J1939. Other failures give 14 and leave the image alone. The image covers
    // 0x1000 to 0x100F, so a target of 0x1010 lies outside, and four bytes at 0x100E would end at
    // 0x1012; both give 16.
    const Row rows[] = {
        {"absolute",
         0,
         {0x2000, '3', 0, 0x1004, '3', 0, 4, 0},
         1,
         false,
         0,
         0,
         0,
         {0xA1, 0xA2, 0xA3, 0xA4},
         false},
        {"absolute, from a module without a program",
         0,
         {0x2000, '3', 0, 0x1004, '3', 0, 4, 0},
         0,
         false,
         0,
         0,
         0,
         {0xA1, 0xA2, 0xA3, 0xA4},
         false},
        {"another mode without a program",
         0,
         {0x2000, '1', 0, 0x1004, '3', 0, 4, 0},
         0,
         false,
         0,
         0,
         0,
         before,
         false},
        {"the header block's record, in host order",
         0,
         {6, '1', 77, 0x1004, '3', 0, 4, 0},
         0,
         false,
         0,
         0,
         0,
         {0xB4, 0xB3, 0xB2, 0xB1},
         false},
        {"the header block's record with a program",
         0,
         {6, '1', 77, 0x1004, '3', 0, 4, 0},
         1,
         false,
         0,
         0,
         0,
         {0xB1, 0xB2, 0xB3, 0xB4},
         false},
        {"J1708 error 8",
         2,
         {0x2000, '3', 0, 0x1004, '3', 0, 4, 0},
         1,
         true,
         24,
         8,
         0,
         {0, 0, 0, 0},
         true},
        {"J1708 error 7",
         2,
         {0x2000, '3', 0, 0x1004, '3', 0, 4, 0},
         1,
         true,
         24,
         7,
         14,
         before,
         false},
        {"J1939 link error 33",
         0,
         {0x2000, '3', 0, 0x1004, '3', 0, 4, 0},
         1,
         true,
         33,
         0,
         0,
         {0, 0, 0, 0},
         true},
        {"J1939 another link error",
         0,
         {0x2000, '3', 0, 0x1004, '3', 0, 4, 0},
         1,
         true,
         24,
         0,
         14,
         before,
         false},
        {"outside the image",
         0,
         {0x2000, '3', 0, 0x1010, '3', 0, 4, 0},
         1,
         false,
         0,
         0,
         16,
         before,
         false},
        {"passing the image's end",
         0,
         {0x2000, '3', 0, 0x100E, '3', 0, 4, 0},
         1,
         false,
         0,
         0,
         16,
         before,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start(row.protocol);
        module.set(0x2000, {0xA1, 0xA2, 0xA3, 0xA4});
        // The header block's record names parameter 6, which holds the pointer 0x3000, and adds
        // its offset of 77, so its bytes are read from 0x304D. Without a program they are stored
        // in reverse order, with one as they were read.
        module.set(0x3000 + 77, {0xB1, 0xB2, 0xB3, 0xB4});
        module.setName(6, {0x00, 0x30});  // the header block's pointer, low byte first
        module.setName(0xC, {uint8_t(row.errorCode), 0});
        if (row.unreadable) module.unreadable = {0x2000};
        module.unreadableStatus = row.status;
        calibrator->SetVariant(row.variant, 0x600D);
        calibrator->SetCalibrationData({countRecord(2), "", copyRecord(row.record)}, {},
                                       imageOf(16));
        EXPECT_EQ(calibrator->ProcessAllHdrRecs(), row.result);
        // This is the calibrator's own block, not the local image of the same name outside the
        // loop, which stays unchanged.
        const auto& image = calibrator->blocks()[0].data;
        EXPECT_EQ(std::vector<uint8_t>(image.begin() + 4, image.begin() + 8), row.image);
        // The flag tells zeros put in for a failed read from zeros the module really holds.
        EXPECT_EQ(calibrator->processedRecords()[2].zeroed, row.zeroed);
    }
}

TEST_F(DownloadHdd, RecordsOfAnUnknownTypeOrUnreadableFieldsAreRefused) {
    // The first record has the unknown type 0A, the second is a compare record that ends after its
    // type, and the third breaks off in the middle of the type. All are refused with 28 instead of
    // being skipped.
    for (const std::string& record :
         {closedRecord(":0300000A000000"), std::string(":03000005"), std::string(":0A00003")}) {
        SCOPED_TRACE(record);
        start();
        calibrator->SetVariant(1, 0x600D);
        calibrator->SetCalibrationData({countRecord(2), "", record}, {}, imageOf(16));
        EXPECT_EQ(calibrator->ProcessAllHdrRecs(), 28);
        EXPECT_TRUE(calibrator->failed());
    }
}

// The module's memory after a module write: its bytes, then its CRC high byte first.
std::vector<uint8_t> withCrc(std::vector<uint8_t> bytes) {
    // The CRC covers the data alone, so it is computed before its own two bytes are added. A CRC
    // of 0x1234 is appended as 0x12, 0x34.
    const uint16_t crc = util::CrcKermit16(bytes.data(), bytes.size());
    bytes.push_back(uint8_t(crc >> 8));
    bytes.push_back(uint8_t(crc));
    return bytes;
}

TEST_F(DownloadHdd, ModulesGoOutAsAHeaderThenChunksClosedByTheirCrc) {
    struct Row {
        const char* what;
        uint16_t ecmType;
        bool wide;
        uint16_t chunk;
        uint32_t start;
        uint32_t length;
        std::vector<uint8_t> header;                        // written to the header parameter
        std::vector<std::pair<uint32_t, uint32_t>> writes;  // address, length
        uint64_t pauseMs;
    };
    // The header carries the length with the CRC, so 10 bytes are announced as 12: {0, 0, 0, 12}
    // when wide, {0, 12, 0, 0} when narrow. The CRC's two bytes are not split: with 7 bytes in
    // chunks of 4 the second piece has room for one more, so it goes out with 3 and the CRC
    // follows alone at 0x1007.
    const Row rows[] = {
        {"wide, the CRC in the last chunk",
         56,
         true,
         4,
         0x1000,
         10,
         {0, 0, 0, 12},
         {{0x1000, 4}, {0x1004, 4}, {0x1008, 4}},
         0},
        {"narrow in the 4-byte parameter",
         56,
         false,
         4,
         0x1000,
         10,
         {0, 12, 0, 0},
         {{0x1000, 4}, {0x1004, 4}, {0x1008, 4}},
         0},
        {"a last piece one byte short",
         56,
         true,
         4,
         0x1000,
         7,
         {0, 0, 0, 9},
         {{0x1000, 4}, {0x1004, 3}, {0x1007, 2}},
         0},
        {"cut to its block", 56, true, 16, 0x1008, 0x100, {0, 0, 0, 12}, {{0x1008, 12}}, 0},
        {"the 2-byte parameter, a second first",
         5,
         false,
         16,
         0x1000,
         6,
         {0, 8},
         {{0x1000, 8}},
         1000},
        {"a second first", 61, false, 16, 0x1000, 6, {0, 8, 0, 0}, {{0x1000, 8}}, 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start(kProtocolJ1939, row.ecmType);
        calibrator->SetWide(row.wide);
        const auto image = imageOf(18);
        // Types 5 and 61 use the compact table layout, and they are also the rows that wait a
        // second before writing.
        const bool compact = row.ecmType == 5 || row.ecmType == 61;
        std::vector<uint8_t> table =
            fileBlockTable(row.chunk, {row.start}, {row.length}, 4, compact);
        // WriteModules expects the table in host order, so the file's order is turned first. The
        // type is passed along because it decides the layout.
        ASSERT_TRUE(BlockTableFromFileOrder(table, row.ecmType));
        int32_t result = -1;
        const uint64_t took = onClock([&] { result = calibrator->WriteModules(image, table); });
        EXPECT_EQ(result, 0);
        // onClock gives the time that passed on the test's clock, so the pause is checked exactly.
        EXPECT_EQ(took, row.pauseMs);
        const auto calls = wnx.calls();
        ASSERT_EQ(calls.size(), 1 + row.writes.size());
        // The header is written by name, to parameter 24. The data writes below go by address
        // instead, and their name field holds 4294967295, which is all bits set.
        EXPECT_NE(calls[0].args.find("type=1 name=24 address=0 method=1"), std::string::npos)
            << calls[0].args;
        EXPECT_EQ(calls[0].data, row.header);
        for (size_t i = 0; i < row.writes.size(); ++i) {
            const auto [address, length] = row.writes[i];
            EXPECT_NE(calls[1 + i].args.find(
                          "timeout=30000 tries=1 length=" + std::to_string(length) +
                          " type=0 name=4294967295 " + "address=" + std::to_string(address)),
                      std::string::npos)
                << calls[1 + i].args;
        }
        // The image ends at 0x1012, so a module that claims more is cut there. For start 0x1008
        // and length 0x100 that leaves 10 bytes, which makes 12 with the CRC.
        const uint32_t written = std::min<uint32_t>(row.length, 0x1012 - row.start);
        const auto data =
            std::vector<uint8_t>(image[0].data.begin() + (row.start - 0x1000),
                                 image[0].data.begin() + (row.start - 0x1000) + written);
        EXPECT_EQ(module.get(row.start, written + 2), withCrc(data));
    }
}

// The reader continues a module longer than a block buffer in a new block at the buffer's
// end: the module is written whole, its CRC over both blocks.
TEST_F(DownloadHdd, AModuleGoesOnInTheBlockThatFollowsItsOwn) {
    start();
    auto image = imageOf(18);
    // The second block has to take its bytes before the first is cut to 8. It starts at 0x1008,
    // right behind the first, and together they hold the 18 bytes the table asks for.
    CalibrationBlock second{2, 0x1008, {image[0].data.begin() + 8, image[0].data.end()}};
    const std::vector<uint8_t> whole = image[0].data;
    image[0].data.resize(8);
    image.push_back(second);
    std::vector<uint8_t> table = fileBlockTable(16, {0x1000}, {18});
    ASSERT_TRUE(BlockTableFromFileOrder(table, 56));
    EXPECT_EQ(calibrator->WriteModules(image, table), 0);
    // The 20 bytes read back are the 18 of the module and one CRC over all of them, with no CRC
    // between the blocks.
    EXPECT_EQ(module.get(0x1000, 20), withCrc(whole));
}

TEST_F(DownloadHdd, ModulesOutsideTheImagePassAndShortWritesFail) {
    start();
    const auto image = imageOf(8);
    // No block holds 0x8000, so that module is passed over without a write and without an error.
    // The image starts at 0x1000, where the second module is found.
    std::vector<uint8_t> table = fileBlockTable(16, {0x8000, 0x1000}, {4, 4});
    BlockTableFromFileOrder(table, 56);
    EXPECT_EQ(calibrator->WriteModules(image, table), 0);
    EXPECT_EQ(wnx.count("wnxWrite"), 2u);  // the second module's header and data

    // Each pair gives the number of writes that succeed first and the code expected. With none the
    // header write fails and gives 26; with one the header passes and the data write fails with
    // 25.
    const std::pair<size_t, int32_t> failures[] = {{0, 26}, {1, 25}};
    for (const auto& [failing, code] : failures) {
        start();
        for (size_t i = 0; i < failing; ++i) wnx.script("wnxWrite", 0);
        // Three refusals are scripted so that the retries of the write fail as well.
        wnx.script("wnxWrite", 23);
        wnx.script("wnxWrite", 23);
        wnx.script("wnxWrite", 23);
        EXPECT_EQ(calibrator->WriteModules(image, table), code);
        EXPECT_TRUE(calibrator->failed());
    }
}

class DownloadHddLoad : public HddFixture {
  protected:
    // A module with a program, answering as the engine's steps expect.
    void moduleWithProgram() {
        module.setName(0xB, {0x60, 0x0D});  // identification word
        module.setName(0x10, {0xEE});       // state byte: ready to prepare
        module.setName(0xD, {0, 0});        // status word
    }
    // start() has to run first, since this fills the calibrator it makes. The module is 0x30 bytes
    // in chunks of 0x20, so with its CRC it needs two data writes, and the one compare record
    // matches the 0x11 set below it.
    void loadable(uint16_t ecmType = 56) {
        std::vector<uint8_t> table = fileBlockTable(0x20, {kImageStart}, {0x30});
        BlockTableFromFileOrder(table, ecmType);
        calibrator->SetCalibrationData({countRecord(2), "", compareRecord('5', 0x40, {0x11})},
                                       table, imageOf(0x30));
        module.setName(0x40, {0x11});
        calibrator->SetWide(true);  // as the identifier check left it
    }
};

TEST_F(DownloadHddLoad, LoadsAModuleWithAProgramInItsOrder) {
    start();
    moduleWithProgram();
    loadable();
    EXPECT_EQ(load(), 0);
    EXPECT_FALSE(calibrator->failed());
    // The module's 48 bytes and the CRC make 50, announced as 0x32 and sent as 32 and 18. The word
    // at name 11 becomes 2B16 only after all data is written, and the new program is started last.
    EXPECT_EQ(traffic(), (std::vector<std::string>{
                             "command 20",    // prepare for download
                             "name 11 1D0A",  // download in progress
                             "command 10",    // download mode
                             "command 1",     // erase
                             "name 24 00000032", "data 32", "data 18",
                             "name 11 2B16",  // memory valid
                             "command 6",     // run the new program
                         }));
    // Three status pauses, ten seconds for the module.
    EXPECT_EQ(loadTook, 11500u);
    EXPECT_EQ(module.get(kImageStart, 0x32), withCrc(imageOf(0x30)[0].data));
}

TEST_F(DownloadHddLoad, TheDownloadModeMovesTheDeviceToAddressZero) {
    start();
    // Any address other than 0 will do here: the load has to leave it once the module is in
    // download mode. The device is opened again at 0 before the erase, so the erase and all later
    // traffic go there.
    calibrator->communicator().SetDeviceAddress(0x21);
    moduleWithProgram();
    loadable();
    EXPECT_EQ(load(), 0);
    const auto seen = traffic();
    // The checks below index up to element 4, so a shorter list has to stop the test here.
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(seen[2], "command 10");
    EXPECT_EQ(seen[3], "open remote=0 options=null");
    EXPECT_EQ(seen[4], "command 1");
    EXPECT_EQ(calibrator->communicator().GetRemoteAddress(), 0);
}

TEST_F(DownloadHddLoad, RunFromProgramIsTriedTwice) {
    // The first try inherits the module writes' one retry; the second has none.
    for (int failures : {2, 3}) {
        SCOPED_TRACE(failures);
        start();
        moduleWithProgram();
        loadable();
        // Scripted results are used up in order, so the three successes keep the failures away
        // from the commands before the run.
        for (int i = 0; i < 3; ++i) wnx.script("wnxCommand", 0);  // prepare, mode, erase
        for (int i = 0; i < failures; ++i) wnx.script("wnxCommand", 23);
        EXPECT_EQ(load(), failures == 2 ? 0 : 11);
        EXPECT_EQ(calibrator->failed(), failures == 3);
        EXPECT_EQ(wnx.count("wnxCommand"), 6u);
    }
}

TEST_F(DownloadHddLoad, AFailureAfterTheEraseLeavesTheModuleInDownload) {
    start();
    moduleWithProgram();
    loadable();
    wnx.script("wnxWrite", 0);                               // the download key
    for (int i = 0; i < 3; ++i) wnx.script("wnxWrite", 23);  // the module header
    // The code is the one a refused header write gives in WriteModules, passed on by the load.
    EXPECT_EQ(load(), 26);
    EXPECT_TRUE(calibrator->failed());
    // The word still reads 1D0A, the download in progress mark, because the step that writes 2B16
    // was not reached.
    EXPECT_EQ(module.name(0xB, 2), (std::vector<uint8_t>{0x1D, 0x0A}));
    EXPECT_EQ(wnx.count("wnxCommand"), 3u);  // no new program started
}

TEST_F(DownloadHddLoad, ATypeFiveImageTakesThePartNumber) {
    start(kProtocolJ1939, 5);
    // 123456789 is 0x075BCD15. It is put into the image high byte first at offset 0x38, which is
    // address 0xD438, replacing the bytes that were there.
    settings.SetEcmPartNumber("123456789");
    module.setName(0xB, {0x5E, 0xED});  // start-up state
    calibrator->SetNoApplication(true);
    // In this compact layout one byte gives the element size: chunk 0x0040, one module, then size
    // 4 with start 0xD400 and size 4 with length 0x80. The header value 0082 expected below is
    // that length plus the two CRC bytes.
    std::vector<uint8_t> table = {0, 0, 0, 0x40, 0, 1, 4, 0, 0, 0xD4, 0x00, 4, 0, 0, 0, 0x80};
    ASSERT_TRUE(BlockTableFromFileOrder(table, 5));
    // The count record stands alone, so there are no compare or copy records to process before the
    // module is written.
    calibrator->SetCalibrationData({countRecord(1)}, table, imageOf(0x80, 0xD400));
    EXPECT_EQ(load(), 0);
    const auto& image = calibrator->blocks()[0].data;
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 0x38, image.begin() + 0x3C),
              (std::vector<uint8_t>{0x07, 0x5B, 0xCD, 0x15}));
    // Its erase is the download mode's command; its header the 2-byte parameter.
    const auto seen = traffic();
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 3),
              (std::vector<std::string>{"name 11 1D0A", "command 10", "name 24 0082"}));
}

TEST_F(DownloadHddLoad, AWordOfNoKnownStateStopsTheLoadAtOnce) {
    start();
    // This word is neither the 600D of a module with a program nor the 5EED of the start-up state.
    // The load ends with 23 before it sends any command or write, so the module is left as it was.
    module.setName(0xB, {0x12, 0x34});
    loadable();
    EXPECT_EQ(load(), 23);
    EXPECT_TRUE(calibrator->failed());
    EXPECT_TRUE(traffic().empty());
}

}  // namespace
}  // namespace download::test
