/*
 * Checks the conversions between Windows-1252, UTF-16 and UTF-8, and the case folding of 1252
 * text. Valid texts are converted in every direction between the three forms; malformed or
 * unrepresentable ones are checked for the exact replacement, including how many input units it
 * stands for. Long texts and a reused buffer exercise the paths of text.cpp that handle several
 * units at once or keep storage.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// One text in the three encodings; each member must convert to both of the others.
struct Case {
    std::string ansi;
    std::u16string wide;
    std::string utf8;
};

TEST(Text, AnsiRoundTripsThroughUtf16AndUtf8) {
    const Case cases[] = {
        {"", u"", ""},
        {"plain", u"plain", "plain"},
        {"\x80 \x9f", u"\u20ac \u0178", "\xe2\x82\xac \xc5\xb8"},
        {"\xe4\xf6\xfc\xdf", u"\u00e4\u00f6\u00fc\u00df", "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {"\x81\x8d", u"\u0081\u008d", "\xc2\x81\xc2\x8d"},  // unassigned bytes survive
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::ansiToUtf16(c.ansi), c.wide);
        EXPECT_EQ(base::utf16ToAnsi(c.wide), c.ansi);
        EXPECT_EQ(base::ansiToUtf8(c.ansi), c.utf8);
        EXPECT_EQ(base::utf8ToAnsi(c.utf8), c.ansi);
        EXPECT_EQ(base::utf8ToUtf16(c.utf8), c.wide);
        EXPECT_EQ(base::utf16ToUtf8(c.wide), c.utf8);
    }
}

TEST(Text, UnrepresentableAndMalformedInput) {
    EXPECT_EQ(base::utf16ToAnsi(u"\u4e2d x"), "? x");
    // A surrogate pair is one character, so it gives one question mark and not two.
    EXPECT_EQ(base::utf16ToAnsi(u"\U0001F600"), "?");
    EXPECT_EQ(base::utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
    // Pairs and lone surrogates mixed: each pair gives 4 bytes, each lone unit U+FFFD's 3.
    const std::string replacement = "\xef\xbf\xbd", face = "\xf0\x9f\x98\x80";
    const struct {
        std::u16string wide;
        std::string utf8;
    } surrogates[] = {
        {{0xD83D, 0xD83D, 0xDE00}, replacement + face},
        {{0xDE00, 0xD83D, 0xDE00, u'a'}, replacement + face + "a"},
        {{u'\u00e9', 0xD83D, 0xDE00, 0xD83D}, "\xc3\xa9" + face + replacement},
        {{0xD83D, 0xDE00, 0xDE00, 0xD83D, 0xDE00}, face + replacement + face},
    };
    for (const auto& c : surrogates) EXPECT_EQ(base::utf16ToUtf8(c.wide), c.utf8);
    // The literal is split because a hex escape takes every hex digit that follows: "\xffa" would
    // be a single escape.
    EXPECT_EQ(base::utf8ToUtf16("\xff"
                                "a"),
              u"\ufffd"
              u"a");
    // The lead byte asks for two more bytes and finds one. That one is consumed as well, so the
    // whole fragment gives a single U+FFFD.
    EXPECT_EQ(base::utf8ToUtf16("\xe2\x82"), u"\ufffd");  // cut short
    // The two bytes decode to 0, below the 0x80 that a two-byte form must reach; both are consumed
    // before the check.
    EXPECT_EQ(base::utf8ToUtf16("\xc0\x80"), u"\ufffd");  // overlong
    EXPECT_EQ(base::utf8ToUtf16("\xf0\x9f\x98\x80"), u"\U0001F600");
}

// Long texts go eight ASCII units at a time; a unit that is not ASCII anywhere in such a run,
// or in the short tail, must still come out in place.
TEST(Text, Utf16ToUtf8OfLongMixedTexts) {
    const std::string face = "\xf0\x9f\x98\x80", replacement = "\xef\xbf\xbd";
    // Moves the odd unit through places 0 to 19, so it meets each position within a block of four
    // and also the end, where fewer than four units are left.
    for (std::size_t at = 0; at < 20; ++at) {
        for (const auto& [unit, utf8] :
             std::initializer_list<std::pair<std::u16string, std::string>>{
                 {u"\u00e9", "\xc3\xa9"},
                 {u"\u20ac", "\xe2\x82\xac"},
                 {std::u16string{0xD83D, 0xDE00}, face},
                 {std::u16string(1, char16_t(0xDE00)), replacement}}) {
            const std::u16string wide =
                std::u16string(at, u'a') + unit + std::u16string(19 - at, u'b');
            EXPECT_EQ(base::utf16ToUtf8(wide), std::string(at, 'a') + utf8 + std::string(19 - at, 'b'))
                << "at " << at;
        }
    }
    // 1000 is a multiple of four, so this text goes through the block path alone.
    EXPECT_EQ(base::utf16ToUtf8(std::u16string(1000, u'x')), std::string(1000, 'x'));
}

TEST(Text, Utf8ToUtf16IntoABufferReplacesItsText) {
    std::u16string buffer = u"a much longer text than any that follows";
    // The first case is resized to its 7 bytes, fills 4 units and is trimmed to them. The later
    // ones are shorter, so leftovers of an earlier text would show.
    const std::pair<std::string, std::u16string> cases[] = {
        {"\xf0\x9f\x98\x80 \xc3\xa4", u"\U0001F600 \u00e4"},
        {"id", u"id"},
        {"\xe2\x82", u"\ufffd"},
        {"", u""},
    };
    for (const auto& [utf8, wide] : cases) {
        base::utf8ToUtf16(utf8, buffer);
        EXPECT_EQ(buffer, wide);
    }
}

TEST(Text, CaseInsensitiveComparison) {
    EXPECT_TRUE(base::ansiEqualNoCase("Trace", "TRACE"));
    EXPECT_TRUE(
        base::ansiEqualNoCase("\xe4"
                              "x",
                              "\xc4"
                              "X"));
    EXPECT_FALSE(base::ansiEqualNoCase("abc", "abcd"));
    // Folding decides the order here: by raw bytes "a" (0x61) would come after "A" (0x41).
    EXPECT_LT(base::ansiCompareNoCase("abc", "ABD"), 0);
    EXPECT_GT(base::ansiCompareNoCase("b", "A"), 0);
    // Two distances are at work: 0xFC goes down by 0x20 to 0xDC, but 0x9A by only 0x10 to 0x8A.
    EXPECT_EQ(base::ansiUpper("a\xfc\x9a"), "A\xdc\x8a");
    EXPECT_EQ(base::ansiLower("Z\xd7"), "z\xd7");  // the multiplication sign has no case
}

}  // namespace
