// Typed values: construction by C type, reading and writing with their statuses, arithmetic,
// comparison, printing and the sharing of long texts.
#include "commlib/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "commlib/ref_count.h"

namespace {

// Prints into a local buffer and returns the text up to its terminator, so every caller also
// relies on print ending the text, even when it is cut.
std::string printed(const tvlValue& v, uint16_t flags, uint16_t room = 64) {
    // A room of 0 counts as 0xFFFF characters; one more byte for the terminator makes 0x10000.
    char buffer[0x10000];
    v.print(buffer, room, flags);
    return buffer;
}

// The list's array lives only until the call's expression ends, so the tests rely on the value
// holding bytes of its own.
tvlValue bytes(std::initializer_list<unsigned char> list) {
    return tvlValue(std::data(list), uint16_t(list.size()));
}

// Small unsigned arguments get a generic type that can still meet the signed side: 100 becomes
// ANY8 but 200 UCHAR, 1000 ANY16 but 40000 USHORT. getRawType shows the generic type, getType the
// plain one.
TEST(CommlibBaseValue, ConstructorsTypeByTheArgumentsCType) {
    const struct {
        tvlValue value;
        TVLDataType raw, normal;
        uint16_t size;
    } rows[] = {
        {tvlValue(), TVL_NONE, TVL_NONE, 0},
        {tvlValue(static_cast<signed char>(-1)), TVL_CHAR, TVL_CHAR, 1},
        {tvlValue(static_cast<unsigned char>(200)), TVL_UCHAR, TVL_UCHAR, 1},
        {tvlValue(static_cast<unsigned char>(100)), TVL_ANY8, TVL_UCHAR, 1},
        {tvlValue(short(-5)), TVL_SHORT, TVL_SHORT, 2},
        {tvlValue(70000), TVL_SHORT, TVL_SHORT, 2},  // an int is the 16-bit form
        {tvlValue(static_cast<unsigned short>(40000)), TVL_USHORT, TVL_USHORT, 2},
        {tvlValue(static_cast<unsigned short>(1000)), TVL_ANY16, TVL_USHORT, 2},
        {tvlValue(-5L), TVL_LONG, TVL_LONG, 4},
        {tvlValue(3000000000UL), TVL_ULONG, TVL_ULONG, 4},
        {tvlValue(5UL), TVL_ANY32, TVL_ULONG, 4},
        {tvlValue(1.5f), TVL_FLOAT, TVL_FLOAT, 4},
        {tvlValue(1.5), TVL_DOUBLE, TVL_DOUBLE, 8},
        {tvlValue(tvlRelTime(1, 2)), TVL_RELTIME, TVL_RELTIME, 6},
        {tvlValue(static_cast<void*>(nullptr)), TVL_POINTER, TVL_POINTER, 4},
        {tvlValue("abc"), TVL_TEXT, TVL_TEXT, 3},
        {tvlValue("abcdef", 2), TVL_TEXT, TVL_TEXT, 2},
        {bytes({1, 2, 3}), TVL_BINARY, TVL_BINARY, 3},
        {tvlValue(tvlTypeSize(TVL_TEXT, 20)), TVL_TEXT, TVL_TEXT, 20},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.value.getRawType(), tvlTypeSize(r.raw, r.size)) << r.raw;
        EXPECT_EQ(r.value.getType().type, r.normal);
        EXPECT_EQ(r.value.getReadStatus(), TVL_NO_ERROR);
    }
    // Only the low 16 bits of the int are kept: 70000 - 65536 = 4464.
    EXPECT_EQ(tvlValue(70000).asInt16(), 4464);
    EXPECT_EQ(tvlValue(0x123456789L).asUint32(), 0x23456789UL);  // low 32 bits
    EXPECT_STREQ(tvlValue(tvlTypeSize(TVL_TEXT, 20)).asText(), "");
}

