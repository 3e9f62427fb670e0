// The lines of the internal trace's files: one event line per item type (the table of the
// event file), text items with their lost-item line, the time lines and the text header.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "comtrace/trace_lines.h"
#include "comtrace_fixture.h"
#include "testsupport/clock_scope.h"

namespace comtrace_test {
namespace {

using namespace kavolib::comtrace;

// A ComTraceItem: type, time (LE), data length, data.
Bytes item(uint8_t type, uint32_t time, const Bytes& data = {}) {
    // The six header bytes put the type at 0, the time at 1 to 4 and the data length at 5, so data
    // starts at 6. The length is a single byte, so data given here must stay below 256 bytes for
    // the two to agree.
    Bytes bytes{type, 0, 0, 0, 0, uint8_t(data.size())};
    base::writeLe32(bytes.data() + 1, time);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// Requires the text part to be empty as well, so a type that wrongly produced text fails here.
// Text items (240) therefore need their own test.
std::string eventLine(const Bytes& bytes) {
    int32_t last = 0;
    ItemLines lines = comTrcFormatItem(bytes.data(), uint16_t(bytes.size()), &last);
    EXPECT_EQ("", lines.text);
    return lines.event;
}

TEST(ComTraceLines, EventLinesByItemType) {
    // Some types pick their code from the data: type 2 gives 00FC with two bytes and 00FE with
    // none, and type 34 goes by its first byte, with 0x09 and no data both giving 4400. For 32 and
    // 33 the first four bytes are a little-endian identifier, and the count printed is the length
    // less four: 0x98FEF100 with eight bytes prints 18FEF100, without the top bit, and 0004. Two
    // bytes are too few for an identifier and give the 440D line. Type 99 gives no line.
    const std::pair<Bytes, std::string> cases[] = {
        {item(1, 1234), "0080        -       1234\r\n"},
        {item(2, 0, {0, 0}), "00FC\r\n"},
        {item(2, 0), "00FE\r\n"},
        {item(16, 5, {1, 2, 3}), "0003        -          5 0001 03\r\n"},
        {item(17, 6), "0003        -          6 0001 00\r\n"},
        {item(18, 7), "0005        -          7\r\n"},
        {item(19, 8), "0006        -          8\r\n"},
        {item(20, 0, {0x10, 0, 0, 0, 3}), "0030        -          - 16 3\r\n"},
        {item(20, 0, {0x10, 0, 0, 0, 12}), "0030        -          - 16 18\r\n"},
        {item(20, 0, {1, 2}), "0030        -          - 0 18\r\n"},
        {item(21, 9, {1}), "0040        -          9\r\n"},
        {item(21, 9), "0031        -          9\r\n"},
        {item(22, 9, {1}), "0041        -          9\r\n"},
        {item(22, 9, {1, 2}), "0032        -          9\r\n"},
        {item(23, 1), "0033        -          1\r\n"},
        {item(24, 1), "00FF        -          1\r\n"},
        {item(32, 1000, {0x00, 0xF1, 0xFE, 0x98, 0x11, 0x22, 0x33, 0x44}),
         "5800 18FEF100       1000 0004 11 22 33 44 \r\n"},
        {item(33, 4294967295u, {0x55, 0x05, 0, 0}), "6000      555 4294967295 0000 \r\n"},
        {item(32, 3, {1, 2}), "440D 1FFFFFFF          3 0000 \r\n"},
        {item(34, 2, {0x81}), "4405        -          2\r\n"},
        {item(34, 2, {0x06}), "440B        -          2\r\n"},
        {item(34, 2, {0x07}), "4401        -          2\r\n"},
        {item(34, 2, {0x09}), "4400        -          2\r\n"},
        {item(34, 2), "4400        -          2\r\n"},
        {item(48, 4), "000A        -          4\r\n"},
        {item(49, 4), "0008        -          4\r\n"},
        {item(99, 4), ""},
    };
    for (const auto& [bytes, line] : cases) EXPECT_EQ(line, eventLine(bytes)) << int(bytes[0]);
}

TEST(ComTraceLines, TextItemsReportLostSequenceNumbers) {
    // The last number seen is 3 and the item carries 5, so the line reports a difference of 2
    // ahead of the text. The call stores 5 back through the pointer, which is why item 6
    // afterwards yields its text alone.
    int32_t last = 3;
    const Bytes five = item(240, 5, {'h', 'e', 'y', 0, 'x'});
    ItemLines lines = comTrcFormatItem(five.data(), uint16_t(five.size()), &last);
    EXPECT_EQ("", lines.event);
    EXPECT_EQ("\r\nLost Item: last 3 now 5 diff:2\r\nhey", lines.text) << "the text ends at its zero";
    EXPECT_EQ(5, last);
    const Bytes six = item(240, 6, {'o', 'k'});
    EXPECT_EQ("ok", comTrcFormatItem(six.data(), uint16_t(six.size()), &last).text);
    // A data length beyond what the reader handed out is never read past.
    Bytes cut = item(240, 7, {'a', 'b'});
    cut[5] = 200;
    // Eight bytes were handed over, six of header and two of text, so the size argument limits the
    // text and not the 200 in the header.
    EXPECT_EQ("ab", comTrcFormatItem(cut.data(), uint16_t(cut.size()), &last).text);
}

TEST(ComTraceLines, TimeLinesAndTextHeaderUseTheLocalTime) {
    // 2026-03-04 05:06:07 UTC, local +1 h.
    testsupport::ManualClockScope clock(0, 1772600767000, 60);
    // 60 minutes on top of 05:06:07 give 06:06:07. Time lines pad the hour with a blank, while the
    // text header pads it with a zero and puts the day first.
    EXPECT_EQ("ff02        -          - 2026-03-04  6:06:07\r\n", comTrcTimeLine(kTimeLineEnd));
    EXPECT_EQ("ff07        -          - 2026-03-04  6:06:07\r\n", comTrcTimeLine(kTimeLineSlowItem));
    EXPECT_EQ(" >>>> Controlunit Communication Trace from 04.03.2026 06:06:07 <<<<\r\n",
              textFileHeader());
}

}  // namespace
}  // namespace comtrace_test
