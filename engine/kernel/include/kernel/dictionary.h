// The dictionary: an ordered map from VARIANT keys to VARIANT items, wherever a set of named
// values crosses a COM interface. `IQzDictionary` is also implemented by other components on
// their own items; the rules below are those of this component (CLSID_Dict, ProgID
// "Halvard.Dictionary").
//
// Keys and items are owned copies (a by-reference value is copied as what it points at; a
// value that cannot be copied is kept as VT_ERROR carrying the failing HRESULT).
//
// Key order (the order of `Keys`), a strict weak order over every kind of key:
//   1. VT_NULL: all VT_NULL keys are the same key;
//   2. a real that is not a number (NaN): all are the same key;
//   3. numbers (integers, reals, currency, decimals, dates, booleans, and VT_EMPTY as 0) by
//      value: the integer 1 and the real 1.0 are the same key. Integers and reals compare
//      exactly; currency and decimals compare through their nearest double, as the variant
//      comparison does beside reals;
//   4. strings, as VarBstrCmp orders them with no flags (case-sensitive; "a" < "A" < "b");
//   5. everything the variant comparison cannot order (objects, arrays, VT_ERROR, unknown
//      types): all the same key.
// Two keys are the same key when neither comes before the other.
//
// Failures (HRESULT and error information, source "Halvard.Dictionary.1"):
//   a null key pointer                        E_INVALIDARG "The key was null."
//   a null item pointer                       E_INVALIDARG "The item was null."
//   Item get, null pRetItem                   E_POINTER "The return item pointer was NULL."
//   Add, key present                          E_FAIL "Failure adding the key. The key was
//                                             already present in the dictionary."
//   Count get, null pCount                    E_POINTER "The return count pointer was NULL."
//   Exists, null pExists                      E_POINTER "The return exist pointer was NULL."
//   Remove, key missing                       E_FAIL "Failure removing the key. The key was
//                                             not found in the dictionary."
//   Keys, null pKeysArray                     E_INVALIDARG "A null pointer was passed to Keys
//                                             method."
// A failed call leaves the dictionary as it was.
// No lock: one dictionary must not be used by two threads at once.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"

// Dual; the default interface of Dict.
struct IQzDictionary : IDispatch {
    // Stores a copy of the item under the key, replacing an existing item.
    virtual HRESULT putref_Item(VARIANT* Key, VARIANT* item) = 0;
    // Adds the entry only when the key is missing; an existing item stays (still S_OK).
    virtual HRESULT put_Item(VARIANT* Key, VARIANT* item) = 0;
    // A copy of the key's item (VariantCopy's result). A missing key is added with an empty
    // item, `pRetItem` is left as it was and the call answers S_OK.
    virtual HRESULT get_Item(VARIANT* Key, VARIANT* pRetItem) = 0;
    virtual HRESULT Add(VARIANT* Key, VARIANT* Item) = 0;
    virtual HRESULT get_Count(int32_t* pCount) = 0;
    // -1 when present, 0 when not; never adds.
    virtual HRESULT Exists(VARIANT* Key, VARIANT_BOOL* pExists) = 0;
    // Renames: a present key's item moves to `newKey` (renaming to the same key changes
    // nothing). When `newKey` is another key already present the call fails with the Add text
    // and both entries stay. A missing key is added with an empty item, as get_Item does.
    virtual HRESULT put_Key(VARIANT* Key, VARIANT* newKey) = 0;
    // VT_ARRAY|VT_VARIANT, one dimension, lower bound 0, copies of the keys in key order.
    virtual HRESULT Keys(VARIANT* pKeysArray) = 0;
    virtual HRESULT Remove(VARIANT* Key) = 0;
    virtual HRESULT RemoveAll() = 0;

  protected:
    ~IQzDictionary() = default;
};
KAVO_DECLARE_IID(IQzDictionary, "BF32628A-D104-45FF-8539-BCD450D1C8BA");
KAVO_DISPATCH_TABLE(IQzDictionary, com::putRef<&IQzDictionary::putref_Item>("Item", 0),
                    com::put<&IQzDictionary::put_Item>("Item", 0),
                    com::get<&IQzDictionary::get_Item>("Item", 0),
                    com::methodByRef<&IQzDictionary::Add>("Add", 1),
                    com::get<&IQzDictionary::get_Count>("Count", 2),
                    com::method<&IQzDictionary::Exists>("Exists", 3, VT_BOOL),
                    com::put<&IQzDictionary::put_Key>("Key", 5),
                    com::method<&IQzDictionary::Keys>("Keys", 6),
                    com::methodByRef<&IQzDictionary::Remove>("Remove", 7),
                    com::method<&IQzDictionary::RemoveAll>("RemoveAll", 8));

namespace kernel {

// Coclass Dict ("Halvard.Dictionary.1", "Halvard.Dictionary"; "Halvard Dict Class").
inline constexpr CLSID CLSID_Dict = com::makeGuid("0B1F67E6-0D36-446A-8477-723B5B5CF74B");
// Type library QzLDICTIONARYLib.
inline constexpr GUID LIBID_QzLDICTIONARYLib =
    com::makeGuid("8C926A5A-F787-4158-B1AF-41C0C20C969A");

}  // namespace kernel
