// The block list of a calibration image: module memory as blocks {start address, length,
// bytes}, kept in ascending address order and free of overlaps, with a current block.
//
// It answers every member of IQzBinImage and IQzBinaryDataList for the image component, which
// forwards its members here, and the add operation the file-format loader uses while it reads
// data records (AddDataToImageList).
//
// - Order: by start address, unsigned; a block added at the start address of another goes
//   after it. Add operations refuse a block that shares an address with a non-empty block
//   (AddDataToImageList extends a block it continues without looking at the next one).
// - Merges: after every AddImageData and put_ImageData, a block that starts where the one
//   before it ends is merged into that one, unless it starts at a split address or the merged
//   block would exceed 500000 bytes (the merge is then refused with message 8; the member
//   still succeeds). The split addresses are the `Address` children of `splitBlocks` in the
//   configuration of the image's format object, read anew at every merge pass.
// - Current block index: starts at 0 (also while the list is empty) and is not changed by
//   ClearImages; members that use the current block answer "Current index bad" when it is not
//   below the block count.
// - Address ranges are computed in 64 bits and compared unsigned, so ranges near the top of
//   the 32-bit address space neither wrap nor overflow.
// - Failures: plain ones return their HRESULT after a trace line and leave no error
//   information (bad pointers and indexes, an overlapping AddImageData, a value that is no
//   byte array in put_ImageData); raised ones set error information whose chain starts with
//   the text and the IID of IQzBinImage (IQzFile for a configuration that is not XML) and ends
//   with "QzCalBinImage::<member>", the image's CLSID as the source. A failing member leaves
//   the list as it was, except that SetCurrentImageByAddress leaves the index at -1 and a
//   merge pass keeps the merges it did.
// - Every IQzBinImage member and the internal operations trace their entry through the
//   image's messenger (GetDataValues, WriteDataValues and the E_NOTIMPL members do not).
// The list takes no lock: callers use one image from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "com/variant.h"
#include "image/bin_image.h"
#include "image_messenger.h"

namespace image {

class CCalBinImageImpl;

// One block. `data` holds the bytes as VT_ARRAY | VT_UI1; the list owns it.
struct ImageBlock {
    uint32_t address = 0;
    int32_t length = 0;
    com::Variant data;
};

// The largest block a merge may produce.
inline constexpr int64_t kMaxMergedBlock = 500000;

class ImageBlockList {
  public:
    // `messenger` is the image's; it outlives the list.
    explicit ImageBlockList(const ImageMessenger& messenger) : messenger_(messenger) {}
    ImageBlockList(const ImageBlockList&) = delete;
    ImageBlockList& operator=(const ImageBlockList&) = delete;

    // The format object whose configuration holds the split addresses (none: no split
    // addresses); not owned.
    void setFormat(CCalBinImageImpl* format) { format_ = format; }

    const std::vector<ImageBlock>& blocks() const { return blocks_; }
    int32_t currentIndex() const { return current_; }

    // IQzBinImage. AddImageData takes over record.vtData (the caller no longer frees it).
    HRESULT AddImageData(int32_t address, QzBinImageData record);
    HRESULT AddNewImage(int32_t address, int32_t length);
    HRESULT ClearImages();
    HRESULT SetCurrentImageByIndex(int32_t index);
    HRESULT SetCurrentImageByAddress(int32_t address);
    HRESULT GetImageDataByIndex(int32_t index, QzBinImageData* record);
    HRESULT GetImageDataByAddress(int32_t address, QzBinImageData* record);
    HRESULT get_ImageCount(int32_t* count);
    HRESULT get_ImageAddress(int32_t* address);
    HRESULT get_ImageLength(int32_t* length);
    HRESULT get_ImageData(VARIANT* data);
    HRESULT put_ImageData(VARIANT data);

    // IQzBinaryDataList (ImageCount, SetCurrentImageByIndex and ClearImages as above).
    HRESULT get_CurrentImage(IQzBinaryData** image);
    HRESULT SetCurrentImageByLocation(int32_t location, int32_t offset);
    HRESULT GetImage(int32_t index, IQzBinaryData** image);
    HRESULT PutImage(int32_t index, IQzBinaryData* image);
    HRESULT AddImage(IQzBinaryData* image);
    // Length bytes at address location + offset (unsigned, modulo 2^32), from one block, as a
    // new byte array in `values` (overwritten, not cleared). A negative length, or a range past
    // the end of the block that holds its start, fails with "Address + size exceeds the bin
    // image block size.".
    HRESULT GetDataValues(int32_t location, int32_t offset, int32_t length, VARIANT* values);
    // The reverse: `values` must hold a one-dimensional byte array of at least `length` bytes
    // (E_INVALIDARG otherwise, the block unchanged). The block keeps its length.
    HRESULT WriteDataValues(int32_t location, int32_t offset, int32_t length, VARIANT* values);

    // The loader's add: a run of `count` bytes at `start` continues the block that ends at
    // `start`, is put in front of the block it ends at, or becomes a block of its own; false
    // (nothing added) for no bytes or a run that overlaps a block. No merge, no message.
    bool AddDataToImageList(uint32_t start, uint32_t count, const uint8_t* bytes);

    // Internal operations, also used by the image component.
    std::size_t FindInsertPoint(uint32_t address);
    bool VerifyIfAddressOverlap(const ImageBlock& candidate);
    // False when a merge was refused for size; errors while copying are raised.
    bool MergeBlocksIfNeeded();
    // True when the configuration holds `splitBlocks`; `addresses` then holds its addresses.
    bool ReadSplitAddresses(std::set<uint32_t>& addresses);

  private:
    bool currentIsBad() const { return current_ < 0 || std::size_t(current_) >= blocks_.size(); }
    void setCurrentByAddressOrRaise(uint32_t address);
    // Checks the range of GetDataValues / WriteDataValues and locates its block; the offset of
    // the range in that block.
    std::size_t locateRange(int32_t location, int32_t offset, int32_t length);

    const ImageMessenger& messenger_;
    CCalBinImageImpl* format_ = nullptr;
    std::vector<ImageBlock> blocks_;
    int32_t current_ = 0;
};

}  // namespace image
