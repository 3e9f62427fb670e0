// The bytes of image blocks: access to a block's array that never reaches past it, and new
// byte arrays. Every failure is raised against IQzBinImage with the text the caller names.
#pragma once

#include <cstdint>
#include <span>

#include "block_list.h"
#include "com/safearray.h"
#include "com/variant.h"

namespace image {

// The block's bytes, locked for the object's life. Raises E_FAIL with `failure` when the
// block's data is not a one-dimensional byte array of at least the block's length.
class BlockBytes {
  public:
    BlockBytes(const ImageBlock& block, const char* failure);
    BlockBytes(const BlockBytes&) = delete;
    BlockBytes& operator=(const BlockBytes&) = delete;
    uint8_t* data() const { return static_cast<uint8_t*>(access_.data()); }
    std::span<const uint8_t> span() const { return {data(), size_}; }

  private:
    com::SafeArrayAccess access_;
    std::size_t size_;
};

// `out` (overwritten, not cleared) becomes a VT_ARRAY | VT_UI1 array of the bytes; raises
// E_OUTOFMEMORY with `failure` when it cannot be made.
void makeByteArray(std::span<const uint8_t> bytes, VARIANT& out,
                   const char* failure = "Failed to merge blocks");

// A new array: `before`, the block's bytes, `after`.
com::Variant joinedBytes(const ImageBlock& block, std::span<const uint8_t> before,
                         std::span<const uint8_t> after);

}  // namespace image
