// The element records and the run index.
#include "tvldata/elements.h"

#include <gtest/gtest.h>

namespace {

TEST(TvldataElements, RunsGroupEqualSizesAndLocateElements) {
    std::vector<std::string> records(5, std::string(6, 'a'));
    records.insert(records.end(), 4, std::string(4, 'b'));
    tvldata::ElementData d = tvldata::elementData(100, records);
    ASSERT_EQ(d.runs.size(), 2u);
    EXPECT_EQ(d.offsetOf(1), 100);
    // Five 6-byte records fill offsets 100 to 129, so the second run starts here; element 9, three
    // 4-byte records on, is the last.
    EXPECT_EQ(d.offsetOf(6), 130);
    EXPECT_EQ(d.offsetOf(9), 142);
    EXPECT_EQ(d.offsetOf(0), -1);
    EXPECT_EQ(d.offsetOf(10), -1);
    // The explicit length keeps the embedded zero bytes, at which a plain literal would end.
    EXPECT_EQ(d.index(), std::string("\x64\0\0\0\x02\0\x06\0\x05\0\x04\0\x04\0", 14));
}

TEST(TvldataElements, RecordLayouts) {
    EXPECT_EQ(tvldata::operatorRecord(62, tvldata::kEncType | tvldata::kEncParam2, 3, {7, 8, 9}, 2),
              std::string("\x3E\x02\x03\0\x07\0\x08\0\x09\0", 10));
    // The type byte defaults to 0 and the dropped pair is zero, so three zero bytes precede 0x102,
    // low byte first.
    EXPECT_EQ(tvldata::operatorRecord(91, 0x10 | 0x80 | 0x40, 0x102, {1}),
              std::string("\x5B\0\0\0\x02\x01\x01\0", 8));
    EXPECT_EQ(tvldata::relTimeConstant(0x01020304, 0x0506),
              std::string("\x0B\x04\x03\x02\x01\x06\x05"));
    EXPECT_EQ(tvldata::textConstant("ab"), std::string("\x08\x02\0ab", 5));
}

}  // namespace
