// The status table, byte order and hex text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "byte_array_variant.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "wnx_status_table.h"

namespace brastle {
namespace {

TEST(BrastleStatusTable, RecordsGiveTheResultAndTheNumberedText) {
    struct Case {
        int32_t status;
        HRESULT result;
        const char* text;  // null: only the result is checked
    };
    const Case cases[] = {
        {0, S_OK, "(0) No Error"},
        {22, hresultFromCode(0x80040201), "(22) WNX failed to transmit data to the datalink."},
        {98, hresultFromCode(0x80040201), nullptr},
        {187, hresultFromCode(0x80040200), nullptr},
        {150, E_FAIL, "(150) Report to WNX team."},
        {124, E_ACCESSDENIED, "(124) Could not load a function pointer fro a DLL for the DLA."},
        {1, E_INVALIDARG, nullptr},
        {23, hresultFromCode(0x80040203), nullptr},
        {57, hresultFromCode(0x80040202), "(57) Cancel NAK."},
        {237, hresultFromCode(0x80040200), "(237) peakCan unknown error."},
        // Outside the table: record 63.
        {238, E_FAIL, "(63) An unhandled and unexpected error occurred. Report to WNX team."},
        {-1, E_FAIL, "(63) An unhandled and unexpected error occurred. Report to WNX team."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(wnxStatusRecord(c.status).result, c.result);
        if (c.text) {
            EXPECT_STREQ(wnxStatusRecord(c.status).text, c.text);
        }
    }
}

TEST(BrastleStatusTable, EveryRecordIsNumberedAndGroupedByRange) {
    for (int32_t n = 0; n < kWnxStatusCount; ++n) {
        const std::string prefix = "(" + std::to_string(n) + ") ";
        EXPECT_EQ(std::string(WnxStatusTable[n].text).rfind(prefix, 0), 0u) << n;
        EXPECT_LT(std::strlen(WnxStatusTable[n].text), 512u) << n;
    }
    // The reserved range and the boot loader answers are whole groups.
    for (int32_t n = 126; n <= 172; ++n) EXPECT_EQ(WnxStatusTable[n].result, E_FAIL) << n;
    for (int32_t n = 209; n <= 217; ++n)
        EXPECT_EQ(WnxStatusTable[n].result, hresultFromCode(0x80040202)) << n;
    for (int32_t n = 224; n <= 237; ++n)
        EXPECT_EQ(WnxStatusTable[n].result, hresultFromCode(0x80040200)) << n;
}

TEST(BrastleByteOrder, ReversesTheLowBytesOrKeepsThem) {
    struct Case {
        uint32_t value, size, target, expected;
    };
    const Case cases[] = {
        {0x1234, 2, 1, 0x3412},
        {0x123456, 3, 1, 0x563412},
        {0x12345678, 4, 1, 0x78563412},
        {0xAB, 1, 1, 0xAB},
        {0x12345678, 2, 2, 0x5678},  // same order: kept, higher bytes cleared
        {0xFF1234, 2, 1, 0x3412},    // bytes above the size never come back
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertByteOrder(c.value, c.size, 2, 2, c.target), c.expected) << c.value;
    // No source order, target = host: kept.
    EXPECT_EQ(ConvertByteOrder(0x1234, 2, 2, 0, 2), 0x1234u);
    EXPECT_EQ(ConvertByteOrder(0x1234, 2, 2, 0, 1), 0x3412u);
}

TEST(BrastleByteOrder, SizeOutsideOneToFourThrowsThePlainInteger) {
    for (uint32_t size : {0u, 5u}) {
        try {
            ConvertByteOrder(0x1234, size, 2, 2, 1);
            ADD_FAILURE() << size;
        } catch (HRESULT hr) {
            EXPECT_EQ(hr, E_INVALIDARG);
        }
    }
}

TEST(BrastleHexText, BytesBecomeUpperCaseDigits) {
    std::string text = "old";
    const uint8_t bytes[] = {0x01, 0xAB};
    EXPECT_TRUE(BytesToHexText(bytes, 2, text));
    EXPECT_EQ(text, "01AB");
    EXPECT_TRUE(BytesToHexText(bytes, 0, text));
    EXPECT_EQ(text, "");
}

TEST(BrastleHexText, TextThatIsAlreadyHexIsCopiedWithinTheGivenLength) {
    std::string text;
    const uint8_t terminated[] = {'0', 'x', '1', 'F', 0, 'Z'};
    EXPECT_TRUE(BytesToHexText(terminated, sizeof terminated, text));
    EXPECT_EQ(text, "0x1F");
    // No zero byte inside the buffer: the copy stops at its end (a heap buffer of exactly that
    // size, so reading on would show under the address sanitizer).
    auto exact = std::make_unique<uint8_t[]>(4);
    std::memcpy(exact.get(), "0x1F", 4);
    EXPECT_TRUE(BytesToHexText(exact.get(), 4, text));
    EXPECT_EQ(text, "0x1F");
    // One byte: never taken as text.
    const uint8_t zero[] = {'0'};
    EXPECT_TRUE(BytesToHexText(zero, 1, text));
    EXPECT_EQ(text, "30");
}

std::vector<uint8_t> bytesOf(const VARIANT& v) {
    std::vector<uint8_t> out;
    EXPECT_EQ(com::variantToBytes(v, out), S_OK);
    return out;
}

TEST(BrastleHexText, PairsOfDigitsBecomeBytes) {
    com::Variant value;
    EXPECT_EQ(HexTextToVariant("01AB", value.ptr()), 2u);
    EXPECT_EQ(bytesOf(*value.ptr()), (std::vector<uint8_t>{0x01, 0xAB}));
    // A pair with one leading digit is that digit; one without is 0.
    EXPECT_EQ(HexTextToVariant("fFA-zz", value.ptr()), 3u);
    EXPECT_EQ(bytesOf(*value.ptr()), (std::vector<uint8_t>{0xFF, 0x0A, 0x00}));

    com::Variant odd{int32_t(7)};
    EXPECT_EQ(HexTextToBytes("1AB", 3, odd.ptr()), 0u);
    EXPECT_EQ(odd.ptr()->vt, VT_I4);  // left alone

    com::Variant empty{int32_t(7)};
    EXPECT_EQ(HexTextToVariant("", empty.ptr()), 0u);
    EXPECT_EQ(empty.ptr()->vt, VT_ARRAY | VT_UI1);
    EXPECT_TRUE(bytesOf(*empty.ptr()).empty());
}

TEST(BrastleHexText, ArrayToTextReadsTheWholeArray) {
    com::Variant value;
    ASSERT_EQ(HexTextToVariant("00FF10", value.ptr()), 3u);
    std::string text;
    EXPECT_TRUE(SafeArrayToHexText(value.ptr()->parray, text));
    EXPECT_EQ(text, "00FF10");
    EXPECT_FALSE(SafeArrayToHexText(nullptr, text));
}

// The byte-array class is the shared byte-array value; these check it under device control's
// names, on the cases device control relies on.
TEST(BrastleByteArrayVariant, RefusesArraysOfOtherElements) {
    com::Variant ints;
    ints.ptr()->vt = VT_ARRAY | VT_I4;
    ints.ptr()->parray = SafeArrayCreateVector(VT_I4, 0, 2);
    CByteArrayVariant held(*ints.ptr());
    EXPECT_FALSE(held.IsByteArray());
    EXPECT_EQ(held.GetLength(), 0u);
    CByteArrayVariant target;
    EXPECT_FALSE(target.Assign(ints.ptr()));
    EXPECT_EQ(ints.ptr()->vt, VT_ARRAY | VT_I4);
}

TEST(BrastleByteArrayVariant, CopiesAndRangesStayInsideTheArray) {
    const uint8_t bytes[] = {1, 2, 3, 4};
    CByteArrayVariant held(4, bytes);
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(held.CopyTo(3, out));
    EXPECT_EQ(out[0], 9);
    EXPECT_TRUE(held.CopyTo(4, out));
    EXPECT_EQ(out[3], 4);

    uint8_t two[2] = {};
    EXPECT_TRUE(held.ReadRange(2, 2, two));
    EXPECT_EQ(two[0], 3);
    EXPECT_EQ(two[1], 4);
    EXPECT_FALSE(held.ReadRange(3, 2, two));
    EXPECT_FALSE(held.ReadRange(0, 0, two));
}

TEST(BrastleByteArrayVariant, BufferIsCopiedAgainOnlyAfterAChange) {
    const uint8_t bytes[] = {1, 2, 3, 4};
    CByteArrayVariant held(4, bytes);
    // A pointer into the array itself shows whether the cached copy is taken again.
    uint8_t* data = nullptr;
    ASSERT_TRUE(held.AccessData(&data));
    const uint8_t* first = held.GetBuffer();
    ASSERT_NE(first, nullptr);
    data[0] = 7;
    EXPECT_EQ(held.GetBuffer(), first);
    EXPECT_EQ(held.GetBuffer()[0], 1);  // not copied again
    EXPECT_EQ(held.GetBuffer(true)[0], 7);
    held.unaccessAll();

    const uint8_t eight = 8;
    ASSERT_TRUE(held.WriteRange(1, 1, &eight));
    EXPECT_EQ(held.GetBuffer()[1], 8);

    held.GetVariantPtr();
    const uint8_t nine = 9;
    ASSERT_TRUE(held.WriteRange(2, 1, &nine));
    EXPECT_EQ(held.GetBuffer()[2], 9);
}

}  // namespace
}  // namespace brastle