// A read stores a result even when it reports TVL_INV_TYPE; the status follows from the types, not
// from whether the number fits. Reals are truncated and held at the 32-bit limits, so 3e9 reads as
// 2147483647, and NaN reads as 0. Integers keep their low 32 bits instead: 3000000000 - 4294967296
// = -1294967296.
TEST(CommlibBaseValue, ReadsStoreAResultWithTheirStatus) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        tvlValue value;
        long asLong;
        TVLStatus longStatus;
        unsigned long asULong;
        TVLStatus ulongStatus;
    } rows[] = {
        {"float 3e9", tvlValue(3.0e9f), 2147483647L, TVL_INV_TYPE, 3000000000UL, TVL_INV_TYPE},
        {"float -3e9", tvlValue(-3.0e9f), -2147483648L, TVL_INV_TYPE, 0, TVL_INV_TYPE},
        {"float 2^31", tvlValue(2147483648.0f), 2147483647L, TVL_INV_TYPE, 2147483648UL,
         TVL_INV_TYPE},
        {"float NaN", tvlValue(nan), 0, TVL_INV_TYPE, 0, TVL_INV_TYPE},
        {"double -7.9", tvlValue(-7.9), -7, TVL_INV_TYPE, 0, TVL_INV_TYPE},
        {"double 5e9", tvlValue(5e9), 2147483647L, TVL_INV_TYPE, 4294967295UL, TVL_INV_TYPE},
        {"char -1", tvlValue(static_cast<signed char>(-1)), -1, TVL_NO_ERROR, 0xFFFFFFFFUL,
         TVL_INV_TYPE},
        {"ulong 3e9", tvlValue(3000000000UL), -1294967296L, TVL_INV_TYPE, 3000000000UL,
         TVL_NO_ERROR},
        {"any32 5", tvlValue(5UL), 5, TVL_NO_ERROR, 5, TVL_NO_ERROR},
        {"ushort 40000", tvlValue(static_cast<unsigned short>(40000)), 40000, TVL_NO_ERROR, 40000,
         TVL_NO_ERROR},
        {"text", tvlValue("12"), 0, TVL_INV_TYPE, 0, TVL_INV_TYPE},
        {"untyped", tvlValue(), 0, TVL_INV_TYPE, 0, TVL_INV_TYPE},
    };
    for (const auto& r : rows) {
        // No row expects 99, so a read that stored nothing would show.
        long l = 99;
        unsigned long u = 99;
        EXPECT_EQ(r.value.getValue(l), r.longStatus) << r.what;
        EXPECT_EQ(l, r.asLong) << r.what;
        EXPECT_EQ(r.value.getValue(u), r.ulongStatus) << r.what;
        EXPECT_EQ(u, r.asULong) << r.what;
    }

    // Narrow reads keep the low bits; the status tests the narrow type.
    signed char c;
    EXPECT_EQ(tvlValue(short(0x1234)).getValue(c), TVL_INV_TYPE);
    EXPECT_EQ(c, 0x34);
    unsigned char uc;
    EXPECT_EQ(tvlValue(static_cast<unsigned short>(0x1234)).getValue(uc), TVL_INV_TYPE);
    EXPECT_EQ(uc, 0x34);  // a generic 16-bit value does not promote to 8 bits
    // The value 100 is held as ANY8, which promotes to CHAR, so this narrow read is free of error.
    EXPECT_EQ(tvlValue(static_cast<unsigned char>(100)).getValue(c), TVL_NO_ERROR);
    EXPECT_EQ(c, 100);

    // Scaled reals.
    double d;
    // The second argument is a power of ten: 5 with scale 2 gives 500, and with scale -1 it gives
    // 0.5.
    EXPECT_EQ(tvlValue(short(5)).getValue(d, 2), TVL_NO_ERROR);
    EXPECT_DOUBLE_EQ(d, 500.0);
    EXPECT_EQ(tvlValue(short(5)).getValue(d, -1), TVL_NO_ERROR);
    EXPECT_DOUBLE_EQ(d, 0.5);
    float f;
    EXPECT_EQ(tvlValue(3000000000UL).getValue(f, 0), TVL_INV_TYPE);  // ULONG meets FLOAT in DOUBLE
    EXPECT_FLOAT_EQ(f, 3.0e9f);
    // A double does not promote to float, and 1e300 is beyond the float range, so the stored
    // result is infinity.
    EXPECT_EQ(tvlValue(1e300).getValue(f, 0), TVL_INV_TYPE);
    EXPECT_TRUE(std::isinf(f));

    // Times, pointers, texts and bytes.
    tvlRelTime t;
    // The time comes back normalised: 1500 ms carry one second over, giving 2 s and 500 ms.
    EXPECT_EQ(tvlValue(tvlRelTime(1, 1500)).getValue(t), TVL_NO_ERROR);
    EXPECT_EQ(t, tvlRelTime(2, 500));
    EXPECT_EQ(tvlValue(5L).getValue(t), TVL_INV_TYPE);
    int target = 0;
    void* p = nullptr;
    EXPECT_EQ(tvlValue(static_cast<void*>(&target)).getValue(p), TVL_NO_ERROR);
    EXPECT_EQ(p, &target);  // the native pointer, though the type reports 4 bytes

    char text[4];
    // The size includes the terminator, so 4 bytes take 3 characters. Cutting the text is not an
    // error.
    EXPECT_EQ(tvlValue("a long text here").getValue(text, sizeof text), TVL_NO_ERROR);
    EXPECT_STREQ(text, "a l");
    EXPECT_EQ(tvlValue("abc").getValue(text, 0), TVL_INV_TYPE);
    EXPECT_EQ(tvlValue(5L).getValue(text, sizeof text), TVL_INV_TYPE);
    unsigned char raw[8] = {};
    // Reading a number as bytes gives its memory as it lies, here with the low byte first: 04, 03,
    // 02.
    EXPECT_EQ(tvlValue(0x01020304L).getValue(raw, 3), TVL_NO_ERROR);
    EXPECT_EQ(raw[0] << 16 | raw[1] << 8 | raw[2], 0x040302);
    EXPECT_EQ(tvlValue(5L).getValue(static_cast<unsigned char*>(nullptr), 3), TVL_INV_TYPE);
    // A value that is not a text gives an empty text, so the result can be used without a null
    // check.
    EXPECT_STREQ(tvlValue(5L).asText(), "");
}

