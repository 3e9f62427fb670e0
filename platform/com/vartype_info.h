// Facts about VT codes shared by the VARIANT and SAFEARRAY code. Private to the runtime.
#pragma once

#include <cstdint>

#include "com/automation.h"

namespace com::detail {

// Bytes one value of the base type `vt` takes in an array or behind a reference; 0 for a type
// that cannot be stored there (VT_EMPTY, VT_NULL, unknown codes).
uint32_t elementSize(VARTYPE vt);
// A VT code a VARIANT may carry: a scalar type, or VT_ARRAY / VT_BYREF over a storable type.
bool isValidVariantType(VARTYPE vt);

}  // namespace com::detail
