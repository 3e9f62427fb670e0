// Reading numbers out of the data server's entities, shared by the block layouts and the
// adjustment processes: an array's element at the array's current index, a value's scaled
// number as a whole number, and the decimal number a text starts with.
#pragma once

#include <cstdint>
#include <string_view>

#include "caldata/ambrel.h"
#include "com/ptr.h"

namespace transfer {

// The value of the array's element (its first child) at the array's current index; an array
// without one raises E_FAIL `missingText`.
com::Ptr<IQzCalValueEntity> ArrayElementValue(IQzCalArrayEntity* array, const char* missingText);
// The scaled number truncated toward zero. An element forgets the place it was read at first,
// so that it follows its array's current index.
uint32_t WholeScaledValue(IQzCalValueEntity* value);
// The decimal number at the front of `text` (leading white space, an optional sign, digits up
// to the first other character; none: 0), held to the 32-bit range.
int32_t LeadingDecimal(std::string_view text);

}  // namespace transfer
