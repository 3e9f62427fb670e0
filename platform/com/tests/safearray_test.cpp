// SAFEARRAY: bounds in both orders, element layout, lock counts, element ownership, copy,
// redim, and the byte-array helpers.
#include "com/safearray.h"

#include <gtest/gtest.h>

#include "automation_fakes.h"
#include "com/bstr.h"
#include "com/variant.h"

namespace {

using com::testing::CountingDispatch;

// Checks the SAFEARRAY functions and the com::SafeArray owner that wraps them, mostly by calling
// the platform function on a.get() and then looking at the raw descriptor. The tests move from
// shape (bounds, cell order, creation limits) to state (lock count, element type flags) and then
// to ownership of strings, variants and interface pointers through put, get, copy, redim and
// destroy. Ownership shows up as differing string addresses or as the reference count of a local
// CountingDispatch, which has to outlive the arrays holding it. The byte helpers come last and run
// a vector through a VARIANT and back.
TEST(SafeArray, BoundsAreGivenLeftToRightAndStoredReversed) {
    // a(1 To 3, -1 To 0)
    com::SafeArray a(VT_I4, {{3, 1}, {2, -1}});
    // Creation failure shows as a null array, so this stops the test before psa is dereferenced.
    ASSERT_FALSE(a.isNull());
    SAFEARRAY* psa = a.get();
    EXPECT_EQ(SafeArrayGetDim(psa), 2u);
    EXPECT_EQ(SafeArrayGetElemsize(psa), 4u);
    // The bounds went in as (3 elements from 1), (2 elements from -1). Entry 0 of rgsabound
    // therefore holds the second pair and entry 1 the first, while the dim argument of the bound
    // functions below still counts from the left, starting at 1.
    EXPECT_EQ(psa->rgsabound[0].lLbound, -1);  // the platform's order: last dimension first
    EXPECT_EQ(psa->rgsabound[1].cElements, 3u);
    struct Case {
        uint32_t dim;
        HRESULT hr;
        int32_t lower, upper;
    } cases[] = {
        {1, S_OK, 1, 3}, {2, S_OK, -1, 0}, {0, DISP_E_BADINDEX, 0, 0}, {3, DISP_E_BADINDEX, 0, 0}};
    // Upper bounds are lower + count - 1: dimension 1 gives 1 + 3 - 1 = 3 and dimension 2 gives -1
    // + 2 - 1 = 0. Dimensions 0 and 3 lie just outside the valid range 1 to 2.
    for (const Case& c : cases) {
        int32_t lower = 0, upper = 0;
        EXPECT_EQ(SafeArrayGetLBound(psa, c.dim, &lower), c.hr) << c.dim;
        EXPECT_EQ(SafeArrayGetUBound(psa, c.dim, &upper), c.hr) << c.dim;
        if (c.hr == S_OK) {
            EXPECT_EQ(lower, c.lower);
            EXPECT_EQ(upper, c.upper);
        }
    }
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, nullptr), E_POINTER);
    // Both arguments are bad here and the answer is E_INVALIDARG, so the array is checked before
    // the output pointer.
    EXPECT_EQ(SafeArrayGetUBound(nullptr, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(com::elementCount(psa), 6u);
}

// Fills a 3 by 2 array through index pairs and reads it back as flat memory. The cell of (i, j) is
// (i - 1) + 3 * (j + 1), so (1, 0) lands in cell 3 and (3, 0) in cell 5.
TEST(SafeArray, FirstIndexVariesFastestAndOutOfBoundsIsBadIndex) {
    com::SafeArray a(VT_I4, {{3, 1}, {2, -1}});
    for (int32_t j = -1; j <= 0; ++j)
        for (int32_t i = 1; i <= 3; ++i) {
            int32_t at[] = {i, j};
            // The value encodes both indices, so a swapped or shifted cell would show: (2, -1)
            // stores 19 and (2, 0) stores 20.
            int32_t value = i * 10 + j;
            ASSERT_EQ(SafeArrayPutElement(a.get(), at, &value), S_OK);
        }
    {
        // The accessor holds a lock for the length of this block. The check after the block that
        // cLocks is 0 shows that its destructor gave the lock back.
        com::SafeArrayAccess data(a.get());
        ASSERT_TRUE(data.ok());
        const auto* cells = static_cast<const int32_t*>(data.data());
        EXPECT_EQ(cells[0], 10 - 1);  // (1, -1)
        EXPECT_EQ(cells[1], 20 - 1);  // (2, -1)
        EXPECT_EQ(cells[3], 10);      // (1, 0)
        EXPECT_EQ(cells[5], 30);      // (3, 0)
    }
    EXPECT_EQ(a.get()->cLocks, 0u);

    // One step below and one step above the range in both dimensions, then the extreme integers.
    // Subtracting the lower bound 1 from INT32_MIN does not fit in 32 bits, so that pair also
    // covers the arithmetic of the range check.
    const int32_t bad[][2] = {{0, -1}, {4, -1}, {1, -2}, {1, 1}, {INT32_MIN, INT32_MAX}};
    for (const auto& at : bad) {
        int32_t value = 0;
        void* cell = nullptr;
        EXPECT_EQ(SafeArrayGetElement(a.get(), at, &value), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayPutElement(a.get(), at, &value), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayPtrOfIndex(a.get(), at, &cell), DISP_E_BADINDEX);
    }
    int32_t at[] = {2, 0}, value = 0;
    ASSERT_EQ(SafeArrayGetElement(a.get(), at, &value), S_OK);
    EXPECT_EQ(value, 20);
    EXPECT_EQ(SafeArrayGetElement(a.get(), at, nullptr), E_POINTER);
    EXPECT_EQ(SafeArrayGetElement(nullptr, at, &value), E_INVALIDARG);
}

// Three dimensions are accepted and four are refused. The bounds array has four valid entries, so
// the refusal comes from the dimension count and not from the bounds.
TEST(SafeArray, CreationLimits) {
    SAFEARRAYBOUND bounds[4] = {{2, 0}, {2, 0}, {2, 0}, {2, 0}};
    SAFEARRAY* three = SafeArrayCreate(VT_UI1, 3, bounds);
    ASSERT_NE(three, nullptr);
    int32_t at[] = {1, 1, 1};
    uint8_t v = 9;
    EXPECT_EQ(SafeArrayPutElement(three, at, &v), S_OK);
    // Index (1, 1, 1) in a 2 by 2 by 2 array is cell 1 + 2 * 1 + 4 * 1 = 7, the last one.
    EXPECT_EQ(static_cast<uint8_t*>(three->pvData)[7], 9);
    EXPECT_EQ(SafeArrayDestroy(three), S_OK);

    EXPECT_EQ(SafeArrayCreate(VT_I4, 4, bounds), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, bounds), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, bounds), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_NULL, 1, bounds), nullptr);
    // 0x10000 * 0x10000 is 2^32 elements, which wraps to 0 in 32 bits. Creation has to fail here
    // instead of returning an array with far too little memory.
    SAFEARRAYBOUND huge[2] = {{0x10000, 0}, {0x10000, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_I4, 2, huge), nullptr);

    // An array of no elements is valid and is not a null array. With lower bound 5 its upper bound
    // is 5 + 0 - 1 = 4, one below the lower bound.
    com::SafeArray empty = com::SafeArray::vector(VT_I4, 0, 5);
    ASSERT_FALSE(empty.isNull());
    int32_t upper = 0;
    EXPECT_EQ(SafeArrayGetUBound(empty.get(), 1, &upper), S_OK);
    EXPECT_EQ(upper, 4);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

