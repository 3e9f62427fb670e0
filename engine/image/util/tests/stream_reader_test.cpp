// The line reader: where lines end, lines longer than a chunk, and going back with Seek.
#include "util/stream_reader.h"

#include <gmock/gmock.h>

#include <vector>

#include "util_fixtures.h"

namespace util {
namespace {

using test::streamOf;
using ::testing::ElementsAreArray;

// Collects lines until ReadLine returns anything but 0, so a failed read ends the list just as the
// end of the stream does.
std::vector<std::string> linesOf(CStreamReader& reader) {
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadLine(line) == 0) lines.push_back(line);
    return lines;
}

struct LineCase {
    const char* name;
    std::string_view text;
    uint32_t capacity;
    std::vector<std::string> lines;
};

TEST(UtilLineReader, CutsLinesAtTheirLineEnds) {
    // With capacity 4, "abc\r\ndef\r\n" is cut into "abc\r", "\ndef" and "\r\n", so a line end
    // begins in one chunk and finishes in the next and must still count once. Text of line ends
    // alone gives one empty line: the first ends it, and the rest belong to the same separator.
    const LineCase cases[] = {
        {"a run of line ends is one separator", "a\r\n\r\nb", 1024, {"a", "b"}},
        {"an empty first line comes back", "\nabc", 1024, {"", "abc"}},
        {"a carriage return before a line feed stays in the line", "a\rb\n", 1024, {"a\rb"}},
        {"a carriage return ends a line when no line feed follows", "a\rb", 1024, {"a", "b"}},
        {"a line longer than the chunk comes whole",
         "0123456789ABCDEF\nxy",
         4,
         {"0123456789ABCDEF", "xy"}},
        {"a line end split across chunks", "abc\r\ndef\r\n", 4, {"abc", "def"}},
        {"a chunk that ends where the stream ends", "abc\ndefg", 4, {"abc", "defg"}},
        {"an empty stream", "", 16, {}},
        {"only line ends", "\r\n\n\r", 16, {""}},
        {"capacity 0 reads byte by byte", "ab\ncd", 0, {"ab", "cd"}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        com::Ptr<IStream> stream = streamOf(c.text);
        CStreamReader reader(stream, c.capacity);
        EXPECT_THAT(linesOf(reader), ElementsAreArray(c.lines));
    }
}

TEST(UtilLineReaderSeek, ReadsAgainFromTheStartAndRereadsAPeekedLine) {
    com::Ptr<IStream> stream = streamOf("first\nsecond\nthird\n");
    CStreamReader reader(stream, 1024);
    ASSERT_THAT(linesOf(reader), ElementsAreArray({"first", "second", "third"}));

    int64_t position = 0;
    // Seek takes the target through the pointer and leaves the new position there. The reader has
    // already run to the end, so what it has buffered must not be served again as if it were
    // current.
    ASSERT_TRUE(reader.Seek(&position, STREAM_SEEK_SET));
    EXPECT_EQ(position, 0);
    std::string line;
    ASSERT_EQ(reader.ReadLine(line), 0);
    EXPECT_EQ(line, "first");

    // Peek at the next line and go back to it.
    uint64_t mark = 0;
    ASSERT_TRUE(reader.Tell(&mark));
    // "first\n" is 6 bytes. One chunk of 1024 can take in all 19 bytes of the text, so Tell has to
    // count what the lines used up and not where the underlying stream stands.
    EXPECT_EQ(mark, 6u);
    ASSERT_EQ(reader.ReadLine(line), 0);
    EXPECT_EQ(line, "second");
    // Seek wants a signed offset it can write to, so the mark is copied and stays intact for the
    // comparison below.
    int64_t back = int64_t(mark);
    ASSERT_TRUE(reader.Seek(&back, STREAM_SEEK_SET));
    uint64_t again = 0;
    ASSERT_TRUE(reader.Tell(&again));
    EXPECT_EQ(again, mark);
    EXPECT_THAT(linesOf(reader), ElementsAreArray({"second", "third"}));
}

TEST(UtilLineReaderSeek, WithoutStreamEveryReadFails) {
    CStreamReader reader(nullptr, 1024);
    std::string line = "kept";
    EXPECT_EQ(reader.ReadLine(line), E_FAIL);
    EXPECT_EQ(line, "kept");
    uint64_t position = 0;
    EXPECT_FALSE(reader.Tell(&position));
    int64_t move = 0;
    EXPECT_FALSE(reader.Seek(&move, STREAM_SEEK_SET));
}

TEST(UtilLineReaderSeek, EndOfStreamLeavesTheLineUnchanged) {
    com::Ptr<IStream> stream = streamOf("only");
    CStreamReader reader(stream, 1024);
    std::string line;
    ASSERT_EQ(reader.ReadLine(line), 0);
    // The return value 1 marks the end of the stream, apart from 0 for a line and E_FAIL for a
    // missing stream. The last line came back with 0 although no line end closes it.
    EXPECT_EQ(reader.ReadLine(line), 1);
    EXPECT_EQ(line, "only");
}

}  // namespace
}  // namespace util
