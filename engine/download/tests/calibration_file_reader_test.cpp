// The classic calibrators' file reader: both file forms, the blocks it cuts and each fault's
// result code.
#include "calibration_file_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "block_table.h"
#include "testsupport/temp_folder.h"
#include "util/text_checksum.h"
#include "util/text_record.h"

namespace download::test {
namespace {

// One Intel-hex record with its checksum.
std::string hexRecord(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    // The head takes nine characters and the terminator, provided the data is at most 255 bytes; a
    // longer record would need a third length digit.
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X%02X", unsigned(data.size()), unsigned(address),
                  unsigned(type));
    std::string line = head;
    for (uint8_t byte : data) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", unsigned(byte));
        line += pair;
    }
    // The checksum goes on last, because it covers the length, address, type and data digits
    // before it. Four bytes of 0x5A at 0x100 give :040100005A5A5A5A93.
    util::HexRecordChecksum(line, util::kHexChecksumAppend);
    return line;
}

// Fills the record with one repeated byte, as most tests look at where blocks begin and end and
// not at their contents.
std::string dataRecord(uint16_t address, size_t length, uint8_t fill = 0x5A) {
    return hexRecord(0, address, std::vector<uint8_t>(length, fill));
}
// Carries the upper 16 address bits, high byte first, for the records after it: upper 2 and a
// record at 0x10 give 0x20010.
std::string upperRecord(uint16_t upper) {
    return hexRecord(4, 0, {uint8_t(upper >> 8), uint8_t(upper)});
}
const std::string kEndRecord = ":00000001FF";

// Each line's sum seeds the next, so the result covers the lines as one run of text. The strings
// have no line ends, so the CR LF that write adds is not counted.
uint16_t fileChecksum(const std::vector<std::string>& lines) {
    uint16_t sum = 0;
    for (const std::string& line : lines)
        sum = util::TextChecksum16(sum, line.c_str(), 0, kCalibrationFileChecksumParameter);
    return sum;
}

// The checksum record for the lines that follow it: its own part after the address is hashed
// first. A non-zero `skew` spoils the stored value.
std::string checksumRecord(const std::vector<std::string>& following, uint16_t skew = 0) {
    // The bare record is :000000FF01. Leaving out seven characters in front and the two checksum
    // digits behind keeps just the type digits FF, which are counted ahead of the lines.
    const std::string bare = hexRecord(0xFF, 0, {});
    std::vector<std::string> counted = {bare.substr(7, bare.size() - 9)};
    counted.insert(counted.end(), following.begin(), following.end());
    const uint16_t sum = fileChecksum(counted) ^ skew;
    // The sum sits in the address field with its bytes swapped: 0x1234 is written as 3412.
    return hexRecord(0xFF, uint16_t((sum & 0xFF) << 8 | sum >> 8), {});
}

// Each test writes its lines to a real file and reads it back under the layout it has set. The
// layout, the blocks and the percentages are shared by all reads of one test.
class DownloadCalibrateEcmFile : public ::testing::Test {
  protected:
    // Every call replaces the same file. The stream closes when the function returns, so the text
    // is complete on disk before the reader opens it.
    std::filesystem::path write(const std::vector<std::string>& lines) {
        const auto path = folder.path() / "cal.hex";
        std::ofstream file(path, std::ios::trunc);
        for (const std::string& line : lines) file << line << "\r\n";
        return path;
    }
    // Blocks are handed over as they are, with no clearing here, while percentages pile up over
    // several reads in the same test.
    int32_t read(const std::vector<std::string>& lines) {
        return ReadCalibrationFile(write(lines), layout, blocks,
                                   [&](int32_t p) { percentages.push_back(p); });
    }
    // The blocks as (start, length) pairs.
    std::vector<std::pair<uint32_t, size_t>> shape() const {
        std::vector<std::pair<uint32_t, size_t>> found;
        for (const auto& block : blocks) found.emplace_back(block.start, block.data.size());
        return found;
    }

    testsupport::TempFolder folder{"calfile"};
    CalibrationFileLayout layout;
    std::vector<CalibrationBlock> blocks;
    std::vector<int32_t> percentages;
};