TEST(CommlibBaseValue, SetValueFollowsPromotionAndCarriesTheReadStatus) {
    tvlValue target(5L);
    // ULONG and LONG meet in DOUBLE, so the source does not promote to the target, which stays as
    // it was.
    EXPECT_EQ(target.setValue(tvlValue(3000000000UL)), TVL_INV_TYPE);
    EXPECT_EQ(target.asInt32(), 5);

    tvlValue real(0.0);
    EXPECT_EQ(real.setValue(tvlValue(3000000000UL)), TVL_NO_ERROR);
    EXPECT_DOUBLE_EQ(real.asDouble(0), 3.0e9);

    // A generic target is not fixed to its type: it takes over the type of a source it can meet,
    // here LONG, and so can hold -7.
    tvlValue generic(5UL);
    ASSERT_EQ(generic.getRawType().type, TVL_ANY32);
    EXPECT_EQ(generic.setValue(tvlValue(-7L)), TVL_NO_ERROR);
    EXPECT_EQ(generic.getRawType().type, TVL_LONG);
    EXPECT_EQ(generic.asInt32(), -7);

    // A value that could not be read passes that on and skips the type check.
    tvlValue unread(70000L);
    unread.setReadStatus(TVL_NOT_READ);
    tvlValue narrow(short(1));
    EXPECT_EQ(narrow.setValue(unread), TVL_NO_ERROR);
    EXPECT_EQ(narrow.getReadStatus(), TVL_NOT_READ);
    // Without the type check the number is still copied, cut to the low 16 bits of 70000.
    EXPECT_EQ(narrow.asInt16(), 4464);
    // A good source clears it again; another failure of the source leaves it.
    tvlValue failed(short(2));
    failed.setReadStatus(TVL_DL_TIME);
    EXPECT_EQ(narrow.setValue(failed), TVL_NO_ERROR);
    EXPECT_EQ(narrow.getReadStatus(), TVL_NOT_READ);
    EXPECT_EQ(narrow.setValue(tvlValue(short(3))), TVL_NO_ERROR);
    EXPECT_EQ(narrow.getReadStatus(), TVL_NO_ERROR);

    // Texts keep their size.
    tvlValue text(tvlTypeSize(TVL_TEXT, 5));
    // Eight characters do not fit a text of size 5, and setValue refuses them, unlike the read
    // into a char array, which cuts.
    EXPECT_EQ(text.setValue("abcdefgh", 0xFFFF), TVL_INV_TYPE);
    EXPECT_EQ(text.setValue("abc", 0xFFFF), TVL_NO_ERROR);
    EXPECT_EQ(text.getRawType(), tvlTypeSize(TVL_TEXT, 5));
    // The unused part of the text is filled with zeros; the sixth byte compared is the terminator
    // after the 5 characters.
    EXPECT_EQ(std::memcmp(text.asBinary(), "abc\0\0\0", 6), 0);
    EXPECT_EQ(text.setValue(tvlValue(5L)), TVL_INV_TYPE);
    tvlValue own("abcdef");  // a text set from its own characters
    // The source lies inside the target's own storage, so the copy must cope with the overlap and
    // clear the tail only after the characters have moved. Of the 7 bytes, 4 are text and 3 are
    // zeros.
    EXPECT_EQ(own.setValue(own.asText() + 2, 0xFFFF), TVL_NO_ERROR);
    EXPECT_EQ(std::memcmp(own.asBinary(), "cdef\0\0\0", 7), 0);

    // Copying into or from an untyped value.
    tvlValue untyped;
    EXPECT_EQ(target.setValue(untyped), TVL_INV_TYPE);
    // With no type on either side there is nothing to take over, so this fails, while the next
    // line gives the value its type.
    EXPECT_EQ(untyped.setValue(tvlValue()), TVL_INV_TYPE);
    EXPECT_EQ(untyped.setValue(tvlValue(short(9))), TVL_NO_ERROR);
    EXPECT_EQ(untyped.getRawType().type, TVL_SHORT);
    tvlValue fromNull;
    // Null bytes with a length are accepted: the value becomes a byte string of that length.
    EXPECT_EQ(fromNull.setValue(static_cast<const unsigned char*>(nullptr), 3), TVL_NO_ERROR);
    EXPECT_EQ(fromNull.getRawType(), tvlTypeSize(TVL_BINARY, 3));
}

