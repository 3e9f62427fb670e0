// IEnumVARIANT over a snapshot: what a collection's _NewEnum (DISPID_NEWENUM) returns.
//
// Contract
// - The enumerator owns a snapshot of the items taken when it was made; later changes of the
//   collection do not show.
// - Next(celt, out, fetched) copies up to celt items (VariantCopy into the caller's
//   uninitialised VARIANTs), returns S_OK when it gave celt items, S_FALSE when fewer; `fetched`
//   may be null only when celt is 1 (E_POINTER otherwise, as for a null `out`).
// - Skip(n): S_FALSE when fewer than n were left (the position then is at the end).
// - Clone shares the snapshot and starts at the same position.
// - An owner, when given, is kept referenced by the enumerator and its clones: a collection
//   passes itself, so that it lives at least as long as its enumerators.
#pragma once

#include <vector>

#include "com/ptr.h"
#include "com/variant.h"

struct IEnumVARIANT : IUnknown {
    virtual HRESULT Next(uint32_t celt, VARIANT* rgVar, uint32_t* pCeltFetched) = 0;
    virtual HRESULT Skip(uint32_t celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** ppEnum) = 0;

  protected:
    ~IEnumVARIANT() = default;
};
KAVO_DECLARE_IID(IEnumVARIANT, "00020404-0000-0000-C000-000000000046");

namespace com {

Ptr<IEnumVARIANT> makeEnumVariant(std::vector<Variant> items, IUnknown* owner = nullptr);

}  // namespace com
