// ImageBlockList: the members of IQzBinImage and IQzBinaryDataList; see block_list.h. The
// merge pass and its split addresses are in block_merge.cpp.
#include "block_list.h"

#include <cstring>
#include <span>

#include "com/safearray.h"
#include "image/cal_bin_image_messages.h"
#include "image_bytes.h"
#include "kernel/error_report.h"

namespace image {
namespace {

using kernel::guardMethod;
using kernel::raiseError;

const IID& binImageIid() {
    return iidOf<IQzBinImage>();
}

// Posted as a diagnostic by both AddImageData and put_ImageData.
constexpr char kOverlapMessage[] = "Attempted to add Overlapping Image Block";
constexpr char kRangeTooLong[] = "Address + size exceeds the bin image block size.";

// One past the last address, in 64 bits so that a block reaching the top of the address space does
// not wrap: 0xFFFFFFF0 with length 16 ends at 0x100000000.
uint64_t endOf(const ImageBlock& block) {
    return uint64_t(block.address) + uint64_t(uint32_t(block.length));
}

}  // namespace

// Relies on the blocks being in ascending address order and returns the index of the first one
// with a higher address. With blocks at 0x100 and 0x200, address 0x180 gives 1 and 0x200 gives 2,
// behind its equal. An empty list gives 0.
std::size_t ImageBlockList::FindInsertPoint(uint32_t address) {
    messenger_.trace("QzCalBinImage::FindInsertPoint");
    std::size_t at = 0;
    while (at < blocks_.size() && blocks_[at].address <= address) ++at;
    return at;
}

// Compares first and last addresses, both inclusive, so blocks that merely touch do not overlap:
// 0x100 with length 0x10 ends at 0x10F and leaves 0x110 free. Blocks of length 0 have no last
// address and are left out on both sides.
bool ImageBlockList::VerifyIfAddressOverlap(const ImageBlock& candidate) {
    messenger_.trace("QzCalBinImage::VerifyIfAddressOverlap");
    if (candidate.length == 0) return false;
    const uint64_t first = candidate.address;
    const uint64_t last = first + uint64_t(uint32_t(candidate.length)) - 1;
    for (const ImageBlock& block : blocks_) {
        if (block.length == 0) continue;
        const uint64_t blockFirst = block.address;
        const uint64_t blockLast = endOf(block) - 1;
        if (first <= blockLast && blockFirst <= last) return true;
    }
    return false;
}

// The first parameter is unused; the address comes from the record. The caller gives up the
// record's array and must not free it, even when the call fails.
HRESULT ImageBlockList::AddImageData(int32_t, QzBinImageData record) {
    // The record's array is ours from the start, whatever the outcome.
    ImageBlock block{uint32_t(record.lAddress), record.lLength, {}};
    block.data.attach(record.vtData);
    return guardMethod("QzCalBinImage::AddImageData", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::AddImageData");
        if (VerifyIfAddressOverlap(block)) {
            messenger_.postDiagnostic(MSG_DIAG_OVERLAP_BLOCK, kOverlapMessage,
                                      "QzCalBinImage::AddImageData");
            messenger_.trace("QzCalBinImage::AddImageData () - Invalid argument.");
            return E_INVALIDARG;
        }
        // Inserting at this point keeps the list in ascending order, which FindInsertPoint and the
        // neighbour test in put_ImageData depend on. The merge pass runs only once the block is in
        // place.
        const std::size_t at = FindInsertPoint(block.address);
        blocks_.insert(blocks_.begin() + std::ptrdiff_t(at), std::move(block));
        MergeBlocksIfNeeded();
        return S_OK;
    });
}

// Adds a block of zero bytes: address 0x1000 and length 16 give 16 zeros from 0x1000. Overlap is
// tested later, in AddImageData, which also takes over the array made here.
HRESULT ImageBlockList::AddNewImage(int32_t address, int32_t length) {
    QzBinImageData record;
    record.lAddress = address;
    record.lLength = length;
    const HRESULT made = guardMethod("QzCalBinImage::AddNewImage", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::AddNewImage");
        // Tested before the cast below, which would turn a negative length into a huge size.
        if (length < 0) {
            messenger_.trace("QzCalBinImage::AddNewImage () - Invalid argument.");
            return E_INVALIDARG;
        }
        makeByteArray(std::vector<uint8_t>(std::size_t(length)), record.vtData);
        return S_OK;
    });
    if (FAILED(made)) return made;
    return AddImageData(address, record);
}

