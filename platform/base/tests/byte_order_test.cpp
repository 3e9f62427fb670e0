/*
 * Writes one field of each width and byte order, compares the raw bytes with a hand-written list,
 * then reads the fields back in the same order, since the record carries no tags or lengths to
 * find them by.
 */
#include "base/byte_order.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteOrder, WriterAndReaderAgreeFieldByField) {
    base::ByteWriter w;
    w.u8(0x01);
    w.le16(0x0302);
    w.le32(0x07060504);
    w.be16(0x0809);
    w.be32(0x0a0b0c0d);
    w.le64(0x1716151413121110ull);
    // Two characters in a field of four: zero bytes fill the rest, and fixedText(4) below must
    // drop them again.
    w.fixedText("AB", 4);
    const std::vector<uint8_t> expected = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                           0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x10, 0x11, 0x12,
                                           0x13, 0x14, 0x15, 0x16, 0x17, 'A',  'B',  0,    0};
    ASSERT_EQ(w.bytes(), expected);

    base::ByteReader r(w.bytes());
    EXPECT_EQ(r.u8(), 0x01);
    EXPECT_EQ(r.le16(), 0x0302);
    EXPECT_EQ(r.le32(), 0x07060504u);
    EXPECT_EQ(r.be16(), 0x0809);
    EXPECT_EQ(r.be32(), 0x0a0b0c0du);
    EXPECT_EQ(r.le64(), 0x1716151413121110ull);
    EXPECT_EQ(r.fixedText(4), "AB");
    EXPECT_EQ(r.remaining(), 0u);
    // All 25 bytes are used up, so even a one-byte read must throw.
    EXPECT_THROW(r.u8(), base::TruncatedRecord);
}

TEST(ByteOrder, FixedTextIsCutToWidth) {
    base::ByteWriter w;
    w.fixedText("ABCDEF", 3);
    base::ByteReader r(w.bytes());
    EXPECT_EQ(r.fixedText(3), "ABC");
}

}  // namespace