// SafeArrayLock and SafeArrayAccessData raise the same counter, so two different calls bring it to
// 2 and two releases bring it back to 0. While it is above 0, destroy and redim are refused and
// the array stays usable.
TEST(SafeArray, LockCounts) {
    com::SafeArray a = com::SafeArray::vector(VT_I2, 4);
    SAFEARRAY* psa = a.get();
    void* data = nullptr;
    ASSERT_EQ(SafeArrayLock(psa), S_OK);
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    EXPECT_EQ(data, psa->pvData);
    EXPECT_EQ(psa->cLocks, 2u);
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    SAFEARRAYBOUND bigger{8, 0};
    EXPECT_EQ(SafeArrayRedim(psa, &bigger), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    EXPECT_EQ(SafeArrayUnlock(psa), S_OK);
    // An unlock without a matching lock is an error and leaves the count at 0. If it were
    // decremented, the unsigned count would wrap and the array would stay locked.
    EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
    EXPECT_EQ(psa->cLocks, 0u);
    EXPECT_EQ(SafeArrayAccessData(psa, nullptr), E_POINTER);
    EXPECT_EQ(SafeArrayLock(nullptr), E_INVALIDARG);
}

TEST(SafeArray, StringVariantAndInterfaceElementsAreOwnedCopies) {
    // The object starts with one reference, its own. The inner block ends before the last check,
    // so the arrays have released their references by then.
    CountingDispatch object;
    {
        com::SafeArray strings = com::SafeArray::vector(VT_BSTR, 2);
        int32_t at = 1;
        com::Bstr text(u"two");
        ASSERT_EQ(SafeArrayPutElement(strings.get(), &at, text.get()), S_OK);  // BSTR by value
        BSTR stored = static_cast<BSTR*>(strings.get()->pvData)[1];
        EXPECT_NE(stored, text.get());
        // Here the source is the string the cell already holds. The new copy has to be made before
        // the old string is freed, or the copy would read freed memory.
        ASSERT_EQ(SafeArrayPutElement(strings.get(), &at, stored), S_OK);  // its own value back
        com::Bstr got;
        ASSERT_EQ(SafeArrayGetElement(strings.get(), &at, got.out()), S_OK);
        EXPECT_EQ(got, u"two");

        com::SafeArray variants = com::SafeArray::vector(VT_VARIANT, 1);
        int32_t first = 0;
        com::Variant value(u"v");
        ASSERT_EQ(SafeArrayPutElement(variants.get(), &first, value.ptr()), S_OK);
        com::Variant back;
        ASSERT_EQ(SafeArrayGetElement(variants.get(), &first, back.out()), S_OK);
        // The string travelled from value into the array and from there into back, and the
        // addresses differ, so back can be cleared without touching value.
        EXPECT_NE(back.get().bstrVal, value.get().bstrVal);
        EXPECT_EQ(com::bstrView(back.get().bstrVal), u"v");

        com::SafeArray objects = com::SafeArray::vector(VT_DISPATCH, 1);
        // The interface pointer itself is passed, not its address. The parameter is untyped, so
        // the cast must select the IDispatch base before the type is lost.
        ASSERT_EQ(SafeArrayPutElement(objects.get(), &first, static_cast<IDispatch*>(&object)),
                  S_OK);
        EXPECT_EQ(object.refs, 2);
        IDispatch* out = nullptr;
        // Reading an element adds a reference for the caller, which takes the count from 2 to 3,
        // so out has to be released here.
        ASSERT_EQ(SafeArrayGetElement(objects.get(), &first, &out), S_OK);
        EXPECT_EQ(object.refs, 3);
        out->Release();

        SAFEARRAY* copy = nullptr;
        // Copying the array adds a reference for the copied element (2 to 3), and destroying the
        // copy gives it back (3 to 2).
        ASSERT_EQ(SafeArrayCopy(objects.get(), &copy), S_OK);
        EXPECT_EQ(object.refs, 3);
        EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
        EXPECT_EQ(object.refs, 2);
        EXPECT_EQ(SafeArrayCopy(objects.get(), nullptr), E_POINTER);
    }
    EXPECT_EQ(object.refs, 1);
}

TEST(SafeArray, VartypeAndFeatures) {
    // The expected flags are exact: the flag that says a type is recorded, plus one for element
    // kinds that need freeing or releasing. Plain numbers carry the first flag alone.
    struct Case {
        VARTYPE vt;
        uint16_t features;
    } cases[] = {{VT_UI1, FADF_HAVEVARTYPE},
                 {VT_I4, FADF_HAVEVARTYPE},
                 {VT_BSTR, FADF_HAVEVARTYPE | FADF_BSTR},
                 {VT_VARIANT, FADF_HAVEVARTYPE | FADF_VARIANT},
                 {VT_UNKNOWN, FADF_HAVEVARTYPE | FADF_UNKNOWN}};
    for (const Case& c : cases) {
        com::SafeArray a = com::SafeArray::vector(c.vt, 1);
        VARTYPE vt = VT_EMPTY;
        EXPECT_EQ(SafeArrayGetVartype(a.get(), &vt), S_OK);
        EXPECT_EQ(vt, c.vt);
        EXPECT_EQ(a.get()->fFeatures, c.features);
    }
    // An array described elsewhere without a type flag has no element type to report.
    SAFEARRAY foreign;
    foreign.cDims = 1;
    foreign.cbElements = 1;
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(&foreign, &vt), E_INVALIDARG);
    // The same untyped array now gives E_POINTER instead of E_INVALIDARG, so the output pointer is
    // checked before the missing type.
    EXPECT_EQ(SafeArrayGetVartype(&foreign, nullptr), E_POINTER);
}

