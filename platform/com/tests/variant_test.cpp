// VARIANT life cycle, deep copy, VariantChangeType's conversion table, VarCmp and com::Variant.
#include "com/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "automation_fakes.h"
#include "com/bstr.h"
#include "com/decimal.h"
#include "com/safearray.h"

namespace {

using com::Variant;
using com::testing::CountingDispatch;

// Builds VARIANTs, converts, copies and compares them, and checks the outcome mostly as short
// strings. Helpers such as this one set a raw VARIANT by hand and attach it to an owning Variant;
// describe turns a value into text such as "I4:42", and runTable converts table rows and compares
// that text or the error code. Later tests cover references, objects, arrays and transfer of
// ownership, with the count of a local CountingDispatch returning to 1 once the variants are gone.
Variant typed(VARTYPE vt, int64_t v) {
    VARIANT raw;
    VariantInit(&raw);
    // Zeroes the eight-byte payload first, since the narrow members below write one or two bytes
    // of it.
    raw.llVal = 0;
    switch (vt) {
        case VT_I1:
            raw.cVal = int8_t(v);
            break;
        case VT_I2:
            raw.iVal = int16_t(v);
            break;
        case VT_UI1:
            raw.bVal = uint8_t(v);
            break;
        case VT_UI2:
            raw.uiVal = uint16_t(v);
            break;
        case VT_BOOL:
            raw.boolVal = VARIANT_BOOL(v);
            break;
        case VT_ERROR:
            raw.scode = SCODE(v);
            break;
        default:
            // The 32-bit members share storage with the low half of llVal on little-endian
            // machines, so this one assignment serves them too: 4294967295 reads back through
            // ulVal unchanged.
            raw.llVal = v;
            break;  // 32/64-bit integers
    }
    raw.vt = vt;
    Variant out;
    // attach takes over the contents and leaves raw empty, so the value has one owner.
    out.attach(raw);
    return out;
}

// A floating literal makes a VT_R8 Variant and typed takes integers, so VT_R4 values need their
// own helper.
Variant r4(float f) {
    VARIANT raw;
    VariantInit(&raw);
    raw.fltVal = f;
    raw.vt = VT_R4;
    Variant out;
    out.attach(raw);
    return out;
}

Variant dec(std::u16string_view text) {
    DECIMAL d;
    // A text that does not parse is recorded as a failure of the running test, which then carries
    // on.
    EXPECT_EQ(com::decimalFromString(text, &d), S_OK);
    return Variant::decimal(d);
}

// A decimal 15 with a scale no DECIMAL may have (above 28).
Variant badScale(uint8_t scale) {
    DECIMAL d = com::decimalFromInt64(15);
    // Written directly into the struct, after a valid decimal was made, so the parser's own checks
    // play no part.
    d.scale = scale;
    return Variant::decimal(d);
}

// "I4:42", "BSTR:abc", "R8:1500" ...: one string per value, for tables.
std::string describe(const VARIANT& v) {
    char buffer[64];
    switch (v.vt) {
        case VT_EMPTY:
            return "EMPTY";
        case VT_NULL:
            return "NULL";
        case VT_I1:
            return "I1:" + std::to_string(v.cVal);
        case VT_I2:
            return "I2:" + std::to_string(v.iVal);
        case VT_I4:
            return "I4:" + std::to_string(v.lVal);
        case VT_INT:
            return "INT:" + std::to_string(v.intVal);
        case VT_UI1:
            return "UI1:" + std::to_string(v.bVal);
        case VT_UI2:
            return "UI2:" + std::to_string(v.uiVal);
        case VT_UI4:
            return "UI4:" + std::to_string(v.ulVal);
        case VT_UINT:
            return "UINT:" + std::to_string(v.uintVal);
        case VT_BOOL:
            // A true VARIANT_BOOL is -1, not 1, so the tables expect "BOOL:-1".
            return "BOOL:" + std::to_string(v.boolVal);
        case VT_ERROR:
            return "ERROR:" + std::to_string(v.scode);
        case VT_R4:
            std::snprintf(buffer, sizeof buffer, "R4:%.9g", v.fltVal);
            return buffer;
        case VT_R8:
            // Seventeen digits tell any two doubles apart, but they also expose binary rounding:
            // 0.1 would print as 0.10000000000000001. The expected R8 and DATE values in the
            // tables are therefore ones a double holds exactly, such as 1500 or 38718.5.
            std::snprintf(buffer, sizeof buffer, "R8:%.17g", v.dblVal);
            return buffer;
        case VT_DATE:
            std::snprintf(buffer, sizeof buffer, "DATE:%.17g", v.date);
            return buffer;
        case VT_DECIMAL:
            return "DEC:" + com::decimalToString(v.decVal());
        case VT_BSTR:
            // A null string and an empty one are kept apart here, although comparison treats them
            // as equal.
            return v.bstrVal == nullptr ? "BSTR(null)" : "BSTR:" + com::bstrToAnsi(v.bstrVal);
        default:
            // Types without a case show their number, so a VT_DISPATCH source appears in a trace
            // as "VT9".
            return "VT" + std::to_string(v.vt);
    }
}

// One table row. The source is an owning Variant, so strings and arrays in a table are freed along
// with it.
struct Conversion {
    Variant source;
    VARTYPE target;
    uint16_t flags;
    HRESULT hr;
    const char* expected;  // describe() of the result when hr is S_OK
};

// Converts each source into a fresh VARIANT and compares the result code first. On S_OK the text
// form of the result must match; otherwise the destination must still be empty, as it was before
// the call.
void runTable(const std::vector<Conversion>& table) {
    for (const Conversion& c : table) {
        SCOPED_TRACE(describe(c.source.get()) + " -> VT " + std::to_string(c.target));
        VARIANT out;
        VariantInit(&out);
        // The locale is fixed to US English, so rows such as "1,234" or "1/1/2006" do not depend
        // on the settings of the machine running the test.
        HRESULT hr = VariantChangeTypeEx(&out, &c.source.get(), LCID_ENGLISH_US, c.flags, c.target);
        EXPECT_EQ(hr, c.hr);
        if (hr == S_OK) {
            EXPECT_EQ(describe(out), c.expected);
        } else {
            EXPECT_EQ(out.vt, VT_EMPTY);  // untouched on failure
        }
        // Frees a string result; on an empty VARIANT it has nothing to do.
        VariantClear(&out);
    }
}

// Text may carry blanks around it, a sign, group separators, an exponent, or parentheses for a
// negative number, so "(5)" is -5. Text that is not entirely a number is a type mismatch, and a
// number that does not fit the target is an overflow: "12abc" against "32768" as VT_I2.
TEST(VariantChangeType, TextToNumbers) {
    // Halves round to the even neighbour, so "2.5" gives 2 and "3.5" gives 4, while "2.51" is past
    // the half and gives 3. The largest DECIMAL is 2^96 - 1, and one more overflows. A fraction of
    // 29 digits is rounded to the 28 a DECIMAL can hold, so the final 6789 becomes 679. For
    // VT_BOOL, the words match in any case and a non-zero number gives -1.
    runTable({
        {Variant(u" 42 "), VT_I4, 0, S_OK, "I4:42"},
        {Variant(u"1,234"), VT_I4, 0, S_OK, "I4:1234"},
        {Variant(u"-7"), VT_I2, 0, S_OK, "I2:-7"},
        {Variant(u"+7"), VT_I2, 0, S_OK, "I2:7"},
        {Variant(u"(5)"), VT_I4, 0, S_OK, "I4:-5"},
        {Variant(u"2.5"), VT_I4, 0, S_OK, "I4:2"},
        {Variant(u"3.5"), VT_I4, 0, S_OK, "I4:4"},
        {Variant(u"-2.5"), VT_I4, 0, S_OK, "I4:-2"},
        {Variant(u"2.51"), VT_I4, 0, S_OK, "I4:3"},
        {Variant(u"1e3"), VT_I4, 0, S_OK, "I4:1000"},
        {Variant(u"32767"), VT_I2, 0, S_OK, "I2:32767"},
        {Variant(u"32768"), VT_I2, 0, DISP_E_OVERFLOW, ""},
        {Variant(u"4294967295"), VT_UI4, 0, S_OK, "UI4:4294967295"},
        {Variant(u"-1"), VT_UI4, 0, DISP_E_OVERFLOW, ""},
        {Variant(u"1e40"), VT_I4, 0, DISP_E_OVERFLOW, ""},
        {Variant(u"abc"), VT_I4, 0, DISP_E_TYPEMISMATCH, ""},
        {Variant(u"12abc"), VT_I4, 0, DISP_E_TYPEMISMATCH, ""},
        {Variant(u""), VT_I4, 0, DISP_E_TYPEMISMATCH, ""},
        {Variant(u"   "), VT_R8, 0, DISP_E_TYPEMISMATCH, ""},
        {Variant(static_cast<const char16_t*>(nullptr)), VT_I4, 0, DISP_E_TYPEMISMATCH, ""},
        {Variant(u"1.5e3"), VT_R8, 0, S_OK, "R8:1500"},
        {Variant(u"-0.125"), VT_R8, 0, S_OK, "R8:-0.125"},
        {Variant(u"1e999"), VT_R8, 0, DISP_E_OVERFLOW, ""},
        {Variant(u"1e39"), VT_R4, 0, DISP_E_OVERFLOW, ""},
        {Variant(u"1.50"), VT_DECIMAL, 0, S_OK, "DEC:1.5"},
        {Variant(u"79228162514264337593543950335"), VT_DECIMAL, 0, S_OK,
         "DEC:79228162514264337593543950335"},
        {Variant(u"79228162514264337593543950336"), VT_DECIMAL, 0, DISP_E_OVERFLOW, ""},
        {Variant(u"0.12345678901234567890123456789"), VT_DECIMAL, 0, S_OK,
         "DEC:0.1234567890123456789012345679"},
        {Variant(u"True"), VT_BOOL, 0, S_OK, "BOOL:-1"},
        {Variant(u"fALSE"), VT_BOOL, 0, S_OK, "BOOL:0"},
        {Variant(u"0"), VT_BOOL, 0, S_OK, "BOOL:0"},
        {Variant(u"2"), VT_BOOL, 0, S_OK, "BOOL:-1"},
        {Variant(u"yes"), VT_BOOL, 0, DISP_E_TYPEMISMATCH, ""},
    });
}

// A double is written with at most 15 significant digits, so 123456789012345678 becomes
// 1.23456789012346E+17. A float gets fewer, since 0.1f has to print as 0.1 and not show its error
// as a double.
TEST(VariantChangeType, NumbersToText) {
    // Booleans print as -1 and 0 unless VARIANT_ALPHABOOL asks for words. Decimals lose trailing
    // zeros, so -12.500 gives -12.5. An empty VARIANT gives an empty string that is not null,
    // which describe would show differently.
    runTable({
        {Variant(1.5), VT_BSTR, 0, S_OK, "BSTR:1.5"},
        {Variant(0.1), VT_BSTR, 0, S_OK, "BSTR:0.1"},
        {Variant(100.0), VT_BSTR, 0, S_OK, "BSTR:100"},
        {Variant(-0.25), VT_BSTR, 0, S_OK, "BSTR:-0.25"},
        {Variant(1e20), VT_BSTR, 0, S_OK, "BSTR:1E+20"},
        {Variant(123456789012345678.0), VT_BSTR, 0, S_OK, "BSTR:1.23456789012346E+17"},
        {Variant(1.0 / 3.0), VT_BSTR, 0, S_OK, "BSTR:0.333333333333333"},
        {r4(0.1f), VT_BSTR, 0, S_OK, "BSTR:0.1"},
        {typed(VT_I4, -42), VT_BSTR, 0, S_OK, "BSTR:-42"},
        {typed(VT_UI4, 4294967295), VT_BSTR, 0, S_OK, "BSTR:4294967295"},
        {typed(VT_I1, -1), VT_BSTR, 0, S_OK, "BSTR:-1"},
        {Variant(true), VT_BSTR, 0, S_OK, "BSTR:-1"},
        {Variant(false), VT_BSTR, 0, S_OK, "BSTR:0"},
        {Variant(true), VT_BSTR, VARIANT_ALPHABOOL, S_OK, "BSTR:True"},
        {Variant(false), VT_BSTR, VARIANT_ALPHABOOL, S_OK, "BSTR:False"},
        {dec(u"-12.500"), VT_BSTR, 0, S_OK, "BSTR:-12.5"},
        {dec(u"0.001"), VT_BSTR, 0, S_OK, "BSTR:0.001"},
        {Variant(), VT_BSTR, 0, S_OK, "BSTR:"},
    });
}

// The range check applies to the rounded value. 2147483646.5 rounds to the even 2147483646 and
// fits, while 2147483647.5 rounds to 2147483648 and overflows. NaN has no integer value and counts
// as overflow as well.
TEST(VariantChangeType, NumbersToNumbersRoundHalfToEvenAndCheckRange) {
    // True becomes 255 as VT_UI1, yet a VT_I4 of -1 overflows there, so booleans follow a rule of
    // their own. For a VT_BOOL target the test is non-zero before any rounding: 0.25 is true
    // although it would round to 0. The date 3e6 lies beyond the end of the year 9999. A decimal
    // with an illegal scale is refused for the numeric, text and boolean targets alike.
    runTable({
        {Variant(2.5), VT_I4, 0, S_OK, "I4:2"},
        {Variant(3.5), VT_I4, 0, S_OK, "I4:4"},
        {Variant(-0.5), VT_I4, 0, S_OK, "I4:0"},
        {Variant(-1.5), VT_I2, 0, S_OK, "I2:-2"},
        {Variant(2147483646.5), VT_I4, 0, S_OK, "I4:2147483646"},
        {Variant(2147483647.5), VT_I4, 0, DISP_E_OVERFLOW, ""},
        {Variant(std::nan("")), VT_I4, 0, DISP_E_OVERFLOW, ""},
        {Variant(1e300), VT_R4, 0, DISP_E_OVERFLOW, ""},
        {Variant(0.5), VT_R4, 0, S_OK, "R4:0.5"},
        {typed(VT_I4, 70000), VT_I2, 0, DISP_E_OVERFLOW, ""},
        {typed(VT_I4, -1), VT_UI1, 0, DISP_E_OVERFLOW, ""},
        {typed(VT_I4, 255), VT_UI1, 0, S_OK, "UI1:255"},
        {typed(VT_UI1, 200), VT_I1, 0, DISP_E_OVERFLOW, ""},
        {typed(VT_I2, -3), VT_INT, 0, S_OK, "INT:-3"},
        {typed(VT_UINT, 9), VT_UI2, 0, S_OK, "UI2:9"},
        {Variant(true), VT_I4, 0, S_OK, "I4:-1"},
        {Variant(true), VT_UI1, 0, S_OK, "UI1:255"},
        {Variant(true), VT_R8, 0, S_OK, "R8:-1"},
        {typed(VT_I4, 0), VT_BOOL, 0, S_OK, "BOOL:0"},
        {Variant(0.25), VT_BOOL, 0, S_OK, "BOOL:-1"},
        {dec(u"2.5"), VT_I4, 0, S_OK, "I4:2"},
        {dec(u"-3.5"), VT_I4, 0, S_OK, "I4:-4"},
        {dec(u"0.75"), VT_R8, 0, S_OK, "R8:0.75"},
        {dec(u"0"), VT_BOOL, 0, S_OK, "BOOL:0"},
        {typed(VT_I4, 5), VT_DECIMAL, 0, S_OK, "DEC:5"},
        {Variant(0.1), VT_DECIMAL, 0, S_OK, "DEC:0.1"},
        {Variant(1e30), VT_DECIMAL, 0, DISP_E_OVERFLOW, ""},
        {Variant(1.5), VT_DATE, 0, S_OK, "DATE:1.5"},
        {Variant(3e6), VT_DATE, 0, DISP_E_OVERFLOW, ""},
        {Variant::date(38718.5), VT_R8, 0, S_OK, "R8:38718.5"},
        {badScale(29), VT_I4, 0, E_INVALIDARG, ""},
        {badScale(200), VT_R8, 0, E_INVALIDARG, ""},
        {badScale(255), VT_BSTR, 0, E_INVALIDARG, ""},
        {badScale(29), VT_BOOL, 0, E_INVALIDARG, ""},
        {dec(u"0.0000000000000000000000000015"), VT_BSTR, 0, S_OK,
         "BSTR:0.0000000000000000000000000015"},
    });
}

TEST(VariantChangeType, EmptyNullErrorAndBadTypes) {
    // The Variant built by fromArray in the table takes ownership, so the test does not destroy
    // psa itself.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 1);
    // Empty converts to the zero of the target type, while null converts to nothing but null. Two
    // errors are kept apart: a known type with no conversion, such as VT_I4 to VT_DISPATCH, is a
    // mismatch, and a target that is no plain value type, such as VT_VARIANT or a by-reference
    // type, is a bad variant type. E_FAIL is 0x80004005, which reads as -2147467259 when signed.
    runTable({
        {Variant(), VT_I4, 0, S_OK, "I4:0"},
        {Variant(), VT_BOOL, 0, S_OK, "BOOL:0"},
        {Variant(), VT_R8, 0, S_OK, "R8:0"},
        {Variant(), VT_NULL, 0, S_OK, "NULL"},
        {Variant::null(), VT_I4, 0, DISP_E_TYPEMISMATCH, ""},
        {Variant::null(), VT_BSTR, 0, DISP_E_TYPEMISMATCH, ""},
        {Variant::null(), VT_NULL, 0, S_OK, "NULL"},
        {Variant::error(E_FAIL), VT_I4, 0, DISP_E_TYPEMISMATCH, ""},
        {Variant::error(E_FAIL), VT_ERROR, 0, S_OK, "ERROR:-2147467259"},
        {typed(VT_I4, 1), VT_ERROR, 0, DISP_E_TYPEMISMATCH, ""},
        {typed(VT_I4, 1), VT_DISPATCH, 0, DISP_E_TYPEMISMATCH, ""},
        {typed(VT_I4, 1), VT_VARIANT, 0, DISP_E_BADVARTYPE, ""},
        {typed(VT_I4, 1), VT_BYREF | VT_I4, 0, DISP_E_BADVARTYPE, ""},
        {typed(VT_I4, 1), 0x0FFF, 0, DISP_E_BADVARTYPE, ""},
        {Variant::fromArray(psa), VT_I4, 0, DISP_E_TYPEMISMATCH, ""},
    });
    VARIANT bad;
    VariantInit(&bad);
    // An unknown type in the source gives the same code as an unknown target. This raw VARIANT
    // owns nothing, so it needs no clearing.
    bad.vt = 0x7F;
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(VariantChangeType(&out, &bad, 0, VT_I4), DISP_E_BADVARTYPE);
    // The two null arguments have different codes: E_POINTER for the destination and E_INVALIDARG
    // for the source.
    EXPECT_EQ(VariantChangeType(nullptr, &out, 0, VT_I4), E_POINTER);
    EXPECT_EQ(VariantChangeType(&out, nullptr, 0, VT_I4), E_INVALIDARG);
}

// A DATE counts days from 30 December 1899, with the time as the fraction. Day 0 therefore prints
// as a time alone, a whole number as a date alone, and other values as both.
TEST(VariantChangeType, DatesAndText) {
    // For negative dates the fraction still counts forward from midnight: -1.25 is the day before
    // day 0 at 6:00 AM. The row with 13 * 3600 + 5 * 60 + 9 = 47109 seconds must come out as
    // exactly 1:05:09 PM although the fraction is inexact. In "13/1/2006" 13 cannot be a month, so
    // it is read as the day, giving 38718 + 12 = 38730. The two-digit year 05 means 2005.
    runTable({
        {Variant::date(0), VT_BSTR, 0, S_OK, "BSTR:12:00:00 AM"},
        {Variant::date(0.75), VT_BSTR, 0, S_OK, "BSTR:6:00:00 PM"},
        {Variant::date(38718), VT_BSTR, 0, S_OK, "BSTR:1/1/2006"},
        {Variant::date(38718.5), VT_BSTR, 0, S_OK, "BSTR:1/1/2006 12:00:00 PM"},
        {Variant::date(38718 + (13 * 3600 + 5 * 60 + 9) / 86400.0), VT_BSTR, 0, S_OK,
         "BSTR:1/1/2006 1:05:09 PM"},
        {Variant::date(-1.25), VT_BSTR, 0, S_OK, "BSTR:12/29/1899 6:00:00 AM"},
        {Variant(u"1/1/2006 12:00:00 PM"), VT_DATE, 0, S_OK, "DATE:38718.5"},
        {Variant(u"1/1/2006"), VT_DATE, 0, S_OK, "DATE:38718"},
        {Variant(u"2006-01-01"), VT_DATE, 0, S_OK, "DATE:38718"},
        {Variant(u"January 2, 2006"), VT_DATE, 0, S_OK, "DATE:38719"},
        {Variant(u"2 Jan 2006 6:00"), VT_DATE, 0, S_OK, "DATE:38719.25"},
        {Variant(u"13/1/2006"), VT_DATE, 0, S_OK, "DATE:38730"},
        {Variant(u"6:00 PM"), VT_DATE, 0, S_OK, "DATE:0.75"},
        {Variant(u"18:00:00"), VT_DATE, 0, S_OK, "DATE:0.75"},
        {Variant(u"12:00 AM"), VT_DATE, 0, S_OK, "DATE:0"},
        {Variant(u"1/1/05"), VT_DATE, 0, S_OK, "DATE:38353"},
        {Variant(u"2/30/2006"), VT_DATE, 0, DISP_E_TYPEMISMATCH, ""},
        {Variant(u"25:00"), VT_DATE, 0, DISP_E_TYPEMISMATCH, ""},
        {Variant(u"13:00 PM"), VT_DATE, 0, DISP_E_TYPEMISMATCH, ""},
        {Variant(u"hello"), VT_DATE, 0, DISP_E_TYPEMISMATCH, ""},
        {Variant(u"5"), VT_DATE, 0, DISP_E_TYPEMISMATCH, ""},
    });
}

TEST(VariantChangeType, ByReferenceSourceInPlaceAndFailureLeavesValue) {
    int32_t target = 42;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &target;
    // The source still refers to target, and the conversion reads the 42 through the reference.
    runTable({{Variant(ref), VT_BSTR, 0, S_OK, "BSTR:42"}});

    Variant v(u"17");
    // Source and destination are the same VARIANT here, so the text has to be read before the
    // string is released.
    ASSERT_EQ(v.changeType(VT_I2), S_OK);
    EXPECT_EQ(describe(v.get()), "I2:17");
    Variant text(u"x");
    // A failed conversion in place must leave the old value, since there is no other copy of it.
    EXPECT_EQ(text.changeType(VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(describe(text.get()), "BSTR:x");
}

// Follows one object through conversions. It starts with one reference; unk adds the second, and
// the conversion to VT_DISPATCH, done by QueryInterface, adds the third for disp.
TEST(VariantChangeType, ObjectsThroughQueryInterfaceAndDefaultProperty) {
    CountingDispatch object;
    {
        Variant unk(static_cast<IUnknown*>(&object));
        Variant disp;
        ASSERT_EQ(VariantChangeType(disp.out(), &unk.get(), 0, VT_DISPATCH), S_OK);
        EXPECT_EQ(disp.vt(), VT_DISPATCH);
        EXPECT_EQ(object.refs, 3);

        Variant number;
        // An object converts to a plain type by way of its default property, which this object
        // answers with 7. VARIANT_NOVALUEPROP turns that off, and the conversion below becomes a
        // type mismatch.
        ASSERT_EQ(VariantChangeType(number.out(), &disp.get(), 0, VT_BSTR), S_OK);
        EXPECT_EQ(describe(number.get()), "BSTR:7");
        EXPECT_EQ(VariantChangeType(number.out(), &disp.get(), VARIANT_NOVALUEPROP, VT_I4),
                  DISP_E_TYPEMISMATCH);

        // From here the object refuses IDispatch. Asking for VT_DISPATCH then passes on
        // E_NOINTERFACE, while asking for a number reports a mismatch, as there is no default
        // property to read.
        object.dispatchable = false;
        EXPECT_EQ(VariantChangeType(number.out(), &unk.get(), 0, VT_DISPATCH), E_NOINTERFACE);
        EXPECT_EQ(VariantChangeType(number.out(), &unk.get(), 0, VT_I4), DISP_E_TYPEMISMATCH);
    }
    EXPECT_EQ(object.refs, 1);  // every reference taken was given back
}

TEST(Variant, ClearReleasesAndRejectsUnknownTypes) {
    CountingDispatch object;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = &object;
    // Setting pdispVal by hand takes no reference, so this adds the one that VariantClear
    // releases, from 1 to 2 and back to 1.
    object.AddRef();
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(object.refs, 1);

    // A VARIANT of unknown type is refused and left as it was, type included, because there is no
    // way to tell what it would own.
    v.vt = 0x0FFF;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    EXPECT_EQ(v.vt, 0x0FFF);
    v.vt = VT_VARIANT;  // only valid by reference or as an array element type
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);

    // A locked array cannot go: the variant keeps it.
    v.vt = VT_ARRAY | VT_I4;
    v.parray = SafeArrayCreateVector(VT_I4, 0, 2);
    // With the lock held the clear fails and v still owns the array. After the unlock the same
    // call succeeds, which also frees the array.
    SafeArrayLock(v.parray);
    EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
    SafeArrayUnlock(v.parray);
    EXPECT_EQ(VariantClear(&v), S_OK);
}

// Uses one destination for a string, an object and an array in turn, so each copy also has to
// release what the previous one left there.
TEST(Variant, CopyIsDeep) {
    CountingDispatch object;
    {
        Variant text(u"abc");
        Variant copy;
        ASSERT_EQ(VariantCopy(copy.out(), &text.get()), S_OK);
        EXPECT_NE(copy.get().bstrVal, text.get().bstrVal);
        EXPECT_EQ(describe(copy.get()), "BSTR:abc");

        Variant disp(static_cast<IDispatch*>(&object));
        ASSERT_EQ(VariantCopy(copy.out(), &disp.get()), S_OK);  // clears the BSTR first
        // One reference for the test, one for disp and one for copy.
        EXPECT_EQ(object.refs, 3);

        SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 1);
        int32_t at = 0;
        com::Bstr x(u"x");
        SafeArrayPutElement(psa, &at, x.get());
        // fromArray takes ownership of psa. The pointer is used again below for the address
        // comparison, and array is what frees it.
        Variant array = Variant::fromArray(psa);
        ASSERT_EQ(VariantCopy(copy.out(), &array.get()), S_OK);
        // A new array alone would not prove depth, so the element is read back from the copy as
        // well.
        EXPECT_NE(copy.get().parray, psa);
        com::Bstr copied;
        SafeArrayGetElement(copy.get().parray, &at, copied.out());
        EXPECT_EQ(copied, u"x");

        Variant decimal = dec(u"-1.25");
        Variant decimalCopy(decimal);
        EXPECT_EQ(describe(decimalCopy.get()), "DEC:-1.25");

        // Copying a VARIANT onto itself must not clear the destination first, because that would
        // destroy the source.
        EXPECT_EQ(VariantCopy(copy.ptr(), copy.ptr()), S_OK);
        EXPECT_EQ(VariantCopy(nullptr, &text.get()), E_INVALIDARG);
    }
    EXPECT_EQ(object.refs, 1);
}

// VariantCopy duplicates the reference, meaning the type bits and the address, so the copy still
// depends on the original variable. VariantCopyInd follows the address and produces a value that
// stands on its own, including through a reference to another VARIANT.
TEST(Variant, CopyKeepsReferencesCopyIndFollowsThem) {
    int32_t number = 5;
    BSTR text = SysAllocString(u"ref");
    Variant inner(u"inner");
    struct Case {
        VARTYPE vt;
        void* ref;
        const char* expected;
    } cases[] = {
        {VT_BYREF | VT_I4, &number, "I4:5"},
        {VT_BYREF | VT_BSTR, &text, "BSTR:ref"},
        {VT_BYREF | VT_VARIANT, inner.ptr(), "BSTR:inner"},
    };
    for (const Case& c : cases) {
        VARIANT ref;
        VariantInit(&ref);
        ref.vt = c.vt;
        ref.byref = c.ref;
        Variant copy;
        ASSERT_EQ(VariantCopy(copy.out(), &ref), S_OK);
        // The by-reference bit is still set and the address is the same, so nothing behind the
        // reference was copied.
        EXPECT_EQ(copy.vt(), c.vt);
        EXPECT_EQ(copy.get().byref, c.ref);
        ASSERT_EQ(VariantCopyInd(copy.out(), &ref), S_OK);
        EXPECT_EQ(describe(copy.get()), c.expected);
        // In place: the reference is replaced by the value.
        ASSERT_EQ(VariantCopyInd(&ref, &ref), S_OK);
        EXPECT_EQ(describe(ref), c.expected);
        // After the copy in place ref owns a value, a string in two of the cases, so it has to be
        // cleared.
        VariantClear(&ref);
    }
    EXPECT_EQ(com::bstrView(text), u"ref");  // the referenced string is not the copy's
    // The test allocated this string, and clearing the copies made from it did not free it.
    SysFreeString(text);

    VARIANT dangling;
    VariantInit(&dangling);
    // The type claims a reference but no address is given, and following it is refused with
    // E_INVALIDARG.
    dangling.vt = VT_BYREF | VT_I4;
    Variant out;
    EXPECT_EQ(VariantCopyInd(out.out(), &dangling), E_INVALIDARG);
}

// The expected column mixes comparison results with error codes because both come back as an
// HRESULT. The comparison results are success codes, and VARCMP_LT is 0, the same value as S_OK,
// so callers must compare for the exact code.
TEST(VarCmp, ComparesAcrossTypes) {
    int32_t five = 5;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &five;
    struct Case {
        Variant left, right;
        uint32_t flags;
        HRESULT expected;
    };
    // Numbers compare by value across types and signs, so an unsigned 4000000000 is greater than
    // -1. A number sorts before a string whatever the text says: "10" is greater than 10. Empty
    // equals both 0 and the empty string, and a null on either side gives VARCMP_NULL. "apple"
    // comes before "Banana" although "B" has the lower character code, so case decides between
    // otherwise equal words.
    const Case cases[] = {
        {typed(VT_I4, 1), Variant(1.0), 0, VARCMP_EQ},
        {typed(VT_I2, 2), typed(VT_I4, 3), 0, VARCMP_LT},
        {typed(VT_UI4, 4000000000u), typed(VT_I4, -1), 0, VARCMP_GT},
        {Variant(true), typed(VT_I4, -1), 0, VARCMP_EQ},
        {dec(u"1.5"), Variant(1.5), 0, VARCMP_EQ},
        {dec(u"0.1"), Variant(0.1), 0, VARCMP_EQ},
        {Variant::date(2), Variant(1.5), 0, VARCMP_GT},
        {Variant(), typed(VT_I4, 0), 0, VARCMP_EQ},
        {Variant(), Variant(u""), 0, VARCMP_EQ},
        {Variant(u"b"), Variant(u"a"), 0, VARCMP_GT},
        {Variant(u"Speed"), Variant(u"speed"), 0, VARCMP_GT},
        {Variant(u"Speed"), Variant(u"speed"), NORM_IGNORECASE, VARCMP_EQ},
        {Variant(u"apple"), Variant(u"Banana"), 0, VARCMP_LT},
        {Variant(u"10"), typed(VT_I4, 10), 0, VARCMP_GT},
        {typed(VT_I4, 10), Variant(u"10"), 0, VARCMP_LT},
        {Variant::null(), typed(VT_I4, 1), 0, VARCMP_NULL},
        {Variant::null(), Variant::null(), 0, VARCMP_NULL},
        {Variant(ref), typed(VT_I4, 5), 0, VARCMP_EQ},
        {Variant::error(E_FAIL), typed(VT_I4, 1), 0, DISP_E_TYPEMISMATCH},
        {badScale(29), typed(VT_I4, 1), 0, E_INVALIDARG},
        {Variant(1.5), badScale(200), 0, E_INVALIDARG},
        {dec(u"1.5"), badScale(128), 0, E_INVALIDARG},
        {Variant::fromArray(SafeArrayCreateVector(VT_I4, 0, 1)), typed(VT_I4, 1), 0,
         DISP_E_TYPEMISMATCH},
    };
    // Both sides go into the trace, so a failing row can be told from the others.
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.left.get()) + " vs " + describe(c.right.get()));
        EXPECT_EQ(VarCmp(&c.left.get(), &c.right.get(), LOCALE_USER_DEFAULT, c.flags), c.expected);
    }
    EXPECT_EQ(VarCmp(nullptr, &cases[0].left.get(), 0, 0), E_INVALIDARG);
}

