// The dictionary's entry store: an ordered map from VARIANT keys to VARIANT items, apart from
// COM. The Dict component (CDict) forwards every IQzDictionary call here inside its error
// report; other components embed a store of their own where their objects answer
// IQzDictionary or keep named extras (the configuration items, the format 4.5 records).
//
// The rules are those of kernel/dictionary.h: owned copies of keys and items (read through
// any by-reference value; a value that cannot be copied is kept as VT_ERROR carrying the
// failing HRESULT), the key order below, and the failure texts listed there. Failures are
// raised with kernel::raiseError against the interface identifier the owner gives at
// construction, so each owner's error chain names its own interface. A failed call leaves
// the entries as they were.
//
// Key order (DictKey). It must be a strict weak order over every kind of key, or the ordered
// map that holds the entries is not well defined. The platform's variant comparison alone is
// not one: VT_NULL compares as equal to everything, so do two keys it cannot compare,
// VT_EMPTY equals both 0 and "" while 0 < "", a NaN equals every number, and a large integer
// and a real can each equal a third value without equalling each other. So every key is put
// into a class first (VT_NULL, NaN, number, string, not comparable), classes sort in that
// order, and within a class:
//   - numbers sort by one exact value each (a long double holds every 64-bit integer, float,
//     double and date exactly; currency and decimals enter as the double the comparison
//     would turn them into), VT_EMPTY as 0 and booleans as 0 / -1;
//   - strings sort as VarBstrCmp without flags;
//   - VT_NULL keys, NaNs and keys that cannot be compared are each one key.
// Each class is ordered by a single value or a total string order, so the whole is a strict
// weak order; and where the variant comparison is consistent (numbers among numbers, strings
// among strings) it agrees with it.
//
// No lock: one store must not be used by two threads at once.
#pragma once

#include <cstdint>
#include <map>

#include "com/automation.h"
#include "com/guid.h"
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

class DictionaryImpl {
  public:
    // `owner` is the interface identifier the raised errors carry.
    explicit DictionaryImpl(const IID& owner) : owner_(owner) {}

    void putRefItem(const VARIANT* key, const VARIANT* item);
    void putItem(const VARIANT* key, const VARIANT* item);
    // VariantCopy's result, or S_OK when the key was missing (and is now added, empty).
    HRESULT getItem(const VARIANT* key, VARIANT* item);
    void add(const VARIANT* key, const VARIANT* item);
    int32_t count(int32_t* out) const;
    VARIANT_BOOL exists(const VARIANT* key, VARIANT_BOOL* out) const;
    void renameKey(const VARIANT* key, const VARIANT* newKey);
    void keys(VARIANT* out) const;
    void remove(const VARIANT* key);
    void removeAll() { entries_.clear(); }

    // The item under `key`, or null when the key is missing; never adds an entry.
    const VARIANT* find(const VARIANT& key) const;

  private:
    const VARIANT& checkedKey(const VARIANT* key) const;
    const VARIANT& checkedItem(const VARIANT* item) const;

    IID owner_;
    std::map<DictKey, com::Variant> entries_;
};

}  // namespace dictionary
