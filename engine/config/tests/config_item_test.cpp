// The configuration item: its defaults and stored properties, the computed Type, Address,
// bounds and DisplayFormat, its dictionary and its one IDispatch.
#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include "com/safearray.h"
#include "quenfold_fixtures.h"

namespace config {
namespace {

using test::QuenfoldTest;
using ::testing::HasSubstr;

using Item = IQzSymbolicData;

// Adds nothing to the shared fixture but the suite's name. The tests make their own items, so no
// stored value passes from one test to another.
class QuenfoldConfigItem : public QuenfoldTest {};

TEST_F(QuenfoldConfigItem, StartsWithItsDefaults) {
    com::Ptr<Item> item;
    // Goes through the registered class name, where the other tests use newItem, so this also
    // covers creating the item as a client would.
    ASSERT_EQ(com::createInstance("Halvard.ConfigItemWend", item), S_OK);
    tagQzSymbolicType type{};
    ASSERT_EQ(item->get_Type(&type), S_OK);
    EXPECT_EQ(type, tagQzSymbolicType::SymDynamic);
    int32_t id = 0;
    ASSERT_EQ(item->get_ID(&id), S_OK);
    EXPECT_EQ(id, -1);
    uint8_t fileType = 0;
    ASSERT_EQ(item->get_ConfigFileType(&fileType), S_OK);
    // The default is the character '0', not the number zero.
    EXPECT_EQ(fileType, '0');

    // A getter with the variant type and value it must give on a fresh item. The value is a double
    // so that one column serves both number types; for VT_EMPTY it is not looked at. The bounds
    // are empty because the size is 0, which leaves nothing to compute them from.
    struct Expected {
        HRESULT (Item::*get)(VARIANT*);
        VARTYPE vt;
        double value;
    } const variants[] = {
        {&Item::get_ScalarMultiplier, VT_R8, 1.0},
        {&Item::get_ScalarOffset, VT_R8, 0.0},
        {&Item::get_GroupNumber, VT_I4, -1},
        {&Item::get_Size, VT_I4, 0},
        {&Item::get_Address, VT_I4, 0},
        {&Item::get_AddressingOffset, VT_I4, 0},
        {&Item::get_NonAddressableData, VT_I4, 0},
        {&Item::get_LowerBound, VT_EMPTY, 0},
        {&Item::get_UpperBound, VT_EMPTY, 0},
    };
    for (const Expected& e : variants) {
        com::Variant v = variantOf(e.get, item);
        EXPECT_EQ(v.vt(), e.vt);
        if (e.vt == VT_R8) {
            EXPECT_EQ(v.get().dblVal, e.value);
        } else if (e.vt == VT_I4) {
            EXPECT_EQ(v.get().lVal, int32_t(e.value));
        }
    }
    EXPECT_EQ(textOf(&Item::get_Name, item), "");
    EXPECT_EQ(textOf(&Item::get_DisplayFormat, item), "");
}

TEST_F(QuenfoldConfigItem, StoresWhatItIsGiven) {
    com::Ptr<CConfigItemWend> item = newItem("PARAM_1");
    EXPECT_EQ(textOf(&Item::get_Name, item), "PARAM_1");
    ASSERT_EQ(item->put_Units(com::Bstr("rpm")), S_OK);
    EXPECT_EQ(textOf(&Item::get_Units, item), "rpm");
    // Negative values here and in the access level show that both come back with their sign.
    ASSERT_EQ(item->put_SubfileNumber(int16_t(-2)), S_OK);
    int16_t subfile = 0;
    ASSERT_EQ(item->get_SubfileNumber(&subfile), S_OK);
    EXPECT_EQ(subfile, -2);
    ASSERT_EQ(item->put_AccessLevel(-1), S_OK);
    int32_t access = 0;
    ASSERT_EQ(item->get_AccessLevel(&access), S_OK);
    EXPECT_EQ(access, -1);

    // A by-reference value is stored as what it points at, not as a pointer into the caller.
    {
        // The inner block ends this variable's life before the value is read back. An item that
        // kept the pointer would then read storage that no longer exists.
        int32_t callersValue = 0x4711;
        VARIANT byRef;
        byRef.vt = VT_BYREF | VT_I4;
        byRef.plVal = &callersValue;
        ASSERT_EQ(item->put_AddressingOffset(byRef), S_OK);
    }
    com::Variant offset = variantOf(&Item::get_AddressingOffset, item);
    EXPECT_EQ(offset.vt(), VT_I4);
    EXPECT_EQ(offset.get().lVal, 0x4711);

    // A group number may also be an array of numbers; the item keeps it as an array instead of
    // reducing it to one value.
    com::Variant groups = com::Variant::fromArray(SafeArrayCreateVector(VT_I4, 0, 3));
    ASSERT_EQ(item->put_GroupNumber(groups.get()), S_OK);
    EXPECT_EQ(variantOf(&Item::get_GroupNumber, item).vt(), VT_ARRAY | VT_I4);
}

TEST_F(QuenfoldConfigItem, AnswersNullResultPointersWithItsText) {
    com::Ptr<CConfigItemWend> item = newItem();
    EXPECT_EQ(item->get_Name(nullptr), E_POINTER);
    // Taken at once, since the next failing call on this thread puts its own record in place of
    // this one.
    const test::ThreadError error = test::takeThreadError();
    EXPECT_THAT(error.description,
                HasSubstr("The pointer supplied for the return value was empty."));
    EXPECT_THAT(error.description, HasSubstr("CConfigItemWend::get_Name"));
    EXPECT_EQ(error.guid, iidOf<IQzSymbolicData>());
    EXPECT_EQ(error.source, "Halvard.ConfigItemWend.1");

    EXPECT_EQ(item->get_Size(nullptr), E_POINTER);
    // Two calls fail in a row and the error is taken once, so the text must be that of the later
    // one.
    EXPECT_EQ(item->get_Version(nullptr), E_POINTER);
    EXPECT_THAT(test::takeThreadError().description, HasSubstr("CConfigItemWend::get_Version"));
    com::Bstr full;
    // This getter is not implemented and says so even when the result pointer is valid.
    EXPECT_EQ(item->get_FullName(full.out()), E_NOTIMPL);
}

TEST_F(QuenfoldConfigItem, TypeFollowsTheFileTypeLetter) {
    // The stored type is floating point because no letter below maps to it. A result of
    // SymFloatingPoint can therefore only come from the stored type.
    com::Ptr<CConfigItemWend> item = newItem("X", tagQzSymbolicType::SymFloatingPoint);
    struct Case {
        uint8_t fileType;
        tagQzSymbolicType type;
    } const cases[] = {
        {'A', tagQzSymbolicType::SymInteger},
        {'N', tagQzSymbolicType::SymInteger},
        {'O', tagQzSymbolicType::SymInteger},
        {'B', tagQzSymbolicType::SymArray},
        {'C', tagQzSymbolicType::SymArray},
        {'F', tagQzSymbolicType::SymArray},
        {'L', tagQzSymbolicType::SymArray},
        {'R', tagQzSymbolicType::SymArray},
        {'T', tagQzSymbolicType::SymArray},
        {'X', tagQzSymbolicType::SymArray},
        {'Y', tagQzSymbolicType::SymArray},
        {'Z', tagQzSymbolicType::SymArray},
        {'G', tagQzSymbolicType::SymGrouping},
        {'S', tagQzSymbolicType::SymEnumeration},
        // Everything else gives the stored symbolic type.
        {'M', tagQzSymbolicType::SymFloatingPoint},
        {'U', tagQzSymbolicType::SymFloatingPoint},
        {'a', tagQzSymbolicType::SymFloatingPoint},
        {'0', tagQzSymbolicType::SymFloatingPoint},
        {3, tagQzSymbolicType::SymFloatingPoint},
    };
    // One item goes through all letters. The last cases still find the stored type unchanged, so
    // the letter only affects what get_Type answers. The lower-case 'a' shows that case matters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileType);
        ASSERT_EQ(item->put_ConfigFileType(c.fileType), S_OK);
        tagQzSymbolicType type{};
        ASSERT_EQ(item->get_Type(&type), S_OK);
        EXPECT_EQ(type, c.type);
    }
}

TEST_F(QuenfoldConfigItem, AddressOfAnAddressRecordIsItsNameTableNumber) {
    com::Ptr<CConfigItemWend> item = newItem();
    ASSERT_EQ(item->put_NameTableName(0x1234), S_OK);
    ASSERT_EQ(item->put_ConfigFileType('A'), S_OK);
    // This read is what copies the name table number into the stored address; setting the number
    // or the letter alone does not do it.
    com::Variant address = variantOf(&Item::get_Address, item);
    EXPECT_EQ(address.vt(), VT_I4);
    EXPECT_EQ(address.get().lVal, 0x1234);

    // The number went into the stored address, which stays when the letter changes.
    ASSERT_EQ(item->put_NameTableName(0x9999), S_OK);
    // The letter changes before 0x9999 has been read as an address, so that number was never
    // copied and 0x1234 from the earlier read is still there.
    ASSERT_EQ(item->put_ConfigFileType('B'), S_OK);
    EXPECT_EQ(variantOf(&Item::get_Address, item).get().lVal, 0x1234);

    // A stored type that cannot hold the number in place becomes VT_I4.
    ASSERT_EQ(item->put_Address(com::Variant("text address").get()), S_OK);
    ASSERT_EQ(item->put_ConfigFileType('A'), S_OK);
    address = variantOf(&Item::get_Address, item);
    EXPECT_EQ(address.vt(), VT_I4);
    EXPECT_EQ(address.get().lVal, 0x9999);
    // An unsigned 32-bit address can take the number as it is, so its type stays VT_UI4, unlike
    // the text above.
    ASSERT_EQ(item->put_Address(com::Variant(uint32_t(7)).get()), S_OK);
    EXPECT_EQ(variantOf(&Item::get_Address, item).vt(), VT_UI4);
}

// All inputs of the bounds computation besides the item itself. The factor and the offset are
// variants because they can hold a number or a text naming another item. A nonzero invert flag
// makes the computation use the reciprocal.
struct Scaling {
    int32_t size;
    int32_t byteOrder;  // 4: signed
    com::Variant multiplier;
    int32_t invertMultiplier;
    com::Variant offset;
    int32_t invertOffset;
};
// Returns void because ASSERT needs that. A failed ASSERT leaves only this helper, and the calling
// test goes on.
void scale(CConfigItemWend* item, const Scaling& s) {
    ASSERT_EQ(item->put_Size(com::Variant(s.size).get()), S_OK);
    ASSERT_EQ(item->put_ByteOrder(s.byteOrder), S_OK);
    ASSERT_EQ(item->put_ScalarMultiplier(s.multiplier.get()), S_OK);
    ASSERT_EQ(item->put_InvertScalarMultiplier(s.invertMultiplier), S_OK);
    ASSERT_EQ(item->put_ScalarOffset(s.offset.get()), S_OK);
    ASSERT_EQ(item->put_InvertScalarOffset(s.invertOffset), S_OK);
}

// A bound is the raw limit times the factor plus the offset. One unsigned byte runs from 0 to 255,
// so 0.5 and 10 give 10 and 137.5. An inverted factor puts the product in the denominator and
// swaps the ends: with 2 and four unsigned bytes, the largest raw value gives the lower bound and
// raw 1 gives 1 / 2 as the upper one.
TEST_F(QuenfoldConfigItem, ComputesBoundsFromSizeSignAndScaling) {
    // Marks the cases that must give no bounds. NaN is not equal even to itself, so the loop has
    // to ask with isnan.
    constexpr double kEmpty = std::numeric_limits<double>::quiet_NaN();
    // The size decides first: the case with size -1 also has an inverted offset of 0, yet gives
    // empty bounds and no division error. An inverted offset of 4 adds 0.25. Size 3 takes the
    // limits of four bytes, and a null factor gives empty bounds like one that names an item.
    struct Case {
        const char* name;
        Scaling scaling;
        double lower, upper;
    } const cases[] = {
        {"1 byte unsigned, 0.5 and 10", {1, 2, 0.5, 0, 10.0, 0}, 10, 137.5},
        {"2 bytes signed", {2, 1 | 4, 1.0, 0, 0.0, 0}, -32768, 32767},
        {"4 bytes unsigned, inverted 2", {4, 0, 2.0, 1, 0.0, 0}, 1 / (2 * 4294967295.0), 0.5},
        {"3 bytes count as 4", {3, 0, 1.0, 0, 0.0, 0}, 0, 4294967295.0},
        {"4 bytes signed", {4, 4, 1.0, 0, 0.0, 0}, -2147483648.0, 2147483647},
        {"1 byte signed, inverted", {1, 4, 1.0, 1, 0.0, 0}, -1, 1},
        {"inverted offset 4", {1, 0, 1.0, 0, 4.0, 1}, 0.25, 255.25},
        {"an integer factor converts", {1, 0, int32_t(2), 0, int32_t(1), 0}, 1, 511},
        {"a factor naming an item", {1, 0, "ConfigFile.FACTOR", 0, 0.0, 0}, kEmpty, kEmpty},
        {"an offset naming an item", {1, 0, 1.0, 0, "ConfigFile.OFFSET", 0}, kEmpty, kEmpty},
        {"a factor that does not convert", {1, 0, com::Variant::null(), 0, 0.0, 0}, kEmpty, kEmpty},
        {"size 0", {0, 0, 1.0, 0, 0.0, 0}, kEmpty, kEmpty},
        {"size 5", {5, 0, 1.0, 0, 0.0, 0}, kEmpty, kEmpty},
        {"size -1", {-1, 0, 1.0, 0, 0.0, 1}, kEmpty, kEmpty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new item for each case is needed because the upper bound, once read, is stored and
        // would be returned again for the next scaling.
        com::Ptr<CConfigItemWend> item = newItem();
        scale(item, c.scaling);
        const com::Variant lower = variantOf(&Item::get_LowerBound, item);
        const com::Variant upper = variantOf(&Item::get_UpperBound, item);
        if (std::isnan(c.lower)) {
            EXPECT_EQ(lower.vt(), VT_EMPTY);
            EXPECT_EQ(upper.vt(), VT_EMPTY);
            continue;
        }
        ASSERT_EQ(lower.vt(), VT_R8);
        ASSERT_EQ(upper.vt(), VT_R8);
        // Compares with a small tolerance for rounding, which the reciprocals need.
        EXPECT_DOUBLE_EQ(lower.get().dblVal, c.lower);
        EXPECT_DOUBLE_EQ(upper.get().dblVal, c.upper);
    }
}

// The reciprocal of the offset is needed for both bounds, so both getters fail. The code is
// E_POINTER as for a null result pointer; the error text tells the two apart, and the result stays
// empty.
TEST_F(QuenfoldConfigItem, InvertedOffsetZeroIsADivisionByZero) {
    com::Ptr<CConfigItemWend> item = newItem();
    scale(item, {1, 0, 1.0, 0, 0.0, 1});
    for (auto get : {&Item::get_LowerBound, &Item::get_UpperBound}) {
        com::Variant bound;
        EXPECT_EQ((item.get()->*get)(bound.ptr()), E_POINTER);
        const test::ThreadError error = test::takeThreadError();
        EXPECT_THAT(error.description, HasSubstr("Division by zero"));
        EXPECT_EQ(bound.vt(), VT_EMPTY);
    }
}

TEST_F(QuenfoldConfigItem, StoredBoundsWinAndTheUpperBoundIsKept) {
    com::Ptr<CConfigItemWend> item = newItem();
    scale(item, {1, 0, 1.0, 0, 0.0, 0});
    // A stored bound is returned as it is, even a text, and does not keep the other bound from
    // being computed.
    ASSERT_EQ(item->put_LowerBound(com::Variant("low").get()), S_OK);
    EXPECT_EQ(com::Bstr(variantOf(&Item::get_LowerBound, item).get().bstrVal).ansi(), "low");
    // This read computes 255 and stores it, which the rest of the test builds on.
    EXPECT_EQ(variantOf(&Item::get_UpperBound, item).get().dblVal, 255);

    // Read once, the upper bound stays; the lower bound follows the scaling.
    ASSERT_EQ(item->put_LowerBound(com::Variant().get()), S_OK);
    ASSERT_EQ(item->put_ScalarMultiplier(com::Variant(2.0).get()), S_OK);
    ASSERT_EQ(item->put_ScalarOffset(com::Variant(-3.0).get()), S_OK);
    // With factor 2 and offset -3 a new computation would give 507, so 255 shows the stored value.
    // The lower bound is worked out afresh as 0 * 2 - 3.
    EXPECT_EQ(variantOf(&Item::get_UpperBound, item).get().dblVal, 255);
    EXPECT_EQ(variantOf(&Item::get_LowerBound, item).get().dblVal, -3);

    // Size 5 or more gives the stored bounds.
    ASSERT_EQ(item->put_Size(com::Variant(int32_t(5)).get()), S_OK);
    // The -3 read before was not stored, so nothing is left for the lower bound, while the upper
    // one still has its 255.
    EXPECT_EQ(variantOf(&Item::get_LowerBound, item).vt(), VT_EMPTY);
    EXPECT_EQ(variantOf(&Item::get_UpperBound, item).get().dblVal, 255);
}

TEST_F(QuenfoldConfigItem, DisplayFormatGivesTheDecimalsTheScalingCallsFor) {
    // Only a stored text that is a plain number is replaced; "3 seconds" stays although it starts
    // with one. An empty text stays empty unless the item has a minimum resolution, which then
    // sets the decimals in place of the factor.
    struct Case {
        const char* stored;
        com::Variant multiplier;
        int32_t inverted;
        com::Variant minResolution;  // VT_EMPTY: no entry
        const char* shown;
    } const cases[] = {
        {"2", 0.001, 0, {}, "3"},
        {"2", 0.01, 0, {}, "2"},
        {"2", 0.05, 0, {}, "2"},
        {"2", 0.5, 0, {}, "1"},
        {"2", 0.0025, 0, {}, "3"},
        {"2", 20.0, 0, {}, "0"},
        {"2", 0.0, 0, {}, "0"},
        {"2", 0.001, 1, {}, "2"},  // an inverted factor keeps the stored text
        {"2", "ConfigFile.FACTOR", 0, {}, ""},
        {"3 seconds", 0.001, 0, {}, "3 seconds"},
        {"per day", 0.001, 0, {}, "per day"},
        {"weeks", 0.001, 0, {}, "weeks"},
        {"", 0.001, 0, {}, ""},
        {"", 1.0, 0, 0.05, "2"},
        {"", 1.0, 0, 10.0, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + std::to_string(int(c.multiplier.vt())));
        com::Ptr<CConfigItemWend> item = newItem();
        ASSERT_EQ(item->put_DisplayFormat(com::Bstr(c.stored)), S_OK);
        ASSERT_EQ(item->put_ScalarMultiplier(c.multiplier.get()), S_OK);
        ASSERT_EQ(item->put_InvertScalarMultiplier(c.inverted), S_OK);
        // The resolution is not a property of its own but an entry in the item's dictionary, and
        // without the entry that rule must not apply.
        if (c.minResolution.vt() != VT_EMPTY) {
            com::Variant key("min_resolution");
            // Add takes a pointer to a changeable variant, and the case is const, so it gets a
            // copy.
            com::Variant value = c.minResolution;
            ASSERT_EQ(item->Add(key.ptr(), value.ptr()), S_OK);
        }
        EXPECT_EQ(textOf(&Item::get_DisplayFormat, item), c.shown);
    }
}

TEST_F(QuenfoldConfigItem, DictionaryKeepsNamedExtrasWithTheItemsErrorRecords) {
    com::Ptr<CConfigItemWend> item = newItem();
    com::Ptr<IQzDictionary> dictionary = item.as<IQzDictionary>();
    ASSERT_TRUE(dictionary);
    com::Variant key("bitMask");
    com::Variant first("0x0F");
    com::Variant second("0xF0");
    // The second put on the same key also answers S_OK, but the first value stays. A caller cannot
    // tell from the result code that nothing was written.
    ASSERT_EQ(dictionary->put_Item(key.ptr(), first.ptr()), S_OK);
    ASSERT_EQ(dictionary->put_Item(key.ptr(), second.ptr()), S_OK);  // adds only a missing key
    com::Variant got;
    ASSERT_EQ(dictionary->get_Item(key.ptr(), got.ptr()), S_OK);
    EXPECT_EQ(com::Bstr(got.get().bstrVal).ansi(), "0x0F");

    // Unlike put_Item, Add treats a key that is already there as an error.
    EXPECT_EQ(dictionary->Add(key.ptr(), second.ptr()), E_FAIL);
    const test::ThreadError error = test::takeThreadError();
    EXPECT_THAT(error.description, HasSubstr("The key was already present in the dictionary."));
    EXPECT_THAT(error.description, HasSubstr("CConfigItemWend::Add"));
    // The record names the interface the failing method belongs to, so it is IQzDictionary here
    // and IQzSymbolicData for the property getters, with the same class name in the text.
    EXPECT_EQ(error.guid, iidOf<IQzDictionary>());

    EXPECT_EQ(dictionary->Remove(nullptr), E_INVALIDARG);
    int32_t count = 0;
    ASSERT_EQ(dictionary->get_Count(&count), S_OK);
    // The second put, the failed Add and the refused Remove must all have left the one entry
    // alone.
    EXPECT_EQ(count, 1);
}

TEST_F(QuenfoldConfigItem, ServesBothInterfacesThroughOneDispatch) {
    com::Ptr<CConfigItemWend> item = newItem("LATE_BOUND");
    com::Variant key(int32_t(1));
    com::Variant value(int32_t(2));
    // A single entry, so that Count has something to report through the dispatch below.
    ASSERT_EQ(item->Add(key.ptr(), value.ptr()), S_OK);
    com::Ptr<IDispatch> dispatch = item.as<IDispatch>();

    const char16_t* names[] = {u"Name", u"Count"};
    // The upper half of an identifier selects the interface, 1 for the symbolic data and 2 for the
    // dictionary, and the lower half is the member's number within it. Members with equal numbers
    // in both interfaces thus stay apart.
    const DISPID expected[] = {0x10065, 0x20002};
    for (int i = 0; i < 2; ++i) {
        // GetIDsOfNames is declared with a changeable string although it only reads the name,
        // hence the cast.
        LPOLESTR name = const_cast<LPOLESTR>(names[i]);
        DISPID id = 0;
        ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 1033, &id), S_OK);
        EXPECT_EQ(id, expected[i]);
    }

