// Hex records and the data section every calibration file level shares: parsing, record
// checksums, the blocks a load builds and the records a write produces.
#include <gtest/gtest.h>

#include "cal_bin_image_impl.h"
#include "hex_record.h"
#include "image_fixtures.h"

namespace image::test {
namespace {

// A level without a header part: every line is data, so the base's own steps show.
class DataOnlyFormat : public CCalBinImageImpl {
  public:
    using CCalBinImageImpl::CCalBinImageImpl;
    // These four overrides report success and read or write nothing, so a load starts with the
    // data section at the first line and a write puts out data records alone.
    bool CheckFileCRC(IStream*, bool) override { return true; }
    bool ReadHeaderRecordData(util::CStreamReader&) override { return true; }
    bool WriteHeaderRecordData(IStream*) override { return true; }
    bool IsTheRightFormat(util::CStreamReader&) override { return true; }
};

// Works on its own copy, because RecordChecksum with true changes the line it is given. The
// checksum is the two's complement of the byte sum: for 02 01 00 00 12 34 the sum is 49 hex, which
// gives B7.
std::string withChecksum(std::string line) {
    RecordChecksum(line, true);
    return line;
}

// A linear address record gets its length and data from value: the upper half of 0x00010000 is
// written as the word 0001 with length 02, though the test never sets a length.
TEST(ImageRecords, FormatsRecordsInUpperCaseWithTheirChecksum) {
    HexRecord linear;
    linear.type = kLinearAddressRecord;
    linear.value = 0x00010000;
    EXPECT_EQ(withChecksum(linear.format()), ":020000040001F9");
    HexRecord data;
    data.length = 2;
    data.address = 0x0100;
    data.data[0] = 0x12;
    data.data[1] = 0x34;
    EXPECT_EQ(withChecksum(data.format()), ":020100001234B7");
    HexRecord end;
    end.type = kEndOfFileRecord;
    EXPECT_EQ(withChecksum(end.format()), ":00000001FF");
    data.data[0] = 0xAB;
    EXPECT_EQ(withChecksum(data.format()), ":02010000AB341E");
}

// The check accepts hex digits in either case, but refuses a line without its leading colon and a
// checksum that is one too low or one too high.
TEST(ImageRecords, ChecksRecordChecksums) {
    struct Case {
        const char* line;
        bool ok;
    } const cases[] = {
        {":020100001234B7", true},  {":020100001234b7", true},
        {":02010000ab341e", true},  {":020100001234B6", false},
        {":020100001234B8", false}, {"020100001234B7", false},
        {":00000001FF", true},      {"", false},
    };
    for (const Case& c : cases) {
        // RecordChecksum takes a string it may also write to, so the literal has to be copied into
        // a variable even for a mere check.
        std::string line = c.line;
        EXPECT_EQ(RecordChecksum(line, false), c.ok) << c.line;
    }
}

// parse and valid answer different questions. A line whose length, address and type can be read
// counts as parsed even if its data is short, as in :0201000012, which announces two bytes and has
// one. The end-of-file record parses too but is not marked valid, so a caller has to recognise it
// by its type.
TEST(ImageRecords, ParsesRecordsAndTellsWhetherTheyAreComplete) {
    struct Case {
        const char* line;
        bool parsed, valid;
        uint8_t type;
        uint32_t value;
    } const cases[] = {
        {":020100001234B7", true, true, 0x00, 0},
        {":0201000012", true, false, 0x00, 0},  // data byte missing
        {":02010000123G", true, false, 0x00, 0},
        {":00000001FF", true, false, 0x01, 0},
        {":020000040001F9", true, true, 0x04, 0x10000},
        {":020000021000EC", true, true, 0x02, 0x100000},
        {":0100000400FB", true, false, 0x04, 0},  // a linear address needs its word
        {":0000000", false, false, 0, 0},
        {":0Z00000100", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        HexRecord record;
        EXPECT_EQ(record.parse(c.line), c.parsed) << c.line;
        EXPECT_EQ(record.valid, c.valid) << c.line;
        // The type is compared just for parsed lines. For a refused line valid must still be false
        // and value 0.
        if (c.parsed) {
            EXPECT_EQ(record.type, c.type) << c.line;
        }
        EXPECT_EQ(record.value, c.value) << c.line;
    }
}

class ImageDataSection : public ImageTest {
  protected:
    bool load(const std::string& text) { return loadText(format_, text, headers_, list_); }
    // The level is a parameter because it decides how many data bytes go on one line; headers_ and
    // list_ are shared with load, so a test can write what it has loaded.
    std::string write(const char* level) {
        DataOnlyFormat format(level);
        com::Ptr<IStream> stream = com::makeMemoryStream();
        EXPECT_TRUE(format.WriteRecords(stream, headers_, list_));
        return textOf(stream);
    }
    // Data records of `bytes` at `address`, 16 to a line, with the type-04 records needed.
    static std::string dataRecords(uint32_t address, const Bytes& bytes) {
        std::string out;
        // Each call starts in page 0, so text joined from several calls must not go back below
        // 0x10000 after a higher page. The page is looked at just once per line, so data that
        // crosses a page must start at a multiple of 16.
        uint32_t upper = 0;
        for (std::size_t at = 0; at < bytes.size(); at += 16) {
            const uint32_t a = address + uint32_t(at);
            if ((a >> 16) != upper) {
                HexRecord linear;
                linear.type = kLinearAddressRecord;
                linear.value = a & 0xFFFF0000;
                out += withChecksum(linear.format()) + "\n";
                upper = a >> 16;
            }
            HexRecord r;
            // The cast keeps the low 16 bits: 0x12340 becomes 2340 after a type-04 record carrying
            // 0001.
            r.address = uint16_t(a);
            r.length = uint8_t(std::min<std::size_t>(16, bytes.size() - at));
            std::copy_n(bytes.begin() + std::ptrdiff_t(at), r.length, r.data.begin());
            out += withChecksum(r.format()) + "\n";
        }
        return out;
    }

    DataOnlyFormat format_{"2.0"};
    HeaderRecordList headers_;
};

// The first jump is a gap inside page 0, from 0x1000 to 0x2000; the second also needs a linear
// address record, which must not produce a block of its own.
TEST_F(ImageDataSection, LoadsBlocksSplitWhereTheAddressesJump) {
    const std::string text = dataRecords(0, counting(0x1000)) +
                             dataRecords(0x2000, counting(0x20)) +
                             dataRecords(0x12340, counting(0x10)) + ":00000001FF\n";
    ASSERT_TRUE(load(text));
    EXPECT_EQ(layoutOf(list_),
              (std::vector<Block>{
                  {0, counting(0x1000)}, {0x2000, counting(0x20)}, {0x12340, counting(0x10)}}));
}

// The short record and the linear address without its word carry correct checksums, so they are
// refused for their length. The good part ends at 0x120, which makes 0x110 a step backwards.
TEST_F(ImageDataSection, RefusesBrokenDataSections) {
    const std::string good = dataRecords(0x100, counting(0x20));
    struct Case {
        const char* name;
        std::string text;
    } const cases[] = {
        {"address lower than the end before",
         good + dataRecords(0x110, counting(4)) + ":00000001FF\n"},
        {"no end-of-file record", good},
        {"bad record checksum", good + ":020200001234B8\n:00000001FF\n"},
        {"record shorter than its length", good + ":0402000012E8\n:00000001FF\n"},
        {"line that is no record", good + "hello\n:00000001FF\n"},
        {"linear address without its word", good + ":0100000400FB\n:00000001FF\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(load(c.text));
        // A failed load keeps the blocks it has read, so without this the next case would meet
        // data already at 0x100 and could fail for the wrong reason.
        ASSERT_EQ(list_.ClearImages(), S_OK);
    }
    // Blocks read before a failure stay.
    EXPECT_FALSE(load(good + dataRecords(0, counting(4))));
    EXPECT_EQ(layoutOf(list_), (std::vector<Block>{{0x100, counting(0x20)}}));
}

// The data runs from 0x10000 to 0xA27C0 and so passes through ten pages. Neither the linear
// address records nor the amount of data may split the resulting block.
TEST_F(ImageDataSection, LoadsContiguousDataBeyondOneRun) {
    const Bytes bytes = counting(600000, 7);
    ASSERT_TRUE(load(dataRecords(0x10000, bytes) + ":00000001FF\n"));
    EXPECT_EQ(layoutOf(list_), (std::vector<Block>{{0x10000, bytes}}));
}

// Of the 40 bytes from 0xFFF8, eight fit below 0x10000. The writer must cut the line there, put
// out a linear address record and go on at 0000 with the other 32.
TEST_F(ImageDataSection, WritesRecordsSplitAtEveryPage) {
    ASSERT_EQ(list_.AddImageData(0, record(0xFFF8, counting(40))), S_OK);
    const Bytes b = counting(40);
    auto line = [&](uint16_t address, std::size_t from, std::size_t n) {
        HexRecord r;
        r.address = address;
        r.length = uint8_t(n);
        std::copy_n(b.begin() + std::ptrdiff_t(from), n, r.data.begin());
        return withChecksum(r.format()) + "\r\n";
    };
    // Level 3.8 writes at most 16 data bytes a line, so the 32 bytes of the second page take two
    // records; level 4.5 below fits them into one.
    EXPECT_EQ(write("3.8"), line(0xFFF8, 0, 8) + ":020000040001F9\r\n" + line(0x0000, 8, 16) +
                                line(0x0010, 24, 16) + ":00000001FF\r\n");
    EXPECT_EQ(write("4.5"),
              line(0xFFF8, 0, 8) + ":020000040001F9\r\n" + line(0x0000, 8, 32) + ":00000001FF\r\n");
}

TEST_F(ImageDataSection, WritesWhatItLoads) {
    const std::string text =
        dataRecords(0x1FFF0, counting(0x30)) + dataRecords(0x30000, counting(5));
    ASSERT_TRUE(load(text + ":00000001FF\n"));
    std::string expected = text + ":00000001FF\n";
    // The writer ends lines with CR LF while dataRecords uses LF. Stepping by two passes the
    // inserted CR and its LF; a smaller step would find the same LF again and never finish.
    for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2)
        expected.insert(at, "\r");
    EXPECT_EQ(write("2.0"), expected);
}

}  // namespace
}  // namespace image::test
