// BlockBytes and the byte-array helpers; see image_bytes.h.
#include "image_bytes.h"

#include <cstring>

#include "kernel/error_report.h"

namespace image {
namespace {

// Gives checked access to a block's bytes and builds new byte arrays. byteArrayOf accepts or
// rejects the block's VARIANT, BlockBytes locks the accepted array and raises for a rejected one,
// and joinedBytes copies through BlockBytes into a fresh array.
SAFEARRAY* byteArrayOf(const ImageBlock& block) {
    const VARIANT& v = block.data.get();
    // The type is tested first because parray is meaningful only for an array VARIANT. A longer
    // array passes: length 4 over 6 elements exposes 4 bytes.
    if (v.vt != (VT_ARRAY | VT_UI1) || SafeArrayGetDim(v.parray) != 1 ||
        SafeArrayGetElemsize(v.parray) != 1 ||
        com::elementCount(v.parray) < uint32_t(block.length) || block.length < 0)
        return nullptr;
    return v.parray;
}

}  // namespace

BlockBytes::BlockBytes(const ImageBlock& block, const char* failure)
    : access_(byteArrayOf(block)), size_(std::size_t(block.length)) {
    // A negative length has wrapped to a huge size_ by now, but byteArrayOf returned null for it,
    // so the raise prevents its use. An empty block may have a null data pointer.
    if (!access_.ok() || (size_ > 0 && !access_.data()))
        kernel::raiseError(E_FAIL, iidOf<IQzBinImage>(), "%s", failure);
}

void makeByteArray(std::span<const uint8_t> bytes, VARIANT& out, const char* failure) {
    SAFEARRAY* array = com::makeByteArray(bytes);
    if (!array) kernel::raiseError(E_OUTOFMEMORY, iidOf<IQzBinImage>(), "%s", failure);
    // From here `out` owns the array, and clearing the VARIANT frees it.
    out.vt = VT_ARRAY | VT_UI1;
    out.parray = array;
}

com::Variant joinedBytes(const ImageBlock& block, std::span<const uint8_t> before,
                         std::span<const uint8_t> after) {
    const BlockBytes own(block, "Unable to access an image");
    com::Variant joined = com::Variant::fromArray(SafeArrayCreateVector(
        VT_UI1, 0, uint32_t(before.size() + own.span().size() + after.size())));
    if (joined.vt() != (VT_ARRAY | VT_UI1) || !joined.get().parray)
        kernel::raiseError(E_OUTOFMEMORY, iidOf<IQzBinImage>(), "Failed to merge blocks");
    com::SafeArrayAccess target(joined.get().parray);
    if (!target.ok()) kernel::raiseError(E_FAIL, iidOf<IQzBinImage>(), "Failed to merge blocks");
    uint8_t* at = static_cast<uint8_t*>(target.data());
    for (std::span<const uint8_t> part : {before, own.span(), after}) {
        // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
        // With parts of 2, 4 and 1 bytes, the block's own bytes start at offset 2.
        if (part.empty()) continue;
        std::memcpy(at, part.data(), part.size());
        at += part.size();
    }
    return joined;
}

}  // namespace image