// The order is a, A, b: letters are compared first, and lower case precedes upper case when the
// letters are equal. NORM_IGNORECASE drops that last step.
TEST(VarBstrCmp, NullEqualsEmptyAndCaseOrdersLast) {
    com::Bstr empty(u""), a(u"a"), upperA(u"A"), b(u"b");
    EXPECT_EQ(VarBstrCmp(nullptr, empty, LOCALE_USER_DEFAULT, 0), VARCMP_EQ);
    EXPECT_EQ(VarBstrCmp(nullptr, a, LOCALE_USER_DEFAULT, 0), VARCMP_LT);
    EXPECT_EQ(VarBstrCmp(a, upperA, LOCALE_USER_DEFAULT, 0), VARCMP_LT);
    EXPECT_EQ(VarBstrCmp(upperA, b, LOCALE_USER_DEFAULT, 0), VARCMP_LT);
    EXPECT_EQ(VarBstrCmp(upperA, a, LOCALE_USER_DEFAULT, NORM_IGNORECASE), VARCMP_EQ);
    // Embedded U+0000 is part of the text.
    com::Bstr x(std::u16string_view(u"a\0b", 3)), y(std::u16string_view(u"a\0c", 3));
    // The strings differ after the embedded zero, so a comparison that stopped there would call
    // them equal.
    EXPECT_EQ(VarBstrCmp(x, y, LOCALE_USER_DEFAULT, 0), VARCMP_LT);
    EXPECT_EQ(VarBstrCmp(x, a, LOCALE_USER_DEFAULT, 0), VARCMP_GT);
}