TEST(CommlibBaseValue, LongTextsAreSharedUntilOneCopyWrites) {
    tvlValue first("twenty characters...");
    // The checks below follow buffer(), so the test stops here if the text is not held in one.
    ASSERT_TRUE(first.usesBuffer());
    tvlValue copy;
    EXPECT_EQ(copy.setValue(first), TVL_NO_ERROR);
    ASSERT_EQ(copy.buffer(), first.buffer());
    EXPECT_EQ(first.buffer()->count(), 2u);

    // The buffer has two holders, so writing must first give the copy one of its own; written in
    // place, the text of first would change as well.
    EXPECT_EQ(copy.setValue("changed", 0xFFFF), TVL_NO_ERROR);
    EXPECT_NE(copy.buffer(), first.buffer());
    EXPECT_STREQ(first.asText(), "twenty characters...");
    EXPECT_STREQ(copy.asText(), "changed");
    // The copy keeps the size it took over with the 20 characters, though the new text has only 7.
    EXPECT_EQ(copy.getRawType().size, 20);
    EXPECT_EQ(first.buffer()->count(), 1u);

    // Short texts and byte strings live in the value itself.
    EXPECT_FALSE(tvlValue("seven77").usesBuffer());
    EXPECT_TRUE(tvlValue("eight888").usesBuffer());
    EXPECT_FALSE(bytes({1, 2, 3, 4, 5, 6, 7, 8}).usesBuffer());
    EXPECT_TRUE(bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}).usesBuffer());
}

