// ConvertByteOrder: a 1- to 4-byte value taken in a given byte order.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "com/hresult.h"

namespace util {

// The orders of tagQzByteOrder: most significant byte first, least significant byte first.
inline constexpr uint32_t kOrderMsb = 1;
inline constexpr uint32_t kOrderLsb = 2;

// What ConvertByteOrder throws for a size outside 1..4. It is not a COM error, so an
// interface method that lets it escape answers E_UNEXPECTED; hresult() says E_INVALIDARG.
class ByteCountError : public std::invalid_argument {
  public:
    ByteCountError() : std::invalid_argument("ConvertByteOrder: size must be 1 to 4") {}
    HRESULT hresult() const { return E_INVALIDARG; }
};

// The low `size` bytes of `value`, unchanged when overrideMask AND hostOrder is not zero, or
// when overrideMask names no order (neither of its two low bits) and valueOrder equals
// hostOrder; otherwise reversed (size 3: the three low bytes reversed). The bytes above
// `size` are 0. Callers pass hostOrder 2 (LSB).
uint32_t ConvertByteOrder(uint32_t value, uint32_t size, uint32_t valueOrder, uint32_t overrideMask,
                          uint32_t hostOrder);

}  // namespace util