    // Reading a property without parameters needs an empty argument list.
    DISPPARAMS none{};
    com::Variant result;
    ASSERT_EQ(dispatch->Invoke(0x10065, IID_NULL, 1033, DISPATCH_PROPERTYGET, &none, result.ptr(),
                               nullptr, nullptr),
              S_OK);
    EXPECT_EQ(com::Bstr(result.get().bstrVal).ansi(), "LATE_BOUND");
    ASSERT_EQ(dispatch->Invoke(0x20002, IID_NULL, 1033, DISPATCH_PROPERTYGET, &none, result.ptr(),
                               nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.get().lVal, 1);
    // There is no third interface, and below, 0x65 lacks the upper half, so the member number
    // alone does not find Name. Both must be refused and not fall back to one of the interfaces.
    EXPECT_EQ(dispatch->Invoke(0x30002, IID_NULL, 1033, DISPATCH_PROPERTYGET, &none, result.ptr(),
                               nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(dispatch->Invoke(0x65, IID_NULL, 1033, DISPATCH_PROPERTYGET, &none, result.ptr(),
                               nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);

    com::Ptr<ISupportErrorInfo> support = item.as<ISupportErrorInfo>();
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(iidOf<IQzSymbolicData>()), S_OK);
    // S_FALSE is a success code, so only the comparison with the exact value tells a no from a
    // yes.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(iidOf<IQzDictionary>()), S_FALSE);
}

}  // namespace
}  // namespace config