// The current index is not reset here; the getters for the current block ask currentIsBad() before
// they index the list.
HRESULT ImageBlockList::ClearImages() {
    return guardMethod("QzCalBinImage::ClearImages", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::ClearImages");
        blocks_.clear();
        return S_OK;
    });
}

HRESULT ImageBlockList::SetCurrentImageByIndex(int32_t index) {
    return guardMethod("QzCalBinImage::SetCurrentImageByIndex", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::SetCurrentImageByIndex");
        // A rejected index leaves the earlier selection in place, unlike a failed search by
        // address.
        if (index < 0 || std::size_t(index) >= blocks_.size()) {
            messenger_.trace("QzCalBinImage::SetCurrentImageByIndex () - Invalid argument.");
            return E_INVALIDARG;
        }
        current_ = index;
        return S_OK;
    });
}

// The selection is dropped first, so a failed search leaves no current block. The end is
// exclusive: a block at 0x100 with length 0x10 is found for 0x10F but not for 0x110. Blocks of
// length 0 are never found.
void ImageBlockList::setCurrentByAddressOrRaise(uint32_t address) {
    current_ = -1;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        const ImageBlock& block = blocks_[i];
        if (block.length != 0 && block.address <= address && address < endOf(block)) {
            current_ = int32_t(i);
            return;
        }
    }
    messenger_.postDiagnostic(MSG_DIAG_BLOCK_NOT_FOUND, "Unable to locate Image Block",
                              "QzCalBinImage::SetCurrentImageByAddress");
    messenger_.trace("QzCalBinImage::SetCurrentImageByAddress () - Unable to locate image.");
    raiseError(E_FAIL, binImageIid(), "Unable to locate image");
}

// The address is a signed parameter but is read as unsigned, so -1 stands for 0xFFFFFFFF.
HRESULT ImageBlockList::SetCurrentImageByAddress(int32_t address) {
    return guardMethod("QzCalBinImage::SetCurrentImageByAddress", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::SetCurrentImageByAddress");
        setCurrentByAddressOrRaise(uint32_t(address));
        return S_OK;
    });
}

HRESULT ImageBlockList::GetImageDataByIndex(int32_t index, QzBinImageData* record) {
    return guardMethod("QzCalBinImage::GetImageDataByIndex", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::GetImageDataByIndex");
        if (!record) {
            messenger_.trace("QzCalBinImage::GetImageDataByIndex () - Invalid pointer.");
            return E_POINTER;
        }
        if (index < 0 || std::size_t(index) >= blocks_.size()) {
            messenger_.trace("QzCalBinImage::GetImageDataByIndex () - Invalid argument.");
            return E_INVALIDARG;
        }
        // Reading by index also selects the block, so the current-block getters refer to it
        // afterwards. Null pointers and bad indexes are turned away before this and leave the
        // selection alone.
        current_ = index;
        const ImageBlock& block = blocks_[std::size_t(index)];
        record->lAddress = int32_t(block.address);
        record->lLength = block.length;
        return block.data.copyTo(&record->vtData);
    });
}

// Selects the block by address, then reads it through the index just set. The record pointer is
// tested only in the second step, so a null one gives E_POINTER after the selection has already
// moved.
HRESULT ImageBlockList::GetImageDataByAddress(int32_t address, QzBinImageData* record) {
    return guardMethod("QzCalBinImage::GetImageDataByAddress", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::GetImageDataByAddress");
        com::check(SetCurrentImageByAddress(address));
        return com::check(GetImageDataByIndex(current_, record));
    });
}

HRESULT ImageBlockList::get_ImageCount(int32_t* count) {
    return guardMethod("QzCalBinImage::get_ImageCount", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::get_ImageCount");
        if (!count) return E_POINTER;
        *count = int32_t(blocks_.size());
        return S_OK;
    });
}

HRESULT ImageBlockList::get_ImageAddress(int32_t* address) {
    return guardMethod("QzCalBinImage::get_ImageAddress", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::get_ImageAddress");
        if (!address) return E_POINTER;
        // With no valid current block, the out value is set to -1 before the error is raised. An
        // address of 0xFFFFFFFF would read the same, so the HRESULT is what tells them apart.
        if (currentIsBad()) {
            *address = -1;
            raiseError(E_FAIL, binImageIid(), "Current index bad");
        }
        *address = int32_t(blocks_[std::size_t(current_)].address);
        return S_OK;
    });
}

