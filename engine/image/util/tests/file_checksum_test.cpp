// The whole-file checks over streams and files: the three places of the stored checksum,
// line ends, stamping in place, and what fails.
#include "util/file_checksum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "util/text_checksum.h"
#include "util/text_record.h"
#include "util_fixtures.h"

namespace util {
namespace {

using test::ScratchFolder;
using test::streamOf;
using test::textOf;

// Records whose own checksums are right, so stamping an end-record file leaves them as they are.
const std::vector<std::string> kBody = {"*H3.8 CAL", ":0400000000FC", ":02000010FFEF"};

// Gives at least the asked number of upper-case digits, padded with zeros: hex(0x1B, 4) is "001B".
// A value that needs more digits is not cut, so callers pass one that fits.
std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}
// Chains the checksum, each line starting from the result of the one before. Line ends are left
// out, which loses nothing because TextChecksum16 passes over control characters, so one value
// serves LF and CR LF files alike. The parameter 1 must match the 1 the tests hand to the checks.
uint16_t checksumOf(const std::vector<std::string>& lines, uint16_t start = 0) {
    for (const std::string& line : lines) start = TextChecksum16(start, line.c_str(), 0, 1);
    return start;
}
std::string joined(const std::vector<std::string>& lines, const std::string& eol) {
    std::string out;
    for (const std::string& line : lines) out += line + eol;
    return out;
}
// A file whose first line holds the checksum of the rest.
std::string firstLineFile(const std::string& eol = "\n", const std::string& header = "") {
    // An empty header asks for the right checksum; any other text stands as the first line
    // unchanged, which is how the cases plant a bad one.
    return (header.empty() ? hex(checksumOf(kBody), 4) : header) + eol + joined(kBody, eol);
}
// A file whose first line is a ":04" record holding the checksum, low byte first.
std::string hexHeaderFile(const std::string& eol = "\n", bool right = true) {
    // These ten digits follow the checksum field in the header record. They are hashed first, so
    // the body's checksum starts from theirs.
    const std::string kept = "0010020000";
    uint16_t value = checksumOf(kBody, TextChecksum16(0, kept.c_str(), 10, 1));
    // One bit flips in each byte before the record checksum is appended, so a wrong header is
    // still a valid record and only the file's checksum can fail it.
    if (!right) value ^= 0x0101;
    // The bytes are swapped to put the low one first: 0x218C is written as "8C21". With ":04" and
    // the kept digits that makes 17 characters, and the appended record checksum brings the line
    // to 19.
    std::string record = ":04" + hex(uint16_t((value << 8) | (value >> 8)), 4) + kept;
    HexRecordChecksum(record, kHexChecksumAppend);
    return record + eol + joined(kBody, eol);
}
// A file that ends in the "*E" record of the lines before it.
std::string endRecordText(uint16_t value) {
    // The complement brings the two checksum bytes to zero modulo 256: for 0x218C, 0x21 + 0x8C is
    // 0xAD and the complement 0x53, giving "*E218C53". The outer mask turns the 0x100 of a zero
    // sum into 00 and also holds for sums above 0x100, where the unsigned subtraction wraps.
    const unsigned complement = (0x100u - ((value >> 8) + (value & 0xFFu))) & 0xFFu;
    return "*E" + hex(value, 4) + hex(complement, 2);
}
std::string endRecordFile(const std::string& eol = "\n") {
    return joined(kBody, eol) + endRecordText(checksumOf(kBody)) + eol;
}

bool streamCheck(const std::string& text, int mode) {
    com::Ptr<IStream> stream = streamOf(text);
    return CheckStreamChecksum(stream, mode, 1);
}

TEST(UtilFileChecks, ChecksTheStoredChecksumWhereverItStands) {
    std::string lowerCase = firstLineFile();
    for (int i = 0; i < 4; ++i) lowerCase[i] = char(std::tolower(lowerCase[i]));
    std::string wrongComplement = endRecordFile();
    // The file ends in a single "\n", so this is the last complement digit; the four checksum
    // digits stay right and only the complement can fail the check.
    wrongComplement[wrongComplement.size() - 2] ^= 1;
    // Index 17 of the hex header is the first digit of its record checksum, so erasing or
    // inserting there gives lines of 18 and 20 characters around an untouched checksum field. The
    // stamping case shows that a missing end record is not added.
    struct Case {
        const char* name;
        std::string text;
        int mode;
        bool ok;
    } const cases[] = {
        {"first line", firstLineFile(), kCheckFirstLine, true},
        {"first line, CR LF line ends", firstLineFile("\r\n"), kCheckFirstLine, true},
        {"first line in lower case", lowerCase, kCheckFirstLine, true},
        {"first line of 5 characters", firstLineFile("\n", "0" + hex(checksumOf(kBody), 4)),
         kCheckFirstLine, false},
        {"first line not hex", firstLineFile("\n", "WXYZ"), kCheckFirstLine, false},
        {"first line wrong", firstLineFile("\n", hex(checksumOf(kBody) ^ 1, 4)), kCheckFirstLine,
         false},
        {"hex header", hexHeaderFile(), kCheckHexHeader, true},
        {"hex header, CR LF line ends", hexHeaderFile("\r\n"), kCheckHexHeader, true},
        {"hex header wrong", hexHeaderFile("\n", false), kCheckHexHeader, false},
        {"hex header of 18 characters", hexHeaderFile().erase(17, 1), kCheckHexHeader, false},
        {"hex header of 20 characters", hexHeaderFile().insert(17, "0"), kCheckHexHeader, false},
        {"end record", endRecordFile(), kCheckEndRecord, true},
        {"end record, CR LF line ends", endRecordFile("\r\n"), kCheckEndRecord, true},
        {"end record, wrong complement", wrongComplement, kCheckEndRecord, false},
        {"no end record", joined(kBody, "\n"), kCheckEndRecord, false},
        {"no end record, stamping", joined(kBody, "\n"), kStampEndRecord, false},
        {"empty", "", kCheckFirstLine, false},
        {"a line of 1024 characters", firstLineFile() + std::string(1024, 'x') + "\n",
         kCheckFirstLine, false},
        {"unknown mode", firstLineFile(), 6, false},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(streamCheck(c.text, c.mode), c.ok);
        EXPECT_EQ(CheckFileChecksumFile(folder.write("case.txt", c.text), c.mode, 1), c.ok);
    }
    EXPECT_FALSE(CheckStreamChecksum(nullptr, kCheckFirstLine, 1));
    EXPECT_FALSE(CheckFileChecksumFile(folder.path() / "missing.txt", kCheckFirstLine, 1));
}

TEST(UtilFileChecks, StampingARightFileWritesNothing) {
    // Lower-case digits are right, but a stamp would write them in upper case.
    std::string first = firstLineFile();
    for (int i = 0; i < 4; ++i) first[i] = char(std::tolower(first[i]));
    std::string hexHeader = hexHeaderFile();
    for (int i = 3; i < 7; ++i) hexHeader[i] = char(std::tolower(hexHeader[i]));
    std::string end = endRecordFile();
    // The last seven characters are six digits and the line end; the loop stops before the line
    // end and leaves "*E" alone.
    for (std::size_t i = end.size() - 7; i < end.size() - 1; ++i)
        end[i] = char(std::tolower(end[i]));
    for (auto [text, mode] :
         {std::pair{first, kStampFirstLine}, std::pair{hexHeader, kStampHexHeader},
          std::pair{end, kStampEndRecord}}) {
        SCOPED_TRACE(mode);
        com::Ptr<IStream> stream = streamOf(text);
        EXPECT_TRUE(CheckStreamChecksum(stream, mode, 1));
        EXPECT_EQ(textOf(stream), text);
    }
}

// Each stale value has the width of the right one, so the stamped text keeps its length, its
// leading white space, its line ends and even a missing final line end.
TEST(UtilFileChecks, StampingWritesTheChecksumInPlace) {
    struct Case {
        const char* name;
        std::string stale;
        std::string stamped;
        int mode;
    } const cases[] = {
        {"first line", firstLineFile("\r\n", "0000"), firstLineFile("\r\n"), kStampFirstLine},
        {"first line after white space", firstLineFile("\n", "  0000"),
         firstLineFile("\n", "  " + hex(checksumOf(kBody), 4)), kStampFirstLine},
        {"hex header", hexHeaderFile("\n", false), hexHeaderFile(), kStampHexHeader},
        {"end record", joined(kBody, "\r\n") + "*E000000\r\n", endRecordFile("\r\n"),
         kStampEndRecord},
        {"end record as the last line without a line end", joined(kBody, "\n") + "*E000000",
         joined(kBody, "\n") + endRecordText(checksumOf(kBody)), kStampEndRecord},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        com::Ptr<IStream> stream = streamOf(c.stale);
        ASSERT_TRUE(CheckStreamChecksum(stream, c.mode, 1));
        EXPECT_EQ(textOf(stream), c.stamped);

        const auto file = folder.write("stale.txt", c.stale);
        ASSERT_TRUE(CheckFileChecksumFile(file, c.mode, 1));
        EXPECT_EQ(ScratchFolder::read(file), c.stamped);
        // The file must now pass the check itself, whose mode is taken to be one above its
        // stamp's.
        EXPECT_TRUE(CheckFileChecksumFile(file, c.mode + 1, 1));
    }
}

// Stamping an end-record file gives every data record a fresh record checksum; header and
// block lines stay as they are.
TEST(UtilFileChecks, StampingAFileRestampsItsDataRecords) {
    // The sums behind the fresh digits: 04 and four zero bytes need FC to reach 0x100, and 02 + 10
    // + FF is 0x111, whose low byte 11 needs EF.
    const std::vector<std::string> stale = {"*H3.8 header", ":0400000000AA", "B block line",
                                            ":02000010FF00"};
    const std::vector<std::string> fresh = {"*H3.8 header", ":0400000000FC", "B block line",
                                            ":02000010FFEF"};
    ScratchFolder folder;
    const auto file = folder.write("records.txt", joined(stale, "\r\n") + "*E000000\r\n");
    ASSERT_TRUE(CheckFileChecksumFile(file, kStampEndRecord, 1));
    // The end record holds the checksum of the fresh lines, so the file checksum has to be taken
    // over the restamped text; one taken over the stale text would not match here.
    EXPECT_EQ(ScratchFolder::read(file),
              joined(fresh, "\r\n") + endRecordText(checksumOf(fresh)) + "\r\n");
    EXPECT_TRUE(CheckFileChecksumFile(file, kCheckEndRecord, 1));

    const auto shortLine = folder.write("short.txt", ":0400000000FC\nAB\n*E000000\n");
    EXPECT_FALSE(CheckFileChecksumFile(shortLine, kStampEndRecord, 1));
}

// The crc attribute of a format 4.5 file.
std::string xmlFile(const std::string& digits, const std::string& eol = "\n") {
    return "<?xml version=\"1.0\"?>" + eol + "<tool_interface_spec crc=\"" + digits +
           "\" version=\"4.5\">" + eol + "  <parameter id=\"12\"/>" + eol +
           "</tool_interface_spec>" + eol;
}
// The checksum is taken with "0000" in the attribute, because it can't cover its own digits. The
// lines repeat the text of xmlFile and must change with it.
std::string rightDigits() {
    const std::vector<std::string> lines = {"<?xml version=\"1.0\"?>",
                                            "<tool_interface_spec crc=\"0000\" version=\"4.5\">",
                                            "  <parameter id=\"12\"/>", "</tool_interface_spec>"};
    return hex(checksumOf(lines), 4);
}

TEST(UtilCrcAttribute, ChecksAndStampsTheAttribute) {
    ScratchFolder folder;
    // Here mode 1 checks and mode 0 stamps. Level 38 fails a file that passes at 45, and the
    // attribute must hold exactly four digits before its closing quote.
    struct Case {
        const char* name;
        std::string text;
        int mode;
        int level;
        bool ok;
    } const cases[] = {
        {"right", xmlFile(rightDigits()), 1, 45, true},
        {"right, CR LF line ends", xmlFile(rightDigits(), "\r\n"), 1, 45, true},
        {"wrong", xmlFile("0001"), 1, 45, false},
        {"level 38", xmlFile(rightDigits()), 1, 38, false},
        {"five digits before the quote", xmlFile(rightDigits() + "0"), 1, 45, false},
        {"three digits before the quote", xmlFile("123"), 1, 45, false},
        {"no attribute", "<?xml version=\"1.0\"?>\n<a/>\n", 1, 45, false},
        {"unknown mode", xmlFile(rightDigits()), 2, 45, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckCrcAttributeFile(folder.write("case.xml", c.text), c.mode, c.level, 1),
                  c.ok);
    }
    EXPECT_FALSE(CheckCrcAttributeFile(folder.path() / "missing.xml", 1, 45, 1));

    for (const std::string eol : {"\n", "\r\n"}) {
        const auto file = folder.write("stale.xml", xmlFile("0000", eol));
        ASSERT_TRUE(CheckCrcAttributeFile(file, 0, 45, 1));
        EXPECT_EQ(ScratchFolder::read(file), xmlFile(rightDigits(), eol));
    }
}

}  // namespace
}  // namespace util
