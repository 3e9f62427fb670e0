// The component's string lists as they cross its interface: a one-dimensional SAFEARRAY of
// BSTR, lower bound 0, and back.
#pragma once

#include <vector>

#include "com/bstr.h"
#include "com/safearray.h"

namespace squeezel {

// A new array of copies; null when it cannot be built.
SAFEARRAY* arrayOfStrings(const std::vector<com::Bstr>& list);

// The elements of the array's first dimension (the other dimensions at their lower bounds),
// as strings: BSTR elements, or VARIANT elements converted to text. False when the array
// cannot be read.
bool stringsOfArray(SAFEARRAY* array, std::vector<com::Bstr>& out);

}  // namespace squeezel