HRESULT ImageBlockList::get_ImageLength(int32_t* length) {
    return guardMethod("QzCalBinImage::get_ImageLength", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::get_ImageLength");
        if (!length) return E_POINTER;
        // Here the out value on failure is 0, where the address getter uses -1.
        if (currentIsBad()) {
            *length = 0;
            raiseError(E_FAIL, binImageIid(), "Current index bad");
        }
        *length = blocks_[std::size_t(current_)].length;
        return S_OK;
    });
}

HRESULT ImageBlockList::get_ImageData(VARIANT* data) {
    return guardMethod("QzCalBinImage::get_ImageData", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::get_ImageData");
        if (!data) return E_POINTER;
        // Nothing is written to the caller's variant in this case.
        if (currentIsBad()) raiseError(E_FAIL, binImageIid(), "Current index bad");
        return blocks_[std::size_t(current_)].data.copyTo(data);
    });
}

// Replaces the bytes of the current block, which may grow or shrink while its start address stays.
// The checks come before the first change, so a refused array leaves the block as it was.
HRESULT ImageBlockList::put_ImageData(VARIANT data) {
    return guardMethod("QzCalBinImage::put_ImageData", CLSID_QzCalBinImage, [&] {
        messenger_.trace("QzCalBinImage::put_ImageData");
        // The type must be exactly a byte array, so a by-reference variant is refused. It is
        // tested first because parray has a meaning only for arrays.
        if (data.vt != (VT_ARRAY | VT_UI1) || SafeArrayGetDim(data.parray) != 1 ||
            SafeArrayGetElemsize(data.parray) != 1) {
            messenger_.trace("QzCalBinImage::put_ImageData () - Invalid argument (Not SafeArray).");
            return E_INVALIDARG;
        }
        if (currentIsBad()) raiseError(E_FAIL, binImageIid(), "Current index bad");
        std::vector<uint8_t> bytes;
        if (const HRESULT hr = com::byteArrayToVector(data.parray, bytes); FAILED(hr))
            raiseError(hr, binImageIid(), "Unable to get the bounds of Image Block.");
        // An empty array would leave a block without bytes; the block stays as it is.
        if (bytes.empty())
            raiseError(E_INVALIDARG, binImageIid(), "Unable to get the bounds of Image Block.");
        const std::size_t index = std::size_t(current_);
        // Only the next block can be in the way, as the start does not move and the list is in
        // ascending order. With this block at 0x100 and the next at 0x200, 256 bytes just fit and
        // 257 are refused.
        const uint64_t newEnd = uint64_t(blocks_[index].address) + bytes.size();
        if (index + 1 < blocks_.size() && blocks_[index + 1].address < newEnd) {
            messenger_.postDiagnostic(MSG_DIAG_OVERLAP_BLOCK, kOverlapMessage,
                                      "QzCalBinImage::put_ImageData");
            raiseError(E_INVALIDARG, binImageIid(), "Attempted to add Overlapping Image Block.");
        }
        // The new array is made before the block is touched, and length and data are then changed
        // together, so they keep matching.
        com::Variant replacement;
        makeByteArray(bytes, *replacement.ptr());
        blocks_[index].length = int32_t(bytes.size());
        blocks_[index].data = std::move(replacement);
        // A block that has grown may now touch its neighbour, so the merge pass runs again.
        MergeBlocksIfNeeded();
        return S_OK;
    });
}

// This method and the four after it return E_NOTIMPL without writing to their out parameters or
// changing the selection.
HRESULT ImageBlockList::get_CurrentImage(IQzBinaryData**) {
    return E_NOTIMPL;
}
HRESULT ImageBlockList::SetCurrentImageByLocation(int32_t, int32_t) {
    return E_NOTIMPL;
}
HRESULT ImageBlockList::GetImage(int32_t, IQzBinaryData**) {
    return E_NOTIMPL;
}
HRESULT ImageBlockList::PutImage(int32_t, IQzBinaryData*) {
    return E_NOTIMPL;
}
HRESULT ImageBlockList::AddImage(IQzBinaryData*) {
    return E_NOTIMPL;
}

// Selects the block that holds location plus offset and returns the start's position inside it;
// both callers then use current_ to reach that block. The sum is unsigned, so a negative offset
// works: 0x1000 and -16 give 0xFF0.
std::size_t ImageBlockList::locateRange(int32_t location, int32_t offset, int32_t length) {
    const uint32_t start = uint32_t(location) + uint32_t(offset);
    com::check(SetCurrentImageByAddress(int32_t(start)));
    const ImageBlock& block = blocks_[std::size_t(current_)];
    // The range must end inside the same block, even if another follows directly. In a block at
    // 0x1000 with length 0x100, offset 0xF0 and length 16 pass and return 0xF0, while length 17 is
    // refused. The negative test comes first, since the cast would make such a length huge.
    if (length < 0 || uint64_t(start) + uint64_t(length) > endOf(block))
        raiseError(E_FAIL, binImageIid(), "%s", kRangeTooLong);
    return std::size_t(start - block.address);
}

