// BSTR allocation (length prefix, null vs empty, embedded U+0000) and com::Bstr.
#include "com/bstr.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Reads the count kept in the four bytes just before the first character. That count is in bytes,
// not characters, so one UTF-16 character adds 2. b must not be null, because the subtraction
// happens without a check.
uint32_t prefixOf(BSTR b) {
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const char*>(b) - 4, 4);
    return bytes;
}

TEST(Bstr, NullDiffersFromEmptyButBothReadAsEmpty) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_EQ(empty[0], u'\0');
    EXPECT_EQ(com::bstrToAnsi(nullptr), "");
    SysFreeString(empty);
    SysFreeString(nullptr);  // harmless
}

TEST(Bstr, LengthPrefixCountsBytesAndKeepsEmbeddedNul) {
    // The array has four elements: a, U+0000, b and the literal's own terminator. Passing 3 as the
    // length carries the inner zero along, where a copy that looked for the terminator would stop
    // after one character.
    const char16_t text[] = u"a\0b";
    BSTR b = SysAllocStringLen(text, 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(prefixOf(b), 6u);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(SysStringByteLen(b), 6u);
    EXPECT_EQ(com::bstrView(b), std::u16string_view(text, 3));
    EXPECT_EQ(b[3], u'\0');  // terminated after the counted characters
    SysFreeString(b);

    BSTR zeros = SysAllocStringLen(nullptr, 4);
    EXPECT_EQ(com::bstrView(zeros), std::u16string(4, u'\0'));
    SysFreeString(zeros);

    // An odd byte count is kept exactly in the prefix, while the character length rounds down: 3 /
    // 2 = 1.
    BSTR odd = SysAllocStringByteLen("xyz", 3);
    EXPECT_EQ(SysStringByteLen(odd), 3u);
    EXPECT_EQ(SysStringLen(odd), 1u);
    // Five bytes are compared: the three given ones and a full two-byte terminator after them.
    EXPECT_EQ(std::memcmp(odd, "xyz\0\0", 5), 0);
    SysFreeString(odd);
}

TEST(Bstr, ReAllocMayTakeItsOwnTail) {
    BSTR b = SysAllocString(u"hello world");
    // The source points into the block being replaced, so the new text has to be copied before the
    // old block is freed.
    ASSERT_EQ(SysReAllocString(&b, b + 6), 1);
    EXPECT_EQ(com::bstrView(b), u"world");
    ASSERT_EQ(SysReAllocStringLen(&b, b, 3), 1);
    EXPECT_EQ(com::bstrView(b), u"wor");
    // A null source leaves an empty string here, whereas SysAllocString gives null for it.
    ASSERT_EQ(SysReAllocString(&b, nullptr), 1);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 0u);
    SysFreeString(b);
    EXPECT_EQ(SysReAllocString(nullptr, u"x"), 0);
}

TEST(Bstr, AnsiAndUtf8Conversions) {
    struct Case {
        const char* ansi;  // Windows-1252 bytes
        std::u16string_view wide;
        const char* utf8;
    };
    // The literals are split before the "e" because it is a hex digit and would otherwise be read
    // as part of the \x escape.
    const Case cases[] = {
        {"", u"", ""},
        {"plain", u"plain", "plain"},
        {"Gr\xFC\xDF"
         "e \x80",
         u"Gr\u00FC\u00DFe \u20AC",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        com::Bstr b(std::string_view{c.ansi});
        ASSERT_FALSE(b.isNull()) << c.ansi;
        EXPECT_EQ(b.view(), c.wide);
        EXPECT_EQ(b.ansi(), c.ansi);
        EXPECT_EQ(b.utf8(), c.utf8);
        EXPECT_EQ(com::Bstr::fromUtf8(c.utf8), b);
    }
    EXPECT_EQ(com::Bstr(u"\u4E2D").ansi(), "?");  // not in the code page
}

TEST(Bstr, OwnerAttachDetachOutAndCompare) {
    com::Bstr a(u"abc");
    com::Bstr copy = a;
    EXPECT_NE(copy.get(), a.get());
    EXPECT_EQ(copy, a);

    com::Bstr moved = std::move(copy);
    EXPECT_TRUE(copy.isNull());  // NOLINT: moved-from state is part of the contract
    EXPECT_EQ(moved, u"abc");

    // After detach the string belongs to raw alone. attach takes that same pointer back without
    // copying, so nothing has to be freed here.
    BSTR raw = moved.detach();
    EXPECT_TRUE(moved.isNull());
    moved.attach(raw);
    EXPECT_EQ(moved.get(), raw);

    // out() frees the old value before the callee writes a new one.
    BSTR* slot = moved.out();
    EXPECT_EQ(*slot, nullptr);
    *slot = SysAllocString(u"new");
    EXPECT_EQ(moved, u"new");

    com::Bstr null;
    com::Bstr empty(u"");
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(null, empty);  // readers see both as ""
    EXPECT_LT(com::Bstr(u"abc"), com::Bstr(u"abd"));
    EXPECT_TRUE(com::Bstr(static_cast<const char*>(nullptr)).isNull());

    // copy() hands out a separate allocation that a does not own, hence the explicit free.
    BSTR handed = a.copy();
    EXPECT_NE(handed, a.get());
    EXPECT_EQ(com::bstrView(handed), u"abc");
    SysFreeString(handed);
}

}  // namespace