TEST(CommlibBaseValue, ArithmeticKeepsOrMeetsTypes) {
    // CHAR and UCHAR meet in SHORT, so -1 + 200 gives 199 with neither side wrapped first.
    const tvlValue sum =
        tvlValue(static_cast<signed char>(-1)) + tvlValue(static_cast<unsigned char>(200));
    EXPECT_EQ(sum.getRawType().type, TVL_SHORT);
    EXPECT_EQ(sum.asInt16(), 199);

    tvlValue up(static_cast<unsigned char>(127));
    // 128 is too large for a signed byte, so the result has to be UCHAR.
    ++up;
    EXPECT_EQ(up.getRawType().type, TVL_UCHAR);
    EXPECT_EQ(up.asUint8(), 128);
    tvlValue down(static_cast<unsigned short>(0));
    // Going below 0 moves the value to the signed type of the same width instead of wrapping to
    // 65535.
    down--;
    EXPECT_EQ(down.getRawType().type, TVL_SHORT);
    EXPECT_EQ(down.asInt16(), -1);
    tvlValue wraps(2147483647L);
    // Stepping wraps at the end of the range, while the + operator in the table below holds the
    // result at 2147483647.
    ++wraps;
    EXPECT_EQ(wraps.asInt32(), -2147483648L);

    const tvlValue minimum(-2147483647L - 1);
    // The matching quotient, 2147483648, does not fit 32 bits, and some processors trap on that
    // division. The operator must give 0 instead, and %= is checked on its own.
    EXPECT_EQ((minimum % tvlValue(-1L)).asInt32(), 0);
    tvlValue remainder = minimum;
    remainder %= tvlValue(-1L);
    EXPECT_EQ(remainder.asInt32(), 0);

    // Dividing by 0 and modulo 0 give 0, and a remainder takes the sign of the left side. 5UL is
    // generic and so meets a LONG in LONG, giving -2; a plain ULONG would meet it in DOUBLE.
    // Negating UCHAR 200 keeps the low 8 bits of -200, which are 56 as a CHAR.
    const struct {
        const char* what;
        tvlValue result;
        TVLDataType type;
        double number;
    } rows[] = {
        {"LONG max + 1 held", tvlValue(2147483647L) + tvlValue(1L), TVL_LONG, 2147483647.0},
        {"7 / 2 truncates", tvlValue(7L) / tvlValue(2L), TVL_LONG, 3.0},
        {"divide by 0", tvlValue(7L) / tvlValue(0L), TVL_LONG, 0.0},
        {"modulo 0", tvlValue(7L) % tvlValue(0L), TVL_LONG, 0.0},
        {"-7 % 3", tvlValue(-7L) % tvlValue(3L), TVL_LONG, -1.0},
        {"float * short", tvlValue(1.5f) * tvlValue(short(3)), TVL_FLOAT, 4.5},
        {"ULONG - LONG", tvlValue(5UL) - tvlValue(7L), TVL_LONG, -2.0},
        {"0xF0 | 0x0F", tvlValue(0xF0L) | tvlValue(0x0FL), TVL_LONG, 255.0},
        {"USHORT ^",
         tvlValue(static_cast<unsigned short>(0xFFFF)) ^
             tvlValue(static_cast<unsigned short>(0x00FF)),
         TVL_USHORT, 0xFF00},
        {"negated UCHAR", -tvlValue(static_cast<unsigned char>(200)), TVL_CHAR, 56.0},
        {"negated double", -tvlValue(2.5), TVL_DOUBLE, -2.5},
        {"complement", ~tvlValue(short(0)), TVL_SHORT, -1.0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.result.getRawType().type, r.type) << r.what;
        EXPECT_DOUBLE_EQ(r.result.asDouble(0), r.number) << r.what;
    }

    // Byte strings: &= clears what lies past the other; | and ^ touch the common bytes.
    tvlValue mask = bytes({0xFF, 0xFF, 0xFF});
    // The shorter side counts as if filled up with zeros: the first byte becomes 0xFF & 0x0F =
    // 0x0F and the other two are cleared.
    mask &= bytes({0x0F});
    EXPECT_EQ(mask, bytes({0x0F, 0x00, 0x00}));
    tvlValue ored = bytes({0x01, 0x02, 0x03});
    // The left side keeps its 3 bytes, and the fourth byte of the other is left out.
    ored |= bytes({0xF0, 0xF0, 0xF0, 0xF0});
    EXPECT_EQ(std::memcmp(ored.asBinary(), "\xF1\xF2\xF3", 3), 0);
    const tvlValue inverted = ~bytes({0x0F, 0xF0});
    EXPECT_EQ(std::memcmp(inverted.asBinary(), "\xF0\x0F", 2), 0);

    // Texts do not compute.
    tvlValue text("abc");
    text += tvlValue(1L);
    EXPECT_STREQ(text.asText(), "abc");
    const tvlValue negTime = -tvlValue(tvlRelTime(5, 7));
    // Both parts change sign together, so the result is already in normal form.
    EXPECT_EQ(negTime.asRelTime(), tvlRelTime(-5, -7));
}

