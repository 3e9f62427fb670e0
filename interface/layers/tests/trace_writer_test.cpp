// The trace module: time prefixes and header on a fixed clock, roll-over to the old file,
// hex dumps past the line buffer, the debug output and the level mask.
#include "layers/trace_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "testsupport/clock_scope.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"
#include "win/install_root.h"

namespace {

using layers::TraceWriter;
namespace fs = std::filesystem;

// 2024-03-05 07:08:09 UTC; the manual clock's local time is UTC.
int64_t headerInstant() {
    base::CalendarTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 5;
    t.hour = 7;
    t.minute = 8;
    t.second = 9;
    return base::fromCalendarUtc(t);
}
// Must match headerInstant(). Day and hour are printed without padding, minutes and seconds with
// two digits. The text is 48 bytes long, which the roll-over test adds to its size count.
const std::string kHeader = ">>>>>>>> Trace from Mar 5 2024 7:08:09 <<<<<<<<\n";

class TraceWriterTest : public ::testing::Test {
  protected:
    static std::string read(const fs::path& p) { return testsupport::readFile(p); }
    // Splits at '\n' and drops it, so a size taken from a result is one less than in the file. A
    // last line without '\n' still counts as a line.
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    // The writer's paths are joined with backslashes, so they are converted before the file system
    // functions can use them.
    fs::path traceFile(const TraceWriter& w) const { return win::toNativePath(w.tracePath()); }
    fs::path oldFile(const TraceWriter& w) const { return win::toNativePath(w.oldPath()); }

    // The tick count starts at 1000, not 0, so a stamp of the absolute time (1250) differs from
    // one of the time passed (250).
    testsupport::ManualClockScope clock_{1000, headerInstant()};
    testsupport::TempFolder folder_{"trace"};
    const fs::path dir_ = folder_.path();
    const std::string pid_ = std::to_string(::getpid());
};

TEST_F(TraceWriterTest, PathsAreBuiltFromDirectoryAndBaseName) {
    TraceWriter w("travet", dir_.string());
    EXPECT_EQ(w.tracePath(), dir_.string() + "\\travet.dmp");
    EXPECT_EQ(w.oldPath(), dir_.string() + "\\travetOld.dmp");
    // A null part passed with false keeps its earlier value: this call changes the base name only,
    // the next one the directory only, so "kestrum" appears under C:\logs.
    w.setPath(nullptr, false, "kestrum", true);
    EXPECT_EQ(w.tracePath(), dir_.string() + "\\kestrum.dmp");
    w.setPath("C:\\logs", true, nullptr, false);
    EXPECT_EQ(w.oldPath(), "C:\\logs\\kestrumOld.dmp");
}

TEST_F(TraceWriterTest, PrefixByStyleAndTimeStampMode) {
    struct Case {
        TraceWriter::PrefixStyle style;
        uint16_t stamp;
        std::string line;
    };
    const auto device = TraceWriter::PrefixStyle::deviceLayer;
    const auto rp1210 = TraceWriter::PrefixStyle::rp1210;
    const std::vector<Case> cases = {
        {device, 0, "{@" + pid_ + "}line\n"},
        {device, 1, "[     250] {@" + pid_ + "}line\n"},
        {device, 2, "[    1250] {@" + pid_ + "}line\n"},
        {rp1210, 0, "line\n"},
        {rp1210, 1, "[     250] line\n"},
        {rp1210, 2, "[     250] line\n"},  // counted from the writer's creation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.style)) + "/" + std::to_string(c.stamp));
        // A clock of its own puts each case back at 1000. It has to exist before the writer, whose
        // creation time is the start of the count for the first line.
        testsupport::ManualClockScope clock(1000, headerInstant());
        // All cases write the same t.dmp. Emptying the folder leaves one header and one line to
        // compare with the whole file.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        TraceWriter w("t", dir_.string(), c.style);
        w.setTimestampMode(c.stamp);
        clock.advance(250);
        w.writeLine(1, "line\n");
        EXPECT_EQ(read(traceFile(w)), kHeader + c.line);
    }
}

TEST_F(TraceWriterTest, DeltaStampCountsFromThePreviousLine) {
    TraceWriter w("t", dir_.string(), TraceWriter::PrefixStyle::rp1210);
    w.writeLine(1, "a\n");
    clock_.advance(40);
    w.tracePrintf(2, "b=%d\n", 7);
    clock_.advance(12345678);
    w.writeLine(1, "c\n");
    // No stamp mode was set, so this also pins the default: time since the previous line,
    // right-aligned in eight columns, which 12345678 fills completely.
    EXPECT_EQ(read(traceFile(w)), kHeader + "[       0] a\n[      40] b=7\n[12345678] c\n");
}

TEST_F(TraceWriterTest, LevelMaskSelectsLines) {
    TraceWriter w("t", dir_.string(), TraceWriter::PrefixStyle::rp1210);
    w.setTimestampMode(0);
    w.writeLine(4, "not with the default mask 3\n");
    w.writeLine(2, "two\n");
    // The new mask replaces the old one, and one common bit is enough to write a line: 3 & 0x2000
    // is 0, while 0x2004 & 0x2000 is not.
    w.setLevel(0x2000);
    w.writeLine(3, "not any more\n");
    w.tracePrintf(0x2004, "%s\n", "dump");
    EXPECT_EQ(read(traceFile(w)), kHeader + "two\ndump\n");
}

TEST_F(TraceWriterTest, RollsOverToOldFileAtTheSizeLimit) {
    for (uint16_t mode : {TraceWriter::kModeClosedEachLine, TraceWriter::kModeKeptOpen}) {
        SCOPED_TRACE(mode);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        TraceWriter w("travet", dir_.string(), TraceWriter::PrefixStyle::rp1210);
        w.setTimestampMode(0);
        w.setMode(mode);
        // Exactly 1000 bytes with the newline. Without prefix or stamp the file grows by just that
        // much per call, so `written` follows its size.
        const std::string line = std::string(999, 'x') + "\n";
        uint64_t written = kHeader.size();
        int count = 0;
        while (!fs::exists(oldFile(w))) {
            ASSERT_LT(count, 1000);
            w.writeLine(1, line);
            written += line.size();
            ++count;
        }
        // The line that reached 524,288 bytes is the last one of the old file.
        EXPECT_EQ(fs::file_size(oldFile(w)), written);
        EXPECT_GE(written, 524288u);
        EXPECT_LT(written - line.size(), 524288u);
        EXPECT_FALSE(fs::exists(traceFile(w)));
        w.writeLine(1, "next\n");
        // The trace file is created again only by the next line, and the new file gets its own
        // header.
        EXPECT_EQ(read(traceFile(w)), kHeader + "next\n");
    }
}

TEST_F(TraceWriterTest, LongHexDumpGoesOnInContinuationLines) {
    TraceWriter w("t", dir_.string());
    w.setTimestampMode(1);
    std::vector<uint8_t> bytes(30000);
    // Steps of 7 modulo 256 run through all 256 values before repeating, so a shifted or missing
    // byte changes the dump.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    // The 12 is the length of the prefix text. At three characters per byte the dump takes 90000,
    // more than one line of 65535 holds but less than two.
    w.printHexByteStringExt(1, "+> WriteData", 12, bytes.data(), int32_t(bytes.size()));

    const std::vector<std::string> got = lines(read(traceFile(w)));
    ASSERT_EQ(got.size(), 3u);  // header, first line, one continuation line
    const std::string head = "[       0] {@" + pid_ + "}+> WriteData(30000) ";
    EXPECT_EQ(got[1].rfind(head + "00 07 0e ", 0), 0u);
    EXPECT_EQ(got[2].rfind("[        ] ", 0), 0u);
    std::string hex;
    for (size_t i = 1; i < got.size(); ++i) {
        EXPECT_LE(got[i].size() + 1, 65535u);
        // Strips what precedes the hex digits: the head on the first line, the 11 characters of "[
        // ] " on the continuation. The joined rest must be the dump without a gap or a split byte
        // at the break.
        hex += got[i].substr(i == 1 ? head.size() : 11);
    }
    ASSERT_EQ(hex.size(), bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); i += 997) {
        char two[4];
        std::snprintf(two, sizeof two, "%02x ", bytes[i]);
        ASSERT_EQ(hex.substr(i * 3, 3), two) << i;
    }
}