HRESULT ImageBlockList::GetDataValues(int32_t location, int32_t offset, int32_t length,
                                      VARIANT* values) {
    return guardMethod("QzCalBinImage::GetDataValues", CLSID_QzCalBinImage, [&] {
        // Tested before locateRange, so a null pointer does not move the selection.
        if (!values)
            raiseError(E_FAIL, binImageIid(), "QzCalBinImage::GetDataValues() - Invalid pointer.");
        const std::size_t at = locateRange(location, offset, length);
        const ImageBlock& block = blocks_[std::size_t(current_)];
        const BlockBytes bytes(block, "Unable to copy data into the return variant.");
        makeByteArray(std::span<const uint8_t>(bytes.data() + at, std::size_t(length)), *values);
        return S_OK;
    });
}

// Overwrites bytes inside one block. Address and length stay the same, so neither the order nor
// the merge pass is involved. The range is located first, so the selection moves even if the value
// is then refused.
HRESULT ImageBlockList::WriteDataValues(int32_t location, int32_t offset, int32_t length,
                                        VARIANT* values) {
    return guardMethod("QzCalBinImage::WriteDataValues", CLSID_QzCalBinImage, [&] {
        const std::size_t at = locateRange(location, offset, length);
        std::vector<uint8_t> source;
        // The source may be longer than the range, in which case only its first length bytes are
        // used; a shorter one is refused before anything is written.
        if (!values || FAILED(com::variantToBytes(*values, source)) ||
            source.size() < std::size_t(length))
            raiseError(E_INVALIDARG, binImageIid(),
                       "The value written is not a byte array of the length given.");
        ImageBlock& block = blocks_[std::size_t(current_)];
        const BlockBytes bytes(block, "Unable to copy data into the bin image block.");
        // A length of 0 is valid, but an empty vector may have a null data pointer, which memcpy
        // must not be given.
        if (length > 0) std::memcpy(bytes.data() + at, source.data(), std::size_t(length));
        return S_OK;
    });
}

// Adds a run of bytes by extending a block it touches or by inserting a new one, without running
// the merge pass. Null or empty input returns false. With one block from 0x100 up to 0x110, a run
// at 0x110 is appended, 16 bytes at 0xF0 are put in front, 16 bytes at 0x80 become a new block,
// and a run at 0x108 is refused.
bool ImageBlockList::AddDataToImageList(uint32_t start, uint32_t count, const uint8_t* bytes) {
    if (!bytes || count == 0) return false;
    const std::span<const uint8_t> run(bytes, count);
    const uint64_t a = start;
    const uint64_t runEnd = a + count;
    std::size_t i = 0;
    for (; i < blocks_.size(); ++i) {
        ImageBlock& block = blocks_[i];
        const uint64_t s = block.address;
        const uint64_t e = endOf(block);
        // Runs that arrive in ascending order without gaps keep extending the same block here. A
        // run that fills the gap between two blocks joins the lower one, and the two remain
        // separate entries.
        if (a == e) {
            block.data = joinedBytes(block, {}, run);
            block.length = int32_t(uint32_t(block.length) + count);
            return true;
        }
        // The run starts beyond this block, so the search goes on; the insert position thus ends
        // up behind every block that lies below the run.
        if (a > e) continue;
        // The run ends exactly where the block starts, so the block's address moves down to the
        // start of the run. The order holds, because the blocks before it end below that start.
        if (a < s && runEnd == s) {
            block.data = joinedBytes(block, run, {});
            block.address = start;
            block.length = int32_t(uint32_t(block.length) + count);
            return true;
        }
        // The run ends before this block with a gap, so it becomes a new block at this index. What
        // falls through to the return below starts inside the block or reaches into it from below.
        if (a < s && runEnd < s) break;
        return false;
    }
    // If no block lies above the run, i equals the list size and the block goes to the end; this
    // also covers an empty list. Its array is filled before the insert, so the list never holds
    // the block without its bytes.
    ImageBlock added{start, int32_t(count), {}};
    makeByteArray(run, *added.data.ptr());
    blocks_.insert(blocks_.begin() + std::ptrdiff_t(i), std::move(added));
    return true;
}

}  // namespace image