// The result 1 also stands for "cannot be compared": text against number gives 1 in both orders,
// as do two untyped values or two absolute times. A shorter byte string counts as filled with
// zeros. CHAR -1 and UCHAR 255 meet in SHORT and so stay different, although their bits are the
// same.
TEST(CommlibBaseValue, CompareInTheTypeBothMeetIn) {
    const struct {
        const char* what;
        tvlValue a, b;
        short expected;
    } rows[] = {
        {"bytes, trailing zero", bytes({1, 2}), bytes({1, 2, 0}), 0},
        {"bytes, trailing one", bytes({1, 2}), bytes({1, 2, 1}), -1},
        {"bytes, first differs", bytes({2}), bytes({1, 9}), 1},
        {"text vs number", tvlValue("5"), tvlValue(5L), 1},
        {"number vs text", tvlValue(5L), tvlValue("5"), 1},
        {"untyped", tvlValue(), tvlValue(), 1},
        {"texts", tvlValue("abc"), tvlValue("abd"), -1},
        {"char -1 vs uchar 255", tvlValue(static_cast<signed char>(-1)),
         tvlValue(static_cast<unsigned char>(255)), -1},
        {"ulong vs any32", tvlValue(3000000000UL), tvlValue(5UL), 1},
        {"float vs long", tvlValue(2.5f), tvlValue(2L), 1},
        {"times normalised", tvlValue(tvlRelTime(1, 0)), tvlValue(tvlRelTime(0, 1000)), 0},
        {"absolute times", tvlValue(tvlTypeSize(TVL_ABSTIME)), tvlValue(tvlTypeSize(TVL_ABSTIME)),
         1},
    };
    for (const auto& r : rows) EXPECT_EQ(tvlValue::compare(r.a, r.b), r.expected) << r.what;
    // Equality rests on the same rule, so an untyped value is not even equal to another untyped
    // one.
    EXPECT_FALSE(tvlValue() == tvlValue());
    EXPECT_TRUE(tvlValue(5L) < tvlValue(6L) && tvlValue(5L) != tvlValue(6L));

    EXPECT_TRUE(!tvlValue(0L) && !tvlValue("") && !bytes({0, 0}) && !tvlValue());
    EXPECT_TRUE(!tvlValue(tvlTypeSize(TVL_ABSTIME)) && !tvlValue(tvlRelTime()));
    // 0.5 is tested as a real and not cut to 0 first, and one non-zero byte is enough to make a
    // byte string true.
    EXPECT_FALSE(!tvlValue(0.5) || !tvlValue("x") || !bytes({0, 1}));
    EXPECT_TRUE(tvlValue(1L) && tvlValue("x"));
    EXPECT_FALSE(tvlValue(1L) && tvlValue(0L));
    EXPECT_TRUE(tvlValue(0L) || tvlValue(2L));
}