TEST_F(DownloadCalibrateEcmFile, IntelHexFilesGiveTheirResultsAndBlocks) {
    using Shape = std::vector<std::pair<uint32_t, size_t>>;
    const std::vector<std::string> body = {dataRecord(0x100, 16), dataRecord(0x110, 16),
                                           kEndRecord};
    std::vector<std::string> withSum = {checksumRecord(body)};
    withSum.insert(withSum.end(), body.begin(), body.end());
    std::vector<std::string> withWrongSum = {checksumRecord(body, 1)};
    withWrongSum.insert(withWrongSum.end(), body.begin(), body.end());
    std::string oddDigits = dataRecord(0x100, 4);
    // Position 9 is the first data digit, after the colon and eight head digits; one more digit
    // there leaves a byte with half its digits.
    oddDigits.insert(9, "0");
    struct Row {
        const char* what;
        std::vector<std::string> lines;
        int32_t result;
        Shape blocks;
    };
    // Records join while each starts where the last one ended: 0x100 + 16 = 0x110 continues the
    // block, 0x200 does not. An address below the start of the current block, such as 0x180 after
    // 0x200, is refused with 17.
    const Row rows[] = {
        {"no checksum record", body, 0, {{0x100, 32}}},
        {"a checksum record that matches", withSum, 0, {{0x100, 32}}},
        {"a checksum record that does not match", withWrongSum, 21, {}},
        {"a gap starts a block",
         {dataRecord(0x100, 16), dataRecord(0x200, 8), kEndRecord},
         0,
         {{0x100, 16}, {0x200, 8}}},
        {"a record below its block's start",
         {dataRecord(0x100, 16), dataRecord(0x200, 8), dataRecord(0x180, 8), kEndRecord},
         17,
         {}},
        {"the extended address moves the records",
         {upperRecord(2), dataRecord(0x10, 4), kEndRecord},
         0,
         {{0x20010, 4}}},
        {"an unreadable extended address", {":02000004ZZZZFA", kEndRecord}, 18, {}},
        {"an odd digit count", {oddDigits, kEndRecord}, 19, {}},
        {"a line not starting with ':'", {dataRecord(0, 4), "X" + dataRecord(4, 4)}, 20, {}},
        {"records after the end record are not read",
         {dataRecord(0, 4), kEndRecord, "garbage"},
         0,
         {{0, 4}}},
    };
    for (const Row& row : rows) {
        // A leftover block is put in before each read, so the empty shapes expected on failure
        // show that the reader discards old contents even then.
        blocks = {CalibrationBlock{}};
        EXPECT_EQ(read(row.lines), row.result) << row.what;
        EXPECT_EQ(shape(), row.blocks) << row.what;
    }
}

TEST_F(DownloadCalibrateEcmFile, SectionedFilesCountTheirHeaderAndRecords) {
    const std::vector<std::string> section = {"[Header]", "Name=A", "[Data Records]"};
    const std::vector<std::string> records = {dataRecord(0x40, 8), kEndRecord};
    std::vector<std::string> counted = section;
    counted.insert(counted.end(), records.begin(), records.end());
    char sum[8];
    // The first line holds the sum as four hex digits and is not part of it; the section lines are
    // counted along with the records.
    std::snprintf(sum, sizeof sum, "%04X", unsigned(fileChecksum(counted)));
    std::vector<std::string> good = {sum};
    good.insert(good.end(), counted.begin(), counted.end());
    std::vector<std::string> wrong = good;
    // Index 2 is the name line, behind the sum and the header line. Its change leaves all records
    // intact, so 21 can only come from counting the header.
    wrong[2] = "Name=B";
    // The sum in front doesn't belong to these lines either, yet the result is 27: the missing
    // data section is reported ahead of a wrong checksum.
    std::vector<std::string> noDataLine = {sum, "[Header]", "Name=A"};
    struct Row {
        const char* what;
        std::vector<std::string> lines;
        int32_t result;
    };
    const Row rows[] = {
        {"a good file", good, 0},
        {"a changed header line", wrong, 21},
        {"no data records line", noDataLine, 27},
        {"an empty file", {}, 15},
        {"an empty first line", {"", "[Data Records]"}, 15},
    };
    for (const Row& row : rows) EXPECT_EQ(read(row.lines), row.result) << row.what;
    // The loop ends on a failing row, so the good file is read again before its blocks are
    // compared.
    EXPECT_EQ(read(good), 0);
    EXPECT_EQ(shape(), (std::vector<std::pair<uint32_t, size_t>>{{0x40, 8}}));
}