// Redim keeps elements by position, not by index. Cells 0 and 1 hold "a" and "b" throughout,
// though their indices change from 1 and 2 to 0 and 1 when the lower bound moves.
TEST(SafeArray, CopyAndRedimKeepElements) {
    com::SafeArray a = com::SafeArray::vector(VT_BSTR, 3, 1);
    const char16_t* words[] = {u"a", u"b", u"c"};
    for (int32_t i = 1; i <= 3; ++i) {
        // The array stores its own copy, so w may free its string at the end of each pass.
        com::Bstr w(words[i - 1]);
        SafeArrayPutElement(a.get(), &i, w.get());
    }
    com::SafeArray copy;
    ASSERT_EQ(SafeArrayCopy(a.get(), copy.out()), S_OK);
    int32_t lower = 0;
    SafeArrayGetLBound(copy.get(), 1, &lower);
    EXPECT_EQ(lower, 1);
    EXPECT_NE(static_cast<BSTR*>(copy.get()->pvData)[0], static_cast<BSTR*>(a.get()->pvData)[0]);

    SAFEARRAYBOUND shorter{2, 1};
    ASSERT_EQ(SafeArrayRedim(copy.get(), &shorter), S_OK);  // "c" is freed
    // Growing from two cells to four adds null strings at the end. The new bound starts at 0, so
    // the upper bound is 0 + 4 - 1 = 3.
    SAFEARRAYBOUND longer{4, 0};
    ASSERT_EQ(SafeArrayRedim(copy.get(), &longer), S_OK);
    int32_t upper = 0;
    SafeArrayGetUBound(copy.get(), 1, &upper);
    EXPECT_EQ(upper, 3);
    BSTR* cells = static_cast<BSTR*>(copy.get()->pvData);
    EXPECT_EQ(com::bstrView(cells[0]), u"a");
    EXPECT_EQ(com::bstrView(cells[1]), u"b");
    EXPECT_EQ(cells[2], nullptr);
    EXPECT_EQ(cells[3], nullptr);

    // In two dimensions only the last one changes; the kept cells stay where they were.
    com::SafeArray grid(VT_I4, {{2, 0}, {2, 0}});
    // Index (1, 1) is cell 1 + 2 * 1 = 3 both before and after the second dimension grows from 2
    // to 3, because the first dimension sets the stride. The added index (1, 2) is cell 5 and
    // reads as 0.
    int32_t at[] = {1, 1}, v = 11;
    SafeArrayPutElement(grid.get(), at, &v);
    SAFEARRAYBOUND three{3, 0};
    ASSERT_EQ(SafeArrayRedim(grid.get(), &three), S_OK);
    int32_t got = 0;
    ASSERT_EQ(SafeArrayGetElement(grid.get(), at, &got), S_OK);
    EXPECT_EQ(got, 11);
    int32_t newCell[] = {1, 2};
    EXPECT_EQ(SafeArrayGetElement(grid.get(), newCell, &got), S_OK);
    EXPECT_EQ(got, 0);
}

