// Reading a VARIANT that holds a plain value (not by reference, not an object or array) as a
// number of a given kind, for VariantChangeType and VarCmp. Private to the runtime.
//
// Errors: DISP_E_TYPEMISMATCH for a type or text that is no number, DISP_E_OVERFLOW for a
// value outside what the target kind holds, E_INVALIDARG for a VT_DECIMAL whose scale is
// above 28.
#pragma once

#include "com/automation.h"

namespace com::detail {

// Rounded half to even; VARIANT_TRUE reads as -1. Range checks are the caller's; `out` holds
// up to 30 digits.
HRESULT coerceToInteger(const VARIANT& s, __int128* out);
HRESULT coerceToDouble(const VARIANT& s, double* out);
HRESULT coerceToDecimal(const VARIANT& s, DECIMAL* out);
// True for the scalar types that are numbers to these functions (not VT_BSTR / VT_EMPTY).
bool isNumericType(VARTYPE vt);

}  // namespace com::detail
