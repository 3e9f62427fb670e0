// The element count of a collection, for loops over the provider's and the records' lists.
#pragma once

#include <cstdint>

#include "caldata/collection.h"
#include "com/com_error.h"

namespace metadata {

// Throws com::ComError when the collection cannot give its count.
inline int32_t countOf(IQzCollection* items) {
    int32_t count = 0;
    com::check(items->get_Count(&count));
    return count;
}

}  // namespace metadata