TEST_F(TraceWriterTest, OversizedTextIsCutOrRefused) {
    TraceWriter w("t", dir_.string(), TraceWriter::PrefixStyle::rp1210);
    w.setTimestampMode(0);
    const std::string huge(70000, 'y');
    w.tracePrintf(1, "%s", huge.c_str());
    // The cut text has no newline of its own. This ends its line, so the error message below
    // starts a new one.
    w.writeLine(1, "\n");
    // A prefix of 65530 characters leaves no room for the rest of the line, so an error line is
    // written in place of the dump.
    w.printHexByteStringExt(1, huge.c_str(), 65530, nullptr, 0);
    const std::vector<std::string> got = lines(read(traceFile(w)));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].size(), 65535u);
    EXPECT_EQ(got[2], "printHexByteStringExt prefix too long error");
}

TEST_F(TraceWriterTest, DebugOutputModeBit) {
    std::vector<std::string> debug;
    TraceWriter w("t", dir_.string(), TraceWriter::PrefixStyle::rp1210);
    // The view is copied into a string, so the collected lines do not depend on the writer's
    // buffer after the call. `debug` is declared before the writer and therefore outlives it.
    w.setDebugOutput([&](std::string_view line) { debug.emplace_back(line); });
    w.setTimestampMode(0);
    w.setMode(0x8002);
    w.writeLine(1, "only to the debugger\n");
    EXPECT_FALSE(fs::exists(traceFile(w)));
    // The header arrives as a separate call ahead of the first line, not joined to it.
    EXPECT_EQ(debug, (std::vector<std::string>{kHeader, "only to the debugger\n"}));
    w.setMode(0x8000);
    w.writeLine(1, "both\n");
    EXPECT_EQ(debug.back(), "both\n");
    EXPECT_EQ(read(traceFile(w)), "both\n");  // the header went out before, to the debugger only
}

}  // namespace