TEST_F(DownloadCalibrateEcmFile, AMalformedRecordEndsTheReadingOnlyUnderAFileCheck) {
    layout.endAtMalformedRecord = true;
    const std::string first = dataRecord(0, 4);
    const std::string notHex = "X" + dataRecord(4, 4);
    // Swaps the last digit for another valid one, so the record still reads as hex and fails on
    // its checksum alone.
    const auto spoilLast = [](std::string line) {
        line.back() = line.back() == '0' ? '1' : '0';
        return line;
    };
    const std::string badSum = spoilLast(dataRecord(4, 4));
    const std::string check = checksumRecord({first});
    std::string checkNotHex = check;
    // Index 3 is the first address digit, where the record stores the file's sum.
    checkNotHex[3] = 'G';
    struct Row {
        const char* what;
        std::vector<std::string> lines;
        int32_t result;
    };
    // The first row passes because the sum covers exactly the line read before the malformed one.
    // In the second the sum also counts the bad line, which is not read, so the totals differ and
    // give 21.
    const Row rows[] = {
        {"a file check over the lines read", {check, first, notHex}, 0},
        {"a file check over lines not read", {checksumRecord({first, badSum}), first, badSum}, 21},
        // Nothing checks what was read before a file check: refused as the plain reader does.
        {"a line not starting with ':' before any check", {first, notHex, kEndRecord}, 20},
        {"a failed record checksum before any check", {first, badSum, kEndRecord}, 19},
        {"a checksum record failing its own checksum", {spoilLast(check), first, kEndRecord}, 19},
        {"a checksum record with a digit that is not hex", {checkNotHex, first, kEndRecord}, 20},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(read(row.lines), row.result) << row.what;
        const auto expected = row.result == 0
                                  ? std::vector<std::pair<uint32_t, size_t>>{{0, 4}}
                                  : std::vector<std::pair<uint32_t, size_t>>{};
        EXPECT_EQ(shape(), expected) << row.what;
    }
}

TEST_F(DownloadCalibrateEcmFile, AFileThatDoesNotOpenGives22) {
    // The progress callback is left empty here; the missing file is reported through the result
    // code.
    EXPECT_EQ(ReadCalibrationFile(folder.path() / "missing.hex", layout, blocks, {}), 22);
    EXPECT_TRUE(blocks.empty());
}

TEST_F(DownloadCalibrateEcmFile, AFullBlockIsFollowedByOneAtTheSameAddress) {
    // 0x128000 bytes in 128-byte records across 64 KiB pages, then 128 more.
    std::vector<std::string> lines;
    // The loop includes the capacity itself, so one record of 128 bytes lies past a full block and
    // has to open the next.
    for (uint32_t address = 0; address <= kCalibrationBlockCapacity; address += 0x80) {
        if (address % 0x10000 == 0) lines.push_back(upperRecord(uint16_t(address >> 16)));
        // The cast drops the upper address bits, which the last extended address record supplies.
        lines.push_back(dataRecord(uint16_t(address), 0x80));
    }
    lines.push_back(kEndRecord);
    ASSERT_EQ(read(lines), 0);
    EXPECT_EQ(shape(), (std::vector<std::pair<uint32_t, size_t>>{
                           {0, kCalibrationBlockCapacity}, {kCalibrationBlockCapacity, 0x80}}));
    // Block numbers count from 1, so the second block carries 2.
    EXPECT_EQ(blocks[1].number, 2);
    // Progress: 0 first, then rising whole percentages up to 99.
    ASSERT_GT(percentages.size(), 2u);
    // The size assertion above protects these index accesses. Equal neighbours would pass the
    // sorted check, and 100 is not reported by the reader.
    EXPECT_EQ(percentages.front(), 0);
    EXPECT_EQ(percentages[1], 2);
    EXPECT_EQ(percentages.back(), 99);
    EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end()));
}

TEST_F(DownloadCalibrateEcmFile, BoundariesSplitBlocksWhenAsked) {
    const std::vector<std::string> lines = {dataRecord(0x100, 16), dataRecord(0x110, 16),
                                            dataRecord(0x120, 16), kEndRecord};
    // Without the flag the list has no effect and the three records form one block of 48 bytes.
    // With it 0x110 cuts; 0x100 is already the start of a block, and 0x400 is not reached.
    layout.boundaries = {0x100, 0x110, 0x400};
    EXPECT_EQ(read(lines), 0);
    EXPECT_EQ(blocks.size(), 1u);
    layout.splitAtBoundaries = true;
    EXPECT_EQ(read(lines), 0);
    EXPECT_EQ(shape(), (std::vector<std::pair<uint32_t, size_t>>{{0x100, 16}, {0x110, 32}}));
}

