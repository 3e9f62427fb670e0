// Byte arrays as the data access's requests carry them: one-dimensional VT_ARRAY | VT_UI1,
// directly or by reference.
#pragma once

#include <cstdint>
#include <vector>

#include "com/automation.h"
#include "com/variant.h"

namespace image {

// The array of a one-dimensional byte array VARIANT (also by reference), else null.
SAFEARRAY* byteArrayOf(const VARIANT& v);
// The bytes of such a VARIANT; false for anything else.
bool bytesOf(const VARIANT& v, std::vector<uint8_t>& out);
// A new byte array VARIANT holding `bytes` (lower bound 0).
com::Variant byteVariant(const std::vector<uint8_t>& bytes);

}  // namespace image
