// Data types: the common type of every pair, promotion, sizes and printed names.
#include "commlib/type_size.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The table as the library's users rely on it, rows and columns -3 to 11.
// clang-format off
constexpr int kExpected[15][15] = {
    {-3, -3, -3, -3, 5, -3, 5, 4, 5, 6, 7, 13, 13, 13, 13},
    {-3, -2, -2, -2, 3, 2, 3, 4, 5, 6, 7, 13, 13, 13, 13},
    {-3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 13, 13, 13, 13},
    {-3, -2, 0, 0, 3, 2, 3, 4, 5, 6, 7, 13, 13, 13, 13},
    {5, 3, 1, 3, 1, 5, 3, 7, 5, 6, 7, 13, 13, 13, 13},
    {-3, 2, 2, 2, 5, 2, 5, 4, 5, 6, 7, 13, 13, 13, 13},
    {5, 3, 3, 3, 3, 5, 3, 7, 5, 6, 7, 13, 13, 13, 13},
    {4, 4, 4, 4, 7, 4, 7, 4, 7, 7, 7, 13, 13, 13, 13},
    {5, 5, 5, 5, 5, 5, 5, 7, 5, 7, 7, 13, 13, 13, 13},
    {6, 6, 6, 6, 6, 6, 6, 7, 7, 6, 7, 13, 13, 13, 13},
    {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 13, 13, 13, 13},
    {13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 8, 13, 13, 13},
    {13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 9, 13, 13},
    {13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 10, 13},
    {13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 11},
};
// clang-format on

TEST(CommlibBaseTypeSize, CommonTypeOfEveryPairIsSymmetricAndDecidesPromotion) {
    // Both loops run over the full range, so each pair is met in both orders. Types 12 and 13 are
    // left to the next test.
    for (int a = -3; a <= 11; ++a) {
        for (int b = -3; b <= 11; ++b) {
            // The sizes 3 and 5 differ on purpose: two texts must meet in size 5, while a type of
            // fixed size must ignore both numbers and report its own size.
            const tvlTypeSize ta(TVLDataType(a), 3), tb(TVLDataType(b), 5);
            const tvlTypeSize common = ta.commonType(tb);
            // The types start at -3, so adding 3 turns them into table indexes from 0 to 14.
            const int expected = kExpected[a + 3][b + 3];
            // A wrong type ends the test here, because the size check below is worked out from the
            // expected type and would only add noise.
            ASSERT_EQ(common.type, expected) << a << " meets " << b;
            EXPECT_EQ(common.type, tb.commonType(ta).type) << "symmetry " << a << ", " << b;
            // Sizes: from the type, the larger one for texts and byte strings.
            const uint16_t size = expected == TVL_TEXT || expected == TVL_BINARY
                                      ? 5
                                      : tvlTypeSize::sizeOf(TVLDataType(expected));
            EXPECT_EQ(common.size, size) << a << " meets " << b;

            // These two are built without a size, so that only the types decide the promotion.
            const tvlTypeSize fa{TVLDataType(a)}, fb{TVLDataType(b)};
            // A type promotes to another exactly when the two meet in that other type. Types 4 and
            // 5 meet in 7, so neither promotes to the other, but both promote to 7.
            EXPECT_EQ(fa.promotableTo(fb), expected == b) << a << " to " << b;
        }
    }
}

TEST(CommlibBaseTypeSize, PointerAndNoneMeetOnlyThemselves) {
    // The range goes on to 13 here to take in the two types that the table leaves out.
    for (int other = -3; other <= 13; ++other) {
        for (TVLDataType t : {TVL_POINTER, TVL_NONE}) {
            const tvlTypeSize common = tvlTypeSize(t).commonType(tvlTypeSize(TVLDataType(other)));
            EXPECT_EQ(common.type, other == t ? t : TVL_NONE) << t << " meets " << other;
        }
    }
    // A text meets a longer text in the longer size; a text never promotes to a shorter one.
    EXPECT_TRUE(tvlTypeSize(TVL_TEXT, 3).promotableTo(tvlTypeSize(TVL_TEXT, 5)));
    // Both are texts, but they meet in size 8, which the target of 5 cannot hold.
    EXPECT_FALSE(tvlTypeSize(TVL_TEXT, 8).promotableTo(tvlTypeSize(TVL_TEXT, 5)));
}

// A type built without a size takes the default in the table; texts and byte strings get 0, as
// their length is not known from the type. The generic types print under the names of the unsigned
// ones.
TEST(CommlibBaseTypeSize, SizesPredicatesAndNames) {
    const struct {
        TVLDataType type;
        uint16_t size;
        const char* name;
    } rows[] = {
        {TVL_ANY32, 4, "uint32"},     {TVL_ANY16, 2, "uint16"},    {TVL_ANY8, 1, "uint8"},
        {TVL_UCHAR, 1, "uint8"},      {TVL_CHAR, 1, "int8"},       {TVL_USHORT, 2, "uint16"},
        {TVL_SHORT, 2, "int16"},      {TVL_ULONG, 4, "uint32"},    {TVL_LONG, 4, "int32"},
        {TVL_FLOAT, 4, "float32"},    {TVL_DOUBLE, 8, "float64"},  {TVL_TEXT, 0, "text[0]"},
        {TVL_BINARY, 0, "binary[0]"}, {TVL_ABSTIME, 0, "AbsTime"}, {TVL_RELTIME, 6, "RelTime"},
        {TVL_POINTER, 4, "void*"},    {TVL_NONE, 0, "none"},
    };
    for (const auto& r : rows) {
        const tvlTypeSize t(r.type);
        EXPECT_EQ(t.size, r.size) << r.name;
        char name[32];
        // The room counts characters and the terminator comes on top, so 31 is the most a 32-byte
        // array can take.
        t.print(name, 31);
        EXPECT_STREQ(name, r.name);
    }
    char name[32];
    tvlTypeSize(TVL_TEXT, 12).print(name, 31);
    EXPECT_STREQ(name, "text[12]");
    // "text[12]" has exactly 8 characters, yet a room of 8 drops the size as a whole instead of
    // cutting it in the middle.
    tvlTypeSize(TVL_TEXT, 12).print(name, 8);  // no room for the size after the name
    EXPECT_STREQ(name, "text");
    // The name itself may be cut: "float64" keeps its first 5 characters, and the terminator is
    // the sixth byte.
    tvlTypeSize(TVL_DOUBLE).print(name, 5);
    EXPECT_STREQ(name, "float");

    // normal() replaces a generic type by the unsigned type of the same width.
    EXPECT_EQ(tvlTypeSize(TVL_ANY16).normal(), tvlTypeSize(TVL_USHORT));
    EXPECT_TRUE(tvlTypeSize(TVL_ANY8).isUnsigned() && tvlTypeSize(TVL_ANY8).isInteger());
    EXPECT_FALSE(tvlTypeSize(TVL_FLOAT).isInteger() || tvlTypeSize(TVL_TEXT).isNumeric());
    EXPECT_TRUE(tvlTypeSize(TVL_LONG, 4) < tvlTypeSize(TVL_CHAR, 8));  // by size alone
}

}  // namespace
