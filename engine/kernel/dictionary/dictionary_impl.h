// The dictionary's entries and rules, apart from COM: CDict (dict.cpp) forwards every
// interface call here inside its error report. Failures are raised (kernel::raiseError) with
// IQzDictionary's IID and the texts of kernel/dictionary.h.
#pragma once

#include <cstdint>
#include <map>

#include "com/variant.h"
#include "dict_key.h"

namespace dictionary {

class DictionaryImpl {
  public:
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

  private:
    std::map<DictKey, com::Variant> entries_;
};

}  // namespace dictionary
