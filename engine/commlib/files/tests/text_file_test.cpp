// Text files: lines across buffer refills, the last line, overlong lines, seeks, reopening a
// closed handle, and the checksum line of checksummed files.
#include "commlib/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commlib/crc_text_file.h"
#include "files_fixture.h"

namespace {

using commlib_files_test::FilesTest;
using commlib_files_test::str;
using Strings = std::vector<std::string>;

// The lines read until a read fails, and that read's status.
Strings readLines(tvlTextFile& f, TVLStatus& last) {
    // Each line is copied into a string of its own, so the list does not depend on later reads.
    // The read that fails adds nothing, and its status is left in last, which is therefore never
    // TVL_NO_ERROR on return.
    Strings lines;
    while ((last = f.readLine()) == TVL_NO_ERROR) lines.emplace_back(f.currentLine().at(0));
    return lines;
}

class CommlibFilesText : public FilesTest {};

// With a buffer of 8, "abcde\nfghij\nk\n" fills it with "abcde\nfg", so the second line starts in
// one filling and ends in the next. "1234567\n" is exactly 8 characters and still fits. A final
// 0x1A counts as the end of the file and does not appear in the line before it.
TEST_F(CommlibFilesText, ReadsLinesAcrossBufferRefills) {
    const struct {
        const char* what;
        std::string text;
        uint16_t buffer;
        Strings lines;
        TVLStatus last;
    } rows[] = {
        {"last line without line end", "a\nbb\r\nccc", 64, {"a\n", "bb\r\n", "ccc"}, TVL_FILE_EOF},
        {"lines across refills",
         "abcde\nfghij\nk\n",
         8,
         {"abcde\n", "fghij\n", "k\n"},
         TVL_FILE_EOF},
        {"line as long as the buffer", "1234567\nx\n", 8, {"1234567\n", "x\n"}, TVL_FILE_EOF},
        {"0x1A ending a carried line",
         "0123456789\nend\x1A",
         16,
         {"0123456789\n", "end"},
         TVL_FILE_EOF},
        {"0x1A after the last line end", "a\n\x1A", 16, {"a\n"}, TVL_FILE_EOF},
        {"empty file", "", 16, {}, TVL_FILE_EOF},
        {"line longer than the buffer", "ab\ncd\n0123456789\n", 8, {"ab\n", "cd\n"}, TVL_FILE_FMT},
    };
    for (const auto& r : rows) {
        // Every row writes the same file name again. The reader of the row before is gone by then,
        // as it lives inside the loop body.
        const std::string path = put("file.txt", r.text);
        tvlTextFile f(str(path), r.buffer);
        ASSERT_EQ(f.status(), TVL_NO_ERROR) << r.what;
        // Zero means that no line has been read yet. After a failed read the number is -1 and the
        // current line is empty, as checked below.
        EXPECT_EQ(f.lineNumber(), 0) << r.what;
        TVLStatus last;
        EXPECT_EQ(readLines(f, last), r.lines) << r.what;
        EXPECT_EQ(last, r.last) << r.what;
        EXPECT_STREQ(f.currentLine().at(0), "") << r.what;
        EXPECT_EQ(f.lineNumber(), -1) << r.what;
        // Two short lines are read first, so the line that does not fit is the third: 11
        // characters against a buffer of 8. Reaching the end of the file is not reported.
        EXPECT_EQ(reports_.take(), r.last == TVL_FILE_FMT
                                       ? Strings{path + ": Line 3 larger than buffer size (" +
                                                 std::to_string(r.buffer) + ")"}
                                       : Strings{})
            << r.what;
    }
}

TEST_F(CommlibFilesText, LineNumbersAndOffsetsFollowTheLines) {
    tvlTextFile f(str(put("file.txt", "one\r\ntwo\nthree\n")), 64);
    // Offsets count the line ends as they are in the file: "one\r\n" takes five characters and
    // "two\n" four, so the lines start at 0, 5 and 9.
    const struct { int32_t number, offset; } expected[] = {{1, 0}, {2, 5}, {3, 9}};
    for (const auto& e : expected) {
        ASSERT_EQ(f.readLine(), TVL_NO_ERROR);
        EXPECT_EQ(f.lineNumber(), e.number);
        EXPECT_EQ(f.lineStartOffset(), e.offset);
    }
    // Reopening starts over at line 1.
    ASSERT_EQ(f.open(), TVL_NO_ERROR);
    ASSERT_EQ(f.readLine(), TVL_NO_ERROR);
    EXPECT_STREQ(f.currentLine().at(0), "one\r\n");
    EXPECT_EQ(f.lineNumber(), 1);
}

TEST_F(CommlibFilesText, SeeksInsideAndOutsideTheBuffer) {
    // Nine lines of 3 characters; a 16-character buffer holds five of them at most. Each
    // row starts where the row before it left the reader.
    std::string text;
    // Stopping at 9 keeps the numbers to one digit. Every line then has 3 characters and line n
    // starts at 3 * (n - 1).
    for (int i = 1; i <= 9; ++i) text += "L" + std::to_string(i) + "\n";
    tvlTextFile f(str(put("file.txt", text)), 16);
    // Leaves the reader at offset 9, behind L3, which is where the first row begins.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(f.readLine(), TVL_NO_ERROR);

    const struct {
        const char* what;
        // 12 is the start of L5. 25 is one character into L9, which starts at 24, so the rest of
        // it is "9\n". 27 is the length of the file, and seeking there is allowed.
        int32_t offset;
        Strings next;  // the lines read after the seek; fewer than two: then the end
    } rows[] = {
        {"back inside the buffer", 3, {"L2\n", "L3\n"}},
        {"ahead inside the buffer, then past it", 12, {"L5\n", "L6\n"}},
        {"ahead inside the refilled buffer", 21, {"L8\n", "L9\n"}},
        {"back outside the buffer", 6, {"L3\n", "L4\n"}},
        {"ahead outside, into a line", 25, {"9\n"}},
        {"to the end", 27, {}},
    };
    for (const auto& r : rows) {
        ASSERT_EQ(f.seek(r.offset), TVL_NO_ERROR) << r.what;
        EXPECT_EQ(f.lineNumber(), -1) << r.what;
        for (const auto& line : r.next) {
            ASSERT_EQ(f.readLine(), TVL_NO_ERROR) << r.what;
            EXPECT_STREQ(f.currentLine().at(0), line.c_str()) << r.what;
            EXPECT_EQ(f.lineNumber(), -1) << r.what;  // unknown until the next open
        }
        // After two lines the last one starts 3 characters past the seek: 12 leads to 15. With no
        // line read since the seek there is no start, hence -1, and that case must be split off
        // because size() - 1 would wrap around for an empty list.
        EXPECT_EQ(f.lineStartOffset(),
                  r.next.empty() ? -1 : r.offset + 3 * int32_t(r.next.size() - 1))
            << r.what;
        // These rows have used up the file. The row for offset 27 follows such a read, so it also
        // shows that a seek works once the end has been reached.
        if (r.next.size() < 2) {
            EXPECT_EQ(f.readLine(), TVL_FILE_EOF) << r.what;
        }
    }
}

TEST_F(CommlibFilesText, ClosedHandleReopensWhereReadingStopped) {
    // A 16-character buffer takes in "first line\n" and the five characters "secon". After a
    // close, reading must go on at offset 11, where the next line starts, and not at the place the
    // file itself had been read to.
    tvlTextFile f(str(put("file.txt", "first line\nsecond line\nthird\nlast")), 16);
    Strings lines;
    while (f.readLine() == TVL_NO_ERROR) {
        lines.emplace_back(f.currentLine().at(0));
        // No open call follows: the next readLine has to open the file again by itself.
        ASSERT_EQ(f.close(), TVL_NO_ERROR);
    }
    EXPECT_EQ(lines, (Strings{"first line\n", "second line\n", "third\n", "last"}));
    // Also after a seek that only moved within the buffer.
    ASSERT_EQ(f.open(), TVL_NO_ERROR);
    ASSERT_EQ(f.readLine(), TVL_NO_ERROR);
    ASSERT_EQ(f.seek(0), TVL_NO_ERROR);
    // The seek back to 0 needs no file access, as the first line is still in the buffer. The
    // position to resume from must be 0 all the same, so the first line comes again after the
    // close.
    ASSERT_EQ(f.close(), TVL_NO_ERROR);
    ASSERT_EQ(f.readLine(), TVL_NO_ERROR);
    EXPECT_STREQ(f.currentLine().at(0), "first line\n");
    ASSERT_EQ(f.readLine(), TVL_NO_ERROR);
    EXPECT_STREQ(f.currentLine().at(0), "second line\n");
}

TEST_F(CommlibFilesText, MissingFileFailsEveryRead) {
    const std::string path = (dir_ / "missing.txt").string();
    tvlTextFile f(str(path), 64);
    EXPECT_EQ(f.status(), TVL_NO_FILE);
    EXPECT_EQ(f.readLine(), TVL_NO_FILE);
    // Two reports, because the constructor tries to open the file and the read tries once more.
    EXPECT_EQ(reports_.take(), (Strings{path + ": File not found", path + ": File not found"}));
}

class CommlibFilesCheckedText : public FilesTest {};

TEST_F(CommlibFilesCheckedText, ChecksumLineDecidesAfterTheLastLine) {
    const std::string body = "[Header]\r\nFilename = names.txt\r\n10, \"Speed\"\r\n";
    const std::string good = tvldata::checksummedText(body);
    std::string changed = good;
    // Replaces the S by a small s, so the length and the line ends stay the same and only the
    // checksum can tell the difference.
    changed[good.find("Speed")] = 's';
    const struct {
        const char* what;
        std::string file;
        tvlCheckState state;
    } rows[] = {
        {"intact", good, TVL_CHECK_GOOD},
        {"one character changed", changed, TVL_CHECK_FAILED},
        {"LF line ends instead of CR LF", tvldata::checksummedText("a\nb\n", "\n"), TVL_CHECK_GOOD},
        {"checksum written in lower case with 0x", "0x" + std::string("15b2") + "\nabc\n",
         TVL_CHECK_GOOD},
    };
    for (const auto& r : rows) {
        const std::string path = put("names.txt", r.file);
        tvlCRCTextFile f(str(path), 512);
        ASSERT_EQ(f.status(), TVL_NO_ERROR) << r.what;
        ASSERT_EQ(f.open(), TVL_NO_ERROR) << r.what;
        TVLStatus last;
        // The lines do not matter here, but they must be read to the end, because the state is
        // decided only there.
        readLines(f, last);
        // A wrong checksum does not fail the reading: the last status is still the end of the
        // file. The mismatch shows in checkState and in one report.
        EXPECT_EQ(last, TVL_FILE_EOF) << r.what;
        EXPECT_EQ(f.checkState(), r.state) << r.what;
        EXPECT_EQ(reports_.take(),
                  r.state == TVL_CHECK_FAILED ? Strings{path + ": Failed CRC check"} : Strings{})
            << r.what;
    }
}

TEST_F(CommlibFilesCheckedText, MissingChecksumLineIsAFormatError) {
    for (const auto& [what, text] :
         {std::pair{"empty file", ""}, std::pair{"no hexadecimal number", "sum\nabc\n"},
          std::pair{"blank first line", "\nabc\n"}}) {
        const std::string path = put("names.txt", text);
        tvlCRCTextFile f(str(path), 512);
        // The single report expected below comes from this call, so the constructor does not
        // complain about the first line.
        EXPECT_EQ(f.open(), TVL_FILE_FMT) << what;
        EXPECT_EQ(reports_.take(), Strings{"File CRC missing: " + path}) << what;
    }
}

TEST_F(CommlibFilesCheckedText, SeekStopsTheCheckUntilTheNextOpen) {
    tvlCRCTextFile f(str(put("names.txt", tvldata::checksummedText("one\ntwo\nthree\n"))), 512);
    ASSERT_EQ(f.open(), TVL_NO_ERROR);
    ASSERT_EQ(f.readLine(), TVL_NO_ERROR);
    // The seek goes back to the start of "one", so all three lines follow in full. The check still
    // stays undecided, even though nothing was skipped.
    ASSERT_EQ(f.seek(f.lineStartOffset()), TVL_NO_ERROR);
    TVLStatus last;
    EXPECT_EQ(readLines(f, last), (Strings{"one\n", "two\n", "three\n"}));
    EXPECT_EQ(f.checkState(), TVL_CHECK_UNDECIDED);
    ASSERT_EQ(f.open(), TVL_NO_ERROR);
    // Reads to the end for its effect on the check. The open before it started the check afresh,
    // so it can now reach a result.
    readLines(f, last);
    EXPECT_EQ(f.checkState(), TVL_CHECK_GOOD);
}

}  // namespace