// The flags add up: 1 prints the value, 2 the type, 4 upper-case hex, 8 lower-case hex and 16
// octal, so 5 is a value in upper-case hex and 513 shows as 0x201. Hex widens a signed value to 32
// bits first, which is why a one-byte -1 shows eight digits.
TEST(CommlibBaseValue, PrintsValueAndTypeWithinTheRoom) {
    const tvlValue word(static_cast<unsigned short>(513));
    const struct {
        const char* what;
        tvlValue value;
        uint16_t flags, room;
        const char* text;
    } rows[] = {
        {"type and value", word, 3, 64, "uint16 513"},
        {"upper hex", word, 5, 64, "0x201"},
        {"lower hex", tvlValue(0xABL), 9, 64, "0xab"},
        {"octal", tvlValue(8L), 17, 64, "010"},
        {"negative hex", tvlValue(static_cast<signed char>(-1)), 5, 64, "0xFFFFFFFF"},
        {"type only", word, 2, 64, "uint16"},
        {"no type name below 21", word, 3, 20, "513"},
        {"bytes", bytes({0x0A, 0x0B, 0x0C}), 1, 64, "{0A,0B,0C}"},
        {"bytes cut", bytes({0x0A, 0x0B, 0x0C}), 1, 9, "{0A,0B}"},
        // Each byte counts four of the room, so the brace closes only when that count leaves
        // some, whatever the characters written left.
        {"bytes with room for the brace", bytes({0x0A, 0x0B, 0x0C}), 1, 13, "{0A,0B,0C}"},
        {"bytes without room for the brace", bytes({0x0A, 0x0B, 0x0C}), 1, 12, "{0A,0B,0C"},
        {"no room for a byte", bytes({0x0A}), 1, 3, "}"},
        {"empty bytes", tvlValue(tvlTypeSize(TVL_BINARY, 0)), 1, 64, "}"},
        {"time", tvlValue(tvlRelTime(5, 7)), 1, 64, "(5,007)"},
        {"text", tvlValue("abc"), 3, 64, "text[3] 'abc'"},
        {"text cut", tvlValue("abcdef"), 1, 4, "'abc"},
        {"real", tvlValue(2.5), 1, 64, "2.500000"},
        {"signed", tvlValue(-5L), 1, 64, "-5"},
        {"untyped", tvlValue(), 1, 64, "<none>"},
        {"cut number", tvlValue(123456L), 1, 3, "123"},
    };
    // Three bytes count 3 * 4 = 12, so room 13 leaves 1 for the brace and room 12 leaves none.
    // With room 9 two bytes count 8, the third no longer fits, and the brace still does.
    for (const auto& r : rows) EXPECT_EQ(printed(r.value, r.flags, r.room), r.text) << r.what;
    EXPECT_EQ(printed(tvlValue(1L), 1, 0), "1");  // room 0 means 0xFFFF
    tvlValue(1L).print(nullptr, 10, 1);           // nothing to print into
}

// Whole seconds are carried out of the milliseconds first; then, if the signs differ, one second
// is moved across: 1 s - 200 ms becomes 0 s + 800 ms. With 0 seconds there is nothing to move, so
// -200 ms stays.
TEST(CommlibBaseValue, RelativeTimesNormalise) {
    const struct {
        tvlRelTime in, out;
    } rows[] = {
        {{1, -200}, {0, 800}},     {{-1, 1500}, {0, 500}}, {{2, 2500}, {4, 500}},
        {{-2, -1500}, {-3, -500}}, {{0, -200}, {0, -200}},
    };
    for (const auto& r : rows) {
        // normalize changes the time in place, so it works on a copy and the message can still
        // show the input.
        tvlRelTime t = r.in;
        t.normalize();
        EXPECT_EQ(t, r.out) << r.in.seconds << "," << r.in.milliseconds;
    }
    // The order looks at the length of time, 1000 ms against 1001 ms, and not at the seconds
    // first.
    EXPECT_TRUE(tvlRelTime(1, 0) < tvlRelTime(0, 1001));
    EXPECT_TRUE(tvlRelTime(1, 0) != tvlRelTime(0, 1000));  // equality compares as stored
}

}  // namespace