TEST(SafeArray, ByteArrayHelpers) {
    // The zero in the middle would cut the data short if the length were taken from a terminator.
    const std::vector<uint8_t> bytes = {1, 2, 0, 255};
    VARIANT v;
    ASSERT_EQ(com::byteArrayVariant(bytes, &v), S_OK);
    EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
    std::vector<uint8_t> back;
    ASSERT_EQ(com::variantToBytes(v, back), S_OK);
    EXPECT_EQ(back, bytes);

    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    // ref borrows the array that v owns, so it is not cleared itself, and v is cleared after the
    // read through ref is done.
    ref.pparray = &v.parray;
    back.clear();
    ASSERT_EQ(com::variantToBytes(ref, back), S_OK);
    EXPECT_EQ(back, bytes);
    VariantClear(&v);

    com::Variant notBytes(int32_t(5));
    EXPECT_EQ(com::variantToBytes(notBytes.get(), back), DISP_E_TYPEMISMATCH);
    com::SafeArray wide = com::SafeArray::vector(VT_I4, 2);
    EXPECT_EQ(com::byteArrayToVector(wide.get(), back), E_INVALIDARG);
    // No bytes still make a real array with no elements, not a null pointer, and converting it
    // back replaces what the vector held.
    com::SafeArray empty(com::makeByteArray({}));
    ASSERT_FALSE(empty.isNull());
    ASSERT_EQ(com::byteArrayToVector(empty.get(), back), S_OK);
    EXPECT_TRUE(back.empty());
    // The valid indices are 7 and 8. The conversion starts at the first cell whatever the lower
    // bound is, so the result is {0, 0xAB}, with the unwritten cell reading as 0.
    com::SafeArray offset = com::SafeArray::vector(VT_UI1, 2, 7);
    static_cast<uint8_t*>(offset.get()->pvData)[1] = 0xAB;
    ASSERT_EQ(com::byteArrayToVector(offset.get(), back), S_OK);
    EXPECT_EQ(back, (std::vector<uint8_t>{0, 0xAB}));
}

}  // namespace
