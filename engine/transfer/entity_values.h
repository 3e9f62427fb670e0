// Reading numbers out of the data server's entities, shared by the block layouts and the
// adjustment processes: an array's element at the array's current index, and a value's
// scaled number as a whole number.
#pragma once

#include <cstdint>

#include "caldata/ambrel.h"
#include "com/ptr.h"

namespace transfer {

// The value of the array's element (its first child) at the array's current index; an array
// without one raises E_FAIL `missingText`.
com::Ptr<IQzCalValueEntity> ArrayElementValue(IQzCalArrayEntity* array, const char* missingText);
// The scaled number truncated toward zero. An element forgets the place it was read at first,
// so that it follows its array's current index.
uint32_t WholeScaledValue(IQzCalValueEntity* value);

}  // namespace transfer
