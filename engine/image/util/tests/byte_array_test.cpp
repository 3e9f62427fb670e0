// The byte-array VARIANT: which values it holds, ranges, the cached copy, and handing over.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "com/safearray.h"
#include "com/variant.h"
#include "util/variant_byte_array.h"

namespace util {
namespace {

const std::array<uint8_t, 4> kBytes = {0x12, 0x34, 0x56, 0x78};

TEST(UtilByteArray, HoldsOnlyOneDimensionalByteArrays) {
    com::Variant ints = com::Variant::fromArray(SafeArrayCreateVector(VT_I4, 0, 4));
    CVariantByteArray fromInts(ints.get());
    EXPECT_FALSE(fromInts.IsValid());
    EXPECT_EQ(fromInts.GetSize(), 0u);
    VARIANT handed = ints.get();
    EXPECT_FALSE(fromInts.Attach(&handed));
    EXPECT_EQ(ints.vt(), VT_ARRAY | VT_I4);

    com::Variant bytes;
    ASSERT_EQ(com::byteArrayVariant(kBytes, bytes.ptr()), S_OK);
    CVariantByteArray copy(bytes.get());
    ASSERT_TRUE(copy.IsValid());
    EXPECT_NE(copy.GetVariant()->parray, bytes.get().parray);  // a copy, not the caller's array
    CVariantByteArray copyOfCopy(copy);
    EXPECT_EQ(copyOfCopy.GetSize(), 4u);

    // A by-reference value put in through GetVariant is no byte array (and not read as one).
    SAFEARRAY* psa = bytes.get().parray;
    CVariantByteArray byRef;
    byRef.GetVariant()->vt = VT_BYREF | VT_ARRAY | VT_UI1;
    byRef.GetVariant()->pparray = &psa;
    EXPECT_FALSE(byRef.IsValid());
    std::array<uint8_t, 4> out{};
    EXPECT_FALSE(byRef.CopyTo(4, out.data()));
    byRef.GetVariant()->vt = VT_EMPTY;
}

TEST(UtilByteArray, CopiesRangesOnlyInsideTheArray) {
    CVariantByteArray bytes(4, kBytes.data());
    std::array<uint8_t, 4> out = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_TRUE(bytes.GetBytes(2, 2, out.data()));
    EXPECT_EQ(out[0], 0x56);
    EXPECT_EQ(out[1], 0x78);

    out.fill(0xEE);
    EXPECT_FALSE(bytes.GetBytes(3, 2, out.data()));  // past the end: nothing copied
    EXPECT_FALSE(bytes.GetBytes(0, 0, out.data()));
    EXPECT_FALSE(bytes.GetBytes(0xFFFFFFFF, 2, out.data()));
    EXPECT_FALSE(bytes.GetBytes(0, 1, nullptr));
    EXPECT_EQ(out, (std::array<uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEE}));

    EXPECT_FALSE(bytes.CopyTo(3, out.data()));  // one byte short: nothing copied
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_TRUE(bytes.CopyTo(4, out.data()));
    EXPECT_EQ(out, kBytes);

    const uint8_t two[] = {0xAA, 0xBB};
    EXPECT_FALSE(bytes.SetBytes(3, 2, two));
    EXPECT_TRUE(bytes.SetBytes(1, 2, two));
    EXPECT_TRUE(bytes.CopyTo(4, out.data()));
    EXPECT_EQ(out, (std::array<uint8_t, 4>{0x12, 0xAA, 0xBB, 0x78}));

    CVariantByteArray zeroed(3, nullptr);
    EXPECT_TRUE(zeroed.CopyTo(4, out.data()));
    EXPECT_EQ(out[2], 0);
}

// An array from elsewhere may have another lower bound: its size is its element count.
TEST(UtilByteArray, SizeIsTheElementCountWhateverTheLowerBound) {
    com::Variant shifted = com::Variant::fromArray(SafeArrayCreateVector(VT_UI1, 5, 3));
    CVariantByteArray bytes(shifted.get());
    ASSERT_TRUE(bytes.IsValid());
    EXPECT_EQ(bytes.GetSize(), 3u);
    std::vector<uint8_t> out(8, 0xEE);
    EXPECT_TRUE(bytes.CopyTo(uint32_t(out.size()), out.data()));
    EXPECT_FALSE(bytes.GetBytes(2, 2, out.data()));
    ASSERT_NE(bytes.GetBuffer(), nullptr);
}

TEST(UtilByteArray, KeepsItsCopyUntilTheBytesMayChange) {
    CVariantByteArray bytes(4, kBytes.data());
    uint8_t* data = nullptr;
    ASSERT_TRUE(bytes.AccessData(&data));
    const uint8_t* first = bytes.GetBuffer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first[3], 0x78);

    data[3] = 0x99;  // behind the object's back: the copy is handed out again, not refreshed
    EXPECT_EQ(bytes.GetBuffer(), first);
    EXPECT_EQ(first[3], 0x78);
    EXPECT_EQ(bytes.GetBuffer(true)[3], 0x99);

    data[0] = 0x01;
    bytes.GetVariant();  // handed out for writing: the copy is stale
    EXPECT_EQ(bytes.GetBuffer()[0], 0x01);
    const uint8_t two = 0x02;
    ASSERT_TRUE(bytes.SetBytes(0, 1, &two));
    EXPECT_EQ(bytes.GetBuffer()[0], 0x02);
    bytes.UnaccessAll();

    CVariantByteArray empty(0, nullptr);
    EXPECT_TRUE(empty.IsValid());
    EXPECT_EQ(empty.GetBuffer(), nullptr);
}

TEST(UtilByteArray, HandsTheValueOverAndUnlocksOnItsWay) {
    CVariantByteArray source(4, kBytes.data());
    VARIANT out;
    VariantInit(&out);
    source.Detach(&out);
    EXPECT_FALSE(source.IsValid());
    ASSERT_EQ(out.vt, VT_ARRAY | VT_UI1);

    CVariantByteArray target;
    ASSERT_TRUE(target.Attach(&out));
    EXPECT_EQ(out.vt, VT_EMPTY);
    EXPECT_EQ(target.GetSize(), 4u);

    uint8_t* data = nullptr;
    ASSERT_TRUE(target.AccessData(&data));
    ASSERT_TRUE(target.AccessData(&data));
    EXPECT_EQ(data[1], 0x34);
    EXPECT_EQ(target.GetVariant()->parray->cLocks, 2u);
    target.UnaccessAll();
    EXPECT_EQ(target.GetVariant()->parray->cLocks, 0u);

    // An array still locked when the object goes is unlocked and freed with it (ASan).
    auto* locked = new CVariantByteArray(2, kBytes.data());
    ASSERT_TRUE(locked->AccessData(&data));
    delete locked;
}

}  // namespace
}  // namespace util