// The C++ type of the argument selects the VARIANT type, which is why the literals are cast:
// int16_t gives VT_I2 and uint8_t gives VT_UI1.
TEST(Variant, OwnerConstructorsAndTransfer) {
    EXPECT_EQ(describe(Variant(int32_t(-3)).get()), "I4:-3");
    EXPECT_EQ(describe(Variant(int16_t(4)).get()), "I2:4");
    EXPECT_EQ(describe(Variant(uint8_t(200)).get()), "UI1:200");
    EXPECT_EQ(describe(Variant(uint32_t(7)).get()), "UI4:7");
    EXPECT_EQ(describe(Variant(true).get()), "BOOL:-1");
    // Narrow text is widened on the way in and narrowed again by describe, so the byte 0xE9 has to
    // survive both directions.
    EXPECT_EQ(describe(Variant("caf\xE9").get()), "BSTR:caf\xE9");
    EXPECT_EQ(describe(Variant(std::string("s")).get()), "BSTR:s");
    EXPECT_EQ(describe(Variant(u"w").get()), "BSTR:w");
    // A null pointer still makes a VT_BSTR, holding a null string, and not an empty VARIANT.
    EXPECT_EQ(describe(Variant(static_cast<const char*>(nullptr)).get()), "BSTR(null)");
    // An omitted argument is represented as an error value carrying DISP_E_PARAMNOTFOUND.
    EXPECT_EQ(describe(Variant::missing().get()), "ERROR:" + std::to_string(DISP_E_PARAMNOTFOUND));

    Variant a(u"abc");
    Variant b = a;
    // Copying duplicates the string. The move below hands the string over and leaves the source
    // empty.
    EXPECT_NE(a.get().bstrVal, b.get().bstrVal);
    Variant c = std::move(b);
    EXPECT_EQ(b.vt(), VT_EMPTY);  // NOLINT: moved-from state is part of the contract
    EXPECT_EQ(describe(c.get()), "BSTR:abc");
    b = c;
    EXPECT_EQ(describe(b.get()), "BSTR:abc");

    VARIANT raw;
    // detach gives the string to raw and leaves c empty. raw would then need a VariantClear, but
    // attach takes the string back and empties raw.
    c.detach(&raw);
    EXPECT_EQ(c.vt(), VT_EMPTY);
    EXPECT_EQ(describe(raw), "BSTR:abc");
    c.attach(raw);
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_EQ(describe(c.get()), "BSTR:abc");

    // out() releases the "abc" that c still holds and returns an empty slot, so a function that
    // fills the slot cannot leak the old value.
    VARIANT* slot = c.out();
    EXPECT_EQ(slot->vt, VT_EMPTY);
    EXPECT_TRUE(com::isIntegerType(VT_UINT));
    // A VARIANT_BOOL is stored as a 16-bit integer but does not count as an integer type.
    EXPECT_FALSE(com::isIntegerType(VT_BOOL));
}

}  // namespace