TEST_F(DownloadCalibrateEcmFile, ABlockTableCutsOnlyAtItsBlockEnds) {
    // Inside the table's one block a gap does not cut; past it the usual cuts come back.
    layout.cutAtTableEnds = true;
    // An end is the first address after the table block, so the record at 0x120 already belongs to
    // what follows.
    layout.tableEnds = {0x120};
    EXPECT_EQ(read({dataRecord(0x100, 16), dataRecord(0x118, 8), dataRecord(0x120, 8),
                    dataRecord(0x200, 8), kEndRecord}),
              0);
    // The first block spans 0x20 addresses but holds 16 + 8 = 24 bytes: the gap is not filled, so
    // an offset in its data doesn't always equal the distance from its start.
    EXPECT_EQ(shape(),
              (std::vector<std::pair<uint32_t, size_t>>{{0x100, 24}, {0x120, 8}, {0x200, 8}}));
    EXPECT_EQ(blocks[2].number, 3);
}

TEST_F(DownloadCalibrateEcmFile, ATableBlockLargerThanABufferGoesOnInANewBlockWhenAsked) {
    // Table block 1 holds a buffer and 0x100 bytes more, table block 2 follows it.
    const uint32_t firstEnd = kCalibrationBlockCapacity + 0x100;
    std::vector<std::string> lines;
    // The bound lets in exactly one record at the table block's end, which becomes the whole of
    // table block 2.
    for (uint32_t address = 0; address < firstEnd + 0x80; address += 0x80) {
        if (address % 0x10000 == 0) lines.push_back(upperRecord(uint16_t(address >> 16)));
        lines.push_back(dataRecord(uint16_t(address), 0x80));
    }
    lines.push_back(kEndRecord);
    layout.cutAtTableEnds = true;
    layout.tableEnds = {firstEnd, firstEnd + 0x80};
    // Without asking, the table block stays one block, whatever its size.
    ASSERT_EQ(read(lines), 0);
    EXPECT_EQ(shape(), (std::vector<std::pair<uint32_t, size_t>>{{0, firstEnd}, {firstEnd, 0x80}}));
    layout.continueFullTableBlocks = true;
    ASSERT_EQ(read(lines), 0);
    // The first table block splits into a full buffer and the remaining 0x100 bytes. The cut at
    // the table's end still applies, so the next record does not join that remainder.
    EXPECT_EQ(shape(), (std::vector<std::pair<uint32_t, size_t>>{{0, kCalibrationBlockCapacity},
                                                                 {kCalibrationBlockCapacity, 0x100},
                                                                 {firstEnd, 0x80}}));
    // Numbers follow the blocks cut and not the table's own: table block 2 is number 3 here.
    EXPECT_EQ(blocks[2].number, 3);
}

TEST(DownloadCalibrateEcmBlockTable, ReadsFieldsOfEitherWidth) {
    // Type 61 has no spare bytes; starts of four bytes, lengths of two.
    std::vector<uint8_t> table = {0, 0, 0x00, 0x01, 2, 0};  // chunk size 0x100, two modules
    // Each list begins with the width of its fields, and the fields are low byte first: 00 80 01
    // 00 is 0x18000 in four bytes, 34 12 is 0x1234 in two.
    table.insert(table.end(), {4, 0x00, 0x00, 0x01, 0x00, 0x00, 0x80, 0x01, 0x00});
    table.insert(table.end(), {2, 0x00, 0x80, 0x34, 0x12});
    const auto read = DecodeBlockTable(table, 61);
    // Stops the test before the empty result would be dereferenced.
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->chunkSize, 0x100);
    EXPECT_EQ(read->starts, (std::vector<uint32_t>{0x10000, 0x18000}));
    EXPECT_EQ(read->lengths, (std::vector<uint32_t>{0x8000, 0x1234}));
    // A table that ends before its last length, or before its count.
    EXPECT_FALSE(DecodeBlockTable(std::span(table).first(table.size() - 1), 61));
    // Five bytes end in the middle of the two-byte count, so the table is refused before any field
    // is read.
    EXPECT_FALSE(DecodeBlockTable(std::span(table).first(5), 61));
}

TEST_F(DownloadCalibrateEcmFile, AVeryLongLineIsReadWhole) {
    // Two records share one line with 100000 spaces between them. The eight bytes expected prove
    // that the second is reached and joined to the first, so neither the length nor the spaces end
    // the reading.
    std::string longLine = dataRecord(0, 4) + std::string(100000, ' ') + dataRecord(4, 4);
    EXPECT_EQ(read({longLine, kEndRecord}), 0);
    EXPECT_EQ(shape(), (std::vector<std::pair<uint32_t, size_t>>{{0, 8}}));
}

}  // namespace
}  // namespace download::test
