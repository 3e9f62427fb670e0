// Compiled files: the header, the CRC field and the check kept while reading, reopening a
// closed handle, seeking, and the field reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "commlib/checksums.h"
#include "commlib/crc_binary_file.h"
#include "files_fixture.h"

namespace {

using commlib_files_test::FilesTest;
using commlib_files_test::str;
using Strings = std::vector<std::string>;

// A body of several buffers' worth of bytes that differ from each other.
std::string body(size_t n = 100) {
    std::string b;
    // The values run 3, 10, 17 and repeat only after 256 bytes, because 7 is odd, so a read from a
    // wrong place shows. The default 100 bytes hold no 0x1A: it first comes at index 113, where
    // 113 * 7 + 3 = 794 has that low byte.
    for (size_t i = 0; i < n; ++i) b.push_back(char(i * 7 + 3));
    return b;
}

// Reads to the end in pieces of `piece` bytes: the bytes and the last status.
std::string readAll(tvlBinaryFile& f, uint16_t piece, TVLStatus& last) {
    // A piece is added only after a successful read, so bytes left over at the end that do not
    // fill a piece are missing from the result. Use pieces of 1 to get them all.
    std::string bytes;
    std::string chunk(piece, '\0');
    while ((last = f.read(chunk.data(), piece)) == TVL_NO_ERROR) bytes += chunk;
    return bytes;
}

class CommlibFilesBinary : public FilesTest {};

TEST_F(CommlibFilesBinary, ReadingInOrderDecidesTheCheck) {
    const std::string header = "TVL: test : 1.0 :";
    const std::string good = tvldata::compiledFile(header, body());
    // The header's 17 characters stand at 0 to 16 and the 0x1A at 17, so the CRC field is at 18
    // and 19 and the body starts at 20. The flip at crcAt + 2 + 50 thus hits body byte 50.
    const size_t crcAt = header.size() + 1;
    const struct {
        const char* what;
        size_t flip;  // byte to change; npos: none
        tvlCheckState state;
    } rows[] = {
        {"intact", std::string::npos, TVL_CHECK_GOOD},
        {"body byte changed", crcAt + 2 + 50, TVL_CHECK_FAILED},
        {"last byte changed", good.size() - 1, TVL_CHECK_FAILED},
        {"CRC field changed", crcAt, TVL_CHECK_FAILED},
        {"header byte changed", 3, TVL_CHECK_GOOD},
    };
    for (const auto& r : rows) {
        std::string bytes = good;
        // Flipping this bit turns header byte 3 from ':' (0x3A) into '*' (0x2A), so the header
        // still ends at the same place. That row stays good because the CRC covers only the body.
        if (r.flip != std::string::npos) bytes[r.flip] = char(bytes[r.flip] ^ 0x10);
        const std::string path = put("file.qzm", bytes);
        tvlCRCBinaryFile f(str(path), 1, 16);
        ASSERT_EQ(f.status(), TVL_NO_ERROR) << r.what;
        // Opening the file must not decide the check; the verdict comes only once the body has
        // been read through.
        EXPECT_EQ(f.checkState(), TVL_CHECK_UNDECIDED) << r.what;
        TVLStatus last;
        EXPECT_EQ(readAll(f, 7, last).size(), 98u) << r.what;  // whole pieces of 7
        // Fourteen pieces of 7 leave 2 of the 100 bytes. The failed read must have used them up,
        // so even a request for 2 now finds the end.
        EXPECT_EQ(f.read(nullptr, 2), TVL_FILE_EOF) << r.what;
        EXPECT_EQ(f.checkState(), r.state) << r.what;
        // The whole list is compared, so a second report of the same failure would fail the test
        // as well.
        EXPECT_EQ(reports_.take(),
                  r.state == TVL_CHECK_FAILED ? Strings{path + ": Failed CRC check"} : Strings{})
            << r.what;
    }
}

TEST_F(CommlibFilesBinary, HeaderEndsAtTheFirst1AAndKeeps1024Characters) {
    // Characters beyond the first 1024 are dropped from header() but must still be skipped in the
    // file: the CRC field is expected after the 0x1A at offset 2000.
    const std::string longHeader(2000, 'h');
    // The body itself starts with 0x1A, so a reader that searched on past the first one would take
    // the wrong bytes for the CRC field and the body.
    const std::string inner = "\x1A" + body();
    const struct {
        const char* what;
        short headerExpected;
        std::string header;  // as written
        // A reference is enough: a temporary from body() bound here by the braces lives as long as
        // the rows.
        const std::string& body;
        std::string kept;
    } rows[] = {
        {"header of 0x1A alone", 1, "", body(), ""},
        {"2000-character header", 1, longHeader, body(), std::string(1024, 'h')},
        {"no header expected", 0, "", body(), ""},
        {"0x1A inside the body", 1, "ab", inner, "ab"},
    };
    for (const auto& r : rows) {
        const std::string file = r.headerExpected ? tvldata::compiledFile(r.header, r.body)
                                                  : tvldata::compiledFile(r.body);
        tvlCRCBinaryFile f(str(put("file.qzm", file)), r.headerExpected, 128);
        ASSERT_EQ(f.status(), TVL_NO_ERROR) << r.what;
        EXPECT_STREQ(f.header().at(0), r.kept.c_str()) << r.what;
        // The CRC field follows the header's 0x1A, and the body follows it.
        EXPECT_EQ(f.storedCrc(), tvldata::crc16(r.body)) << r.what;
        TVLStatus last;
        EXPECT_EQ(readAll(f, 1, last), r.body) << r.what;
        EXPECT_EQ(last, TVL_FILE_EOF) << r.what;
        EXPECT_EQ(f.checkState(), TVL_CHECK_GOOD) << r.what;
    }
    EXPECT_EQ(reports_.take(), Strings{});
}

TEST_F(CommlibFilesBinary, BrokenContainersAreRefused) {
    const std::string missing = (dir_ / "missing.qzm").string();
    const struct {
        const char* what;
        std::string bytes;
        short headerExpected;
        TVLStatus status;
        // Both kinds of damage give TVL_FILE_FMT, but only a file that ends before its CRC field
        // is complete is reported. In the first row the 0x1A is followed by one of the two bytes;
        // in the last the header never ends.
        bool crcMissing;
    } rows[] = {
        {"one byte short of the CRC field", "TVL\x1A\x01", 1, TVL_FILE_FMT, true},
        {"empty file without header", "", 0, TVL_FILE_FMT, true},
        {"header without 0x1A", "TVL header and no end", 1, TVL_FILE_FMT, false},
    };
    for (const auto& r : rows) {
        const std::string path = put("file.qzm", r.bytes);
        tvlCRCBinaryFile f(str(path), r.headerExpected, 128);
        EXPECT_EQ(f.status(), r.status) << r.what;
        EXPECT_EQ(reports_.take(), r.crcMissing ? Strings{"File CRC missing: " + path} : Strings{})
            << r.what;
    }

    // A missing file is reported on every attempt, and every read fails the same way.
    tvlCRCBinaryFile f(str(missing), 1, 128);
    EXPECT_EQ(f.status(), TVL_NO_FILE);
    uint8_t byte;
    EXPECT_EQ(f.read(&byte, 1), TVL_NO_FILE);
    EXPECT_EQ(f.status(), TVL_NO_FILE);
    EXPECT_EQ(reports_.take(),
              (Strings{missing + ": File not found", missing + ": File not found"}));
}

TEST_F(CommlibFilesBinary, SeekStopsTheCheckUntilVerifyToEndRereads) {
    const std::string good = tvldata::compiledFile("hdr", body());
    std::string bad = good;
    // The body starts at 6, so this is body byte 54. It lies beyond the seek target at body byte
    // 40, which means the changed byte is read and still must not lead to a verdict.
    bad[60] = char(bad[60] ^ 1);
    for (const auto& [what, bytes, state] : {std::tuple{"intact", good, TVL_CHECK_GOOD},
                                             std::tuple{"changed", bad, TVL_CHECK_FAILED}}) {
        const std::string path = put("file.qzm", bytes);
        tvlCRCBinaryFile f(str(path), 1, 16);
        uint8_t b[4];
        // Reading in order first gives the seek a running check to stop.
        ASSERT_EQ(f.read(b, 4), TVL_NO_ERROR) << what;
        ASSERT_EQ(f.seek(6 + 40), TVL_NO_ERROR) << what;  // past header, 0x1A and CRC field
        TVLStatus last;
        EXPECT_EQ(readAll(f, 1, last), bytes.substr(6 + 40)) << what;
        EXPECT_EQ(f.checkState(), TVL_CHECK_UNDECIDED) << what;
        EXPECT_EQ(reports_.take(), Strings{}) << what;

        // The result says only that the file could be read to its end. A CRC mismatch shows in
        // checkState() and in the report, so both rows expect TVL_NO_ERROR here.
        EXPECT_EQ(f.verifyToEnd(), TVL_NO_ERROR) << what;
        EXPECT_EQ(f.checkState(), state) << what;
        EXPECT_EQ(reports_.take(),
                  state == TVL_CHECK_FAILED ? Strings{path + ": Failed CRC check"} : Strings{})
            << what;
        // Random access goes on after the check.
        ASSERT_EQ(f.seek(6 + 10), TVL_NO_ERROR) << what;
        ASSERT_EQ(f.read(b, 1), TVL_NO_ERROR) << what;
        EXPECT_EQ(char(b[0]), body()[10]) << what;
    }
}

TEST_F(CommlibFilesBinary, SeekToTheEndLeavesTheCheckUndecided) {
    const std::string file = tvldata::compiledFile("hdr", body());
    tvlCRCBinaryFile f(str(put("file.qzm", file)), 1, 16);
    // The file has 3 + 1 + 2 + 100 = 106 bytes, so this position is just past the last one. The
    // end is reached with the body unread, which must give neither a verdict nor a report.
    EXPECT_EQ(f.seek(int32_t(file.size())), TVL_FILE_EOF);
    EXPECT_EQ(f.checkState(), TVL_CHECK_UNDECIDED);
    EXPECT_EQ(reports_.take(), Strings{});
    EXPECT_EQ(f.verifyToEnd(), TVL_NO_ERROR);
    EXPECT_EQ(f.checkState(), TVL_CHECK_GOOD);
}

TEST_F(CommlibFilesBinary, ClosedHandleReopensWhereReadingStopped) {
    const std::string path = put("file.qzm", tvldata::compiledFile("hdr", body()));
    tvlCRCBinaryFile f(str(path), 1, 16);
    std::string bytes;
    char piece[5];
    TVLStatus status;
    // The handle is closed after each piece of 5, which does not divide the 16-byte buffer, so
    // closes also fall in the middle of a buffer. The 100 bytes make 20 whole pieces, and nothing
    // is lost at the end.
    while ((status = f.read(piece, sizeof piece)) == TVL_NO_ERROR) {
        bytes.append(piece, sizeof piece);
        ASSERT_EQ(f.close(), TVL_NO_ERROR);
    }
    EXPECT_EQ(status, TVL_FILE_EOF);
    EXPECT_EQ(bytes, body());
    // A good check shows that the running CRC also survives each close and reopening.
    EXPECT_EQ(f.checkState(), TVL_CHECK_GOOD);
}

TEST_F(CommlibFilesBinary, FieldsReadLittleEndian) {
    const std::string fields = tvldata::Fields()
                                   .u16(0xBEEF)
                                   .u32(0x12345678)
                                   .string("a string longer than the buffer")
                                   .string("")
                                   .date(12, 31, 1999)
                                   .version(1, 2)
                                   .u16(7)  // a string that ends early
                                   .raw("abc")
                                   .bytes();
    // With a buffer of 16 bytes the 31-character string cannot come from one filling, so the read
    // has to join pieces.
    tvlCRCBinaryFile f(str(put("file.qzm", tvldata::compiledFile(fields))), 0, 16);
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    tvlString s1, s2;
    tvlDate date;
    tvlVersion version;
    // The fields carry no tags, so the reads must follow the order in which they were written.
    EXPECT_EQ(f.readUint16(u16), TVL_NO_ERROR);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(f.readUint32(u32), TVL_NO_ERROR);
    EXPECT_EQ(u32, 0x12345678u);
    EXPECT_EQ(f.readString(s1), TVL_NO_ERROR);
    EXPECT_STREQ(s1.at(0), "a string longer than the buffer");
    EXPECT_EQ(f.readString(s2), TVL_NO_ERROR);
    EXPECT_STREQ(s2.at(0), "");
    EXPECT_EQ(f.readDate(date), TVL_NO_ERROR);
    EXPECT_EQ((std::vector<int>{date.month, date.day, date.valid, date.year}),
              (std::vector<int>{12, 31, 1, 1999}));
    EXPECT_EQ(f.readVersion(version), TVL_NO_ERROR);
    EXPECT_EQ(version, tvlVersion(1, 2));
    // The last string announces 7 characters and only 3 follow. The text set beforehand shows that
    // a failed readString() leaves its target alone and does not hand over the part it found.
    tvlString kept = str("kept");
    EXPECT_EQ(f.readString(kept), TVL_FILE_EOF);
    EXPECT_STREQ(kept.at(0), "kept");
}

// Runs of numbers longer than the stack block the run reader decodes through, and crossing
// many buffer edges, read as the same numbers one at a time would; a run the file cuts short
// fails with TVL_FILE_EOF.
TEST_F(CommlibFilesBinary, NumberRunsReadLikeSingleNumbers) {
    std::vector<uint16_t> shorts(150);
    std::vector<uint32_t> longs(130);
    tvldata::Fields fields;
    // Each number is stored for the comparison and written to the file in one step. A step adds 1
    // to the high byte and 2 to the low one, so swapped or skipped bytes show. At i = 127 the
    // value is 0xFFFF, and at 128 the cast wraps it to 0x0101.
    for (size_t i = 0; i < shorts.size(); ++i)
        fields.u16(shorts[i] = uint16_t(0x0102 * i + 0x8001));
    for (size_t i = 0; i < longs.size(); ++i)
        fields.u32(longs[i] = uint32_t(0x01020304u * i + 0x80000001u));
    fields.u16(1).u16(2).raw("x");
    tvlCRCBinaryFile f(str(put("file.qzm", tvldata::compiledFile(fields.bytes()))), 0, 16);
    std::vector<uint16_t> shortsRead(shorts.size());
    std::vector<uint32_t> longsRead(longs.size());
    EXPECT_EQ(f.readUint16s(shortsRead.data(), uint32_t(shortsRead.size())), TVL_NO_ERROR);
    EXPECT_EQ(shortsRead, shorts);
    EXPECT_EQ(f.readUint32s(longsRead.data(), uint32_t(longsRead.size())), TVL_NO_ERROR);
    EXPECT_EQ(longsRead, longs);
    // Three numbers need 6 bytes and only 5 are left: two whole numbers and the single "x".
    uint16_t last[3] = {};
    EXPECT_EQ(f.readUint16s(last, 3), TVL_FILE_EOF);
    // The run that failed must still have taken the file to its end, or the check could not be
    // decided.
    EXPECT_EQ(f.checkState(), TVL_CHECK_GOOD);
}

// Composite reads hold the file's lock across their parts, so threads sharing one file each
// get whole strings.
TEST_F(CommlibFilesBinary, ThreadsSharingAFileReadWholeStrings) {
    constexpr int kStrings = 400;
    tvldata::Fields fields;
    for (int i = 0; i < kStrings; ++i) fields.string("string " + std::to_string(i));
    tvlCRCBinaryFile f(str(put("file.qzm", tvldata::compiledFile(fields.bytes()))), 0, 16);
    // The four lists exist before the first thread starts and the outer vector does not grow
    // afterwards, so the references stay good. Each thread writes only to its own list, which
    // therefore needs no lock.
    std::vector<std::vector<std::string>> seen(4);
    std::vector<std::thread> threads;
    for (auto& mine : seen)
        threads.emplace_back([&f, &mine] {
            tvlString s;
            while (f.readString(s) == TVL_NO_ERROR) mine.emplace_back(s.at(0));
        });
    // The lists may be read only after every thread has been joined.
    for (auto& t : threads) t.join();
    std::vector<bool> found(kStrings);
    for (const auto& mine : seen)
        for (const auto& s : mine) {
            // "string " has 7 characters, so the rest is the number: "string 12" gives 12.
            const int i = std::stoi(s.substr(7));
            EXPECT_EQ(s, "string " + std::to_string(i));
            // No number may come up twice. Together with the count of 400 below, this shows that
            // each string went to exactly one thread.
            EXPECT_FALSE(found[i]) << s;
            found[i] = true;
        }
    EXPECT_EQ(std::count(found.begin(), found.end(), true), kStrings);
    // The threads together read the file once in order, whichever of them took a given string, so
    // the check can reach its verdict.
    EXPECT_EQ(f.checkState(), TVL_CHECK_GOOD);
}

}  // namespace
