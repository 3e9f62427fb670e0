// A dictionary key: an owned copy of the caller's VARIANT and the place where it sorts.
//
// The order must be a strict weak order over every kind of key, or the ordered map that holds
// the entries is not well defined. The platform's variant comparison alone is not one: VT_NULL
// compares as equal to everything, so do two keys it cannot compare, VT_EMPTY equals both 0
// and "" while 0 < "", a NaN equals every number, and a large integer and a real can each
// equal a third value without equalling each other. So every key is put into a class first
// (VT_NULL, NaN, number, string, not comparable), classes sort in that order, and within a
// class:
//   - numbers sort by one exact value each (a long double holds every 64-bit integer, float,
//     double and date exactly; currency and decimals enter as the double the comparison
//     would turn them into), VT_EMPTY as 0 and booleans as 0 / -1;
//   - strings sort as VarBstrCmp without flags;
//   - VT_NULL keys, NaNs and keys that cannot be compared are each one key.
// Each class is ordered by a single value or a total string order, so the whole is a strict
// weak order; and where the variant comparison is consistent (numbers among numbers, strings
// among strings) it agrees with it.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/variant.h"

namespace dictionary {

class DictKey {
  public:
    // Copies `key` through any by-reference value, so the entry never points into the
    // caller's memory. A key that cannot be copied becomes VT_ERROR with the failing HRESULT.
    explicit DictKey(const VARIANT& key);

    const VARIANT& value() const { return value_.get(); }

    friend bool operator<(const DictKey& a, const DictKey& b);

  private:
    enum class KeyClass : uint8_t { Null, NotANumber, Number, Text, NotComparable };

    com::Variant value_;
    KeyClass class_ = KeyClass::NotComparable;
    long double number_ = 0;
};

// A copy of an item: as the key is copied, through by-reference values, VT_ERROR on failure.
com::Variant copyItem(const VARIANT& item);

}  // namespace dictionary
