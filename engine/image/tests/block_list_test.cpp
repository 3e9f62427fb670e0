// The block list: order, overlaps, merges and their limits, the current block, and the
// members that replace a block's bytes or read and write a range of it.
#include "block_list.h"

#include <gtest/gtest.h>

#include "cal_bin_image_wend20.h"
#include "image/cal_bin_image_messages.h"
#include "image_fixtures.h"

namespace image::test {
namespace {

using kernel::testsupport::MessageRecorder;

// Works on the inherited list_ directly, without the COM component; the expected layouts are
// compared as address and bytes in list order.
class ImageBlockList : public ImageTest {
  protected:
    // The first argument stays 0 throughout and the block lands at the record's address. A failing
    // ASSERT_EQ leaves only this helper; the test that called it goes on.
    void add(uint32_t address, const Bytes& bytes) {
        ASSERT_EQ(list_.AddImageData(0, record(address, bytes)), S_OK);
    }
    int32_t count() {
        // Starts at -1 so that a call which leaves the result untouched cannot pass for an empty
        // list.
        int32_t n = -1;
        EXPECT_EQ(list_.get_ImageCount(&n), S_OK);
        return n;
    }
};

TEST_F(ImageBlockList, KeepsBlocksInAddressOrder) {
    // The higher address goes in first, and the fills differ, so the layout shows both the order
    // and which bytes went where.
    add(0x2000, counting(0x10));
    add(0x1000, counting(0x10, 0x80));
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(layoutOf(list_),
              (std::vector<Block>{{0x1000, counting(0x10, 0x80)}, {0x2000, counting(0x10)}}));
}

TEST_F(ImageBlockList, RefusesOverlappingBlocksWithMessage6) {
    struct Case {
        uint32_t address;
        // Against the block 0x1000 to 0x100F: a start inside it, a range to 0x11FF that swallows
        // it, its last byte alone, and a two-byte run whose second byte is its first.
        std::size_t length;
    } const cases[] = {{0x1008, 0x10}, {0x0F00, 0x300}, {0x100F, 1}, {0x0FFF, 2}};
    add(0x1000, counting(0x10));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // Made before the add, because the message is posted during it.
        MessageRecorder recorder;
        EXPECT_EQ(list_.AddImageData(0, record(c.address, counting(c.length))), E_INVALIDARG);
        const auto message = waitForMessage(recorder, MSG_DIAG_OVERLAP_BLOCK);
        EXPECT_EQ(message.text, "Attempted to add Overlapping Image Block");
        EXPECT_EQ(message.originator, 12);
        EXPECT_EQ(message.signature, "QzCalBinImage::AddImageData");
        // A refused block leaves the list exactly as it was, both in layout and in bytes.
        EXPECT_EQ(layoutOf(list_), (std::vector<Block>{{0x1000, counting(0x10)}}));
    }
    // Empty blocks overlap nothing, and nothing overlaps them.
    EXPECT_EQ(list_.AddImageData(0, record(0x1004, {})), S_OK);
    // Ends at 0x1000, just where the other block begins: touching is no overlap.
    EXPECT_EQ(list_.AddImageData(0, record(0x0FF0, counting(0x10))), S_OK);
}

TEST_F(ImageBlockList, MergesContiguousBlocksInAddressOrder) {
    // Added upper half first; the joined bytes must still run 0x00 to 0x1F by address, not in the
    // order of the adds.
    add(0x1010, counting(0x10, 0x10));
    add(0x1000, counting(0x10));
    EXPECT_EQ(layoutOf(list_), (std::vector<Block>{{0x1000, counting(0x20)}}));
    // A block that closes a gap joins both neighbours.
    add(0x1030, counting(0x10, 0x30));
    // At this point 0x1000 to 0x101F and 0x1030 to 0x103F are present. The new block touches both,
    // so one pass has to perform two merges.
    add(0x1020, counting(0x10, 0x20));
    EXPECT_EQ(layoutOf(list_), (std::vector<Block>{{0x1000, counting(0x40)}}));
}

TEST_F(ImageBlockList, RefusesAMergeBeyond500000BytesButKeepsTheBlock) {
    add(0, Bytes(250000, 1));
    MessageRecorder recorder;
    // Contiguous in address, but 250000 + 250001 = 500001 bytes. Only the merge is given up: the
    // add itself succeeds and the reason arrives as a message.
    EXPECT_EQ(list_.AddImageData(0, record(250000, Bytes(250001, 2))), S_OK);
    const auto message = waitForMessage(recorder, MSG_DIAG_FILE_FORMAT);
    EXPECT_EQ(message.text,
              "Attempt to merge contiguous blocks failed because the size exceeds max block size");
    EXPECT_EQ(count(), 2);
    // Exactly 500000 bytes still merge.
    ASSERT_EQ(list_.ClearImages(), S_OK);
    add(0, Bytes(250000, 1));
    add(250000, Bytes(250000, 2));
    EXPECT_EQ(count(), 1);
}

// The format's configuration supplies the split addresses, so the list has to know the format
// before blocks are added.
TEST_F(ImageBlockList, KeepsBlocksApartAtTheConfiguredSplitAddresses) {
    CCalBinImageWend20Impl format;
    format.put_Configuration(
        com::Bstr(u"<Configuration><Wend_Level>Wend2</Wend_Level><splitBlocks><NumOfBlocks>1"
                  u"</NumOfBlocks><Address>0x1010</Address></splitBlocks></Configuration>"));
    list_.setFormat(&format);
    add(0x1000, counting(0x10));
    // Touches the first block at 0x1010, which is the configured split address, so the two stay
    // separate.
    add(0x1010, counting(0x10));
    EXPECT_EQ(count(), 2);

    // The addresses are read at every pass: without them the next pass merges.
    format.put_Configuration(
        com::Bstr(u"<Configuration><Wend_Level>Wend2</Wend_Level></Configuration>"));
    // Far from the others, this block serves only to start a new pass. The two old blocks merge in
    // it, which leaves 0x1000 with 0x20 bytes and 0x3000 with one.
    add(0x3000, counting(1));
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(list_.blocks()[0].length, 0x20);

    // A count beyond the Address children fails the pass; the added block stays.
    format.put_Configuration(
        com::Bstr(u"<Configuration><splitBlocks><NumOfBlocks>2</NumOfBlocks><Address>3000</Address>"
                  u"</splitBlocks></Configuration>"));
    // The error comes from the pass that follows the insertion, so a failure code here does not
    // mean that the block was rejected: the count still rises from 2 to 3.
    EXPECT_EQ(list_.AddImageData(0, record(0x4000, counting(1))), E_POINTER);
    EXPECT_EQ(count(), 3);
}

TEST_F(ImageBlockList, ReportsABadCurrentIndex) {
    // Both seeds differ from what a failing getter stores (-1 for the address, 0 for the length),
    // so the checks prove that the result was written.
    int32_t address = 0, length = 7;
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(list_.get_ImageAddress(&address), E_FAIL);
    EXPECT_EQ(address, -1);
    EXPECT_EQ(chainOfThreadError(),
              (std::vector<std::string>{"Current index bad", "QzCalBinImage::get_ImageAddress"}));

    add(0x1000, counting(0x10));
    add(0x3000, counting(0x10));
    MessageRecorder recorder;
    // 0x2000 lies in the gap between the blocks. A failed search drops the current block instead
    // of keeping the former one, so later reads fail until a new selection succeeds.
    EXPECT_EQ(list_.SetCurrentImageByAddress(0x2000), E_FAIL);
    EXPECT_EQ(chainOfThreadError(),
              (std::vector<std::string>{"Unable to locate image",
                                        "QzCalBinImage::SetCurrentImageByAddress"}));
    EXPECT_EQ(waitForMessage(recorder, MSG_DIAG_BLOCK_NOT_FOUND).text,
              "Unable to locate Image Block");
    EXPECT_EQ(list_.currentIndex(), -1);
    EXPECT_EQ(list_.get_ImageAddress(&address), E_FAIL);
    EXPECT_EQ(address, -1);

    // The last byte of the second block: any address inside a block selects it, not just its
    // start.
    EXPECT_EQ(list_.SetCurrentImageByAddress(0x300F), S_OK);
    EXPECT_EQ(list_.get_ImageAddress(&address), S_OK);
    EXPECT_EQ(address, 0x3000);
    // With two blocks the valid indexes are 0 and 1.
    EXPECT_EQ(list_.SetCurrentImageByIndex(2), E_INVALIDARG);
    EXPECT_EQ(list_.SetCurrentImageByIndex(0), S_OK);

    EXPECT_EQ(list_.ClearImages(), S_OK);
    // Clearing puts the index back to 0, not to -1; with no blocks, index 0 is just as bad, as the
    // next call shows.
    EXPECT_EQ(list_.currentIndex(), 0);
    EXPECT_EQ(list_.get_ImageLength(&length), E_FAIL);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(chainOfThreadError()[0], "Current index bad");
}

TEST_F(ImageBlockList, HandsOutCopiesOfBlocks) {
    add(0x1000, counting(0x10));
    QzBinImageData copy;
    // The address may point into the middle of a block; the copy is the whole block and carries
    // its own start, 0x1000.
    ASSERT_EQ(list_.GetImageDataByAddress(0x1008, &copy), S_OK);
    EXPECT_EQ(copy.lAddress, 0x1000);
    EXPECT_EQ(bytesOf(copy.vtData), counting(0x10));
    // The copy's array belongs to the caller, who has to free it.
    VariantClear(&copy.vtData);
    EXPECT_EQ(list_.GetImageDataByIndex(1, &copy), E_INVALIDARG);
    EXPECT_EQ(list_.GetImageDataByIndex(0, nullptr), E_POINTER);
    com::Variant data;
    // Reads the current block; nothing was selected here, so index 0 applies.
    ASSERT_EQ(list_.get_ImageData(data.out()), S_OK);
    EXPECT_EQ(bytesOf(data.get()), counting(0x10));
    // Takes an address and a length only; the new block is filled with zeros.
    ASSERT_EQ(list_.AddNewImage(0x2000, 4), S_OK);
    EXPECT_EQ(layoutOf(list_)[1], (Block{0x2000, Bytes(4, 0)}));
}

TEST_F(ImageBlockList, ReplacesTheCurrentBlocksBytesUnlessTheyRunIntoTheNext) {
    add(0x1000, counting(0x10));
    add(0x1020, counting(0x10));
    // put_ImageData has no address argument and acts on the current block, so it is selected
    // first.
    ASSERT_EQ(list_.SetCurrentImageByIndex(0), S_OK);

    MessageRecorder recorder;
    // 0x21 bytes from 0x1000 would end at 0x1021, one byte into the block at 0x1020.
    EXPECT_EQ(list_.put_ImageData(byteVariant(Bytes(0x21, 9)).get()), E_INVALIDARG);
    EXPECT_EQ(waitForMessage(recorder, MSG_DIAG_OVERLAP_BLOCK).signature,
              "QzCalBinImage::put_ImageData");
    EXPECT_EQ(chainOfThreadError()[0], "Attempted to add Overlapping Image Block.");
    // An empty array and a VARIANT that is no byte array are refused as well; the old bytes
    // survive all three attempts.
    EXPECT_EQ(list_.put_ImageData(byteVariant({}).get()), E_INVALIDARG);
    EXPECT_EQ(list_.put_ImageData(com::Variant(int32_t(5)).get()), E_INVALIDARG);
    EXPECT_EQ(layoutOf(list_)[0], (Block{0x1000, counting(0x10)}));

    // Growing up to the next block merges the two.
    ASSERT_EQ(list_.put_ImageData(byteVariant(Bytes(0x20, 9)).get()), S_OK);
    Bytes expected(0x20, 9);
    const Bytes next = counting(0x10);
    expected.insert(expected.end(), next.begin(), next.end());
    EXPECT_EQ(layoutOf(list_), (std::vector<Block>{{0x1000, expected}}));
}

TEST_F(ImageBlockList, ReadsAndWritesRangesWithinOneBlock) {
    add(0x1000, counting(0x10));
    com::Variant values;
    // Offset 8 plus 0x10 bytes makes 0x18, beyond the block's 0x10. A read is never shortened to
    // what is there.
    EXPECT_EQ(list_.GetDataValues(0x1000, 8, 0x10, values.out()), E_FAIL);
    EXPECT_EQ(chainOfThreadError(),
              (std::vector<std::string>{"Address + size exceeds the bin image block size.",
                                        "QzCalBinImage::GetDataValues"}));
    ASSERT_EQ(list_.GetDataValues(0x1000, 8, 8, values.out()), S_OK);
    EXPECT_EQ(bytesOf(values.get()), counting(8, 8));
    // A negative size and an address outside the block fail like a range that is too long.
    EXPECT_EQ(list_.GetDataValues(0x1000, 0, -1, values.out()), E_FAIL);
    EXPECT_EQ(list_.GetDataValues(0x0FF0, 0, 1, values.out()), E_FAIL);

    com::Variant four = byteVariant({0xA, 0xB, 0xC, 0xD});
    // Address and offset add up: bytes 2 to 5 of the block are replaced and the rest stay.
    ASSERT_EQ(list_.WriteDataValues(0x1000, 2, 4, four.ptr()), S_OK);
    Bytes expected = counting(0x10);
    std::copy_n(Bytes{0xA, 0xB, 0xC, 0xD}.begin(), 4, expected.begin() + 2);
    EXPECT_EQ(layoutOf(list_)[0].bytes, expected);

    // Values that are no byte array of the length given change nothing.
    com::Variant two = byteVariant({1, 2});
    com::Variant number(int32_t(7));
    EXPECT_EQ(list_.WriteDataValues(0x1000, 0, 4, two.ptr()), E_INVALIDARG);
    EXPECT_EQ(list_.WriteDataValues(0x1000, 0, 4, number.ptr()), E_INVALIDARG);
    EXPECT_EQ(list_.WriteDataValues(0x1000, 0, 4, nullptr), E_INVALIDARG);
    // The array fits the size here, but 0x0E + 4 = 0x12 exceeds the block. Range errors give
    // E_FAIL, unsuitable values E_INVALIDARG.
    EXPECT_EQ(list_.WriteDataValues(0x1000, 0x0E, 4, four.ptr()), E_FAIL);
    EXPECT_EQ(layoutOf(list_)[0].bytes, expected);
}

TEST_F(ImageBlockList, ComputesRangesAcrossTheSignedLimitWithoutOverflow) {
    // Covers 0x7FFFFFF0 up to 0x80000010, so its addresses change sign when seen as int32_t. Range
    // sums must be made in a wider or unsigned type.
    add(0x7FFFFFF0, counting(0x20));
    com::Variant values;
    // 0x7FFFFFF0 + 0x18 + 8 = 0x80000010, exactly the end of the block; nine bytes are refused
    // further down.
    ASSERT_EQ(list_.GetDataValues(0x7FFFFFF0, 0x18, 8, values.out()), S_OK);
    EXPECT_EQ(bytesOf(values.get()), counting(8, 0x18));
    com::Variant bytes = byteVariant(Bytes(8, 0xEE));
    // The same eight bytes, now named by a negative address; the read after it reaches them
    // through another split into address and offset.
    ASSERT_EQ(list_.WriteDataValues(int32_t(0x80000008u), 0, 8, bytes.ptr()), S_OK);
    ASSERT_EQ(list_.GetDataValues(int32_t(0x80000000u), 8, 8, values.out()), S_OK);
    EXPECT_EQ(bytesOf(values.get()), Bytes(8, 0xEE));
    EXPECT_EQ(list_.GetDataValues(0x7FFFFFF0, 0x18, 9, values.out()), E_FAIL);
    EXPECT_EQ(list_.GetDataValues(0x7FFFFFF0, 0, -1, values.out()), E_FAIL);
    EXPECT_EQ(list_.WriteDataValues(0x7FFFFFF0, 0, INT32_MIN, bytes.ptr()), E_FAIL);
    // A block at the top of the address space ends at 2^32.
    add(0xFFFFFFF0u, counting(0x10));
    // 0xFFFFFFF8 + 8 = 2^32, which wraps to 0 in 32 bits; the end has to be held in more bits for
    // this range to fit and for nine bytes to fail.
    EXPECT_EQ(list_.GetDataValues(int32_t(0xFFFFFFF8u), 0, 8, values.out()), S_OK);
    EXPECT_EQ(list_.GetDataValues(int32_t(0xFFFFFFF8u), 0, 9, values.out()), E_FAIL);
}

TEST_F(ImageBlockList, AddsTheLoadersRunsWithoutMerging) {
    const Bytes run = counting(0x10);
    // Each run starts where the previous one ended and extends that block, so three runs give one
    // block of 0x30 bytes.
    for (uint32_t at : {0x00u, 0x10u, 0x20u})
        EXPECT_TRUE(list_.AddDataToImageList(at, 0x10, run.data()));
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(list_.blocks()[0].length, 0x30);
    EXPECT_FALSE(list_.AddDataToImageList(0x08, 0x10, run.data()));
    // 0x40 is free, so these two fail for the zero length and the null data alone. Failure is a
    // plain false here, not an HRESULT.
    EXPECT_FALSE(list_.AddDataToImageList(0x40, 0, run.data()));
    EXPECT_FALSE(list_.AddDataToImageList(0x40, 1, nullptr));

    // A run that ends where a block begins is put in front of it; one before a gap, apart.
    EXPECT_TRUE(list_.AddDataToImageList(0x100, 0x10, run.data()));
    EXPECT_TRUE(list_.AddDataToImageList(0xF0, 0x10, run.data()));
    EXPECT_TRUE(list_.AddDataToImageList(0x80, 0x10, run.data()));
    // By address: the first block at 0x00, the run at 0x80 that ends at 0x90 well before its
    // neighbour, and the block at 0x100, which now starts at 0xF0.
    std::vector<Block> layout = layoutOf(list_);
    ASSERT_EQ(layout.size(), 3u);
    EXPECT_EQ(layout[1], (Block{0x80, run}));
    EXPECT_EQ(layout[2].address, 0xF0u);
    EXPECT_EQ(layout[2].bytes.size(), 0x20u);
}

}  // namespace
}  // namespace image::test
