// CQzCollection: the items, their index conversion, the lock and dirty flags, enumeration and
// late binding.
#include "collection.h"

#include <utility>

#include "com/enum_variant.h"
#include "field_access.h"
#include "kernel/error_report.h"

namespace ambrel {
namespace {

using kernel::guardMethod;
using kernel::raiseError;

constexpr const CLSID& kClsid = caldata::CLSID_QzCollection;
constexpr const char* kSource = "SetsOfRequests\\QzCollection";
// The index conversion uses this fixed locale with user overrides off, so a text index reads alike
// whatever the regional settings.
constexpr LCID kEnglishUs = 0x0409;
// What the combined map hands out for _NewEnum: the mark with the low bits of -4.
constexpr DISPID kMarkedNewEnum = DISPID(0x10000u | (uint32_t(DISPID_NEWENUM) & 0xFFFFu));

constexpr FieldAccess kFields{kClsid, kSource};

const IID& collectionIid() {
    return iidOf<IQzCollection>();
}
const IID& manageIid() {
    return iidOf<IQzManageCollection>();
}

}  // namespace

// Converts into a local variant, so the caller's index stays as it was. The limit is exclusive:
// with three items get_Item and Remove pass 3 and accept 0 to 2, while Insert passes 4 and accepts
// 3 as well. The result holds only while the caller keeps lock_.
std::size_t CQzCollection::indexOf(const VARIANT& loc, std::size_t limit) {
    com::Variant index;
    if (FAILED(VariantChangeTypeEx(index.out(), &loc, kEnglishUs, VARIANT_NOUSEROVERRIDE, VT_I4)))
        raiseError(kSource, __LINE__, E_INVALIDARG, collectionIid(), "Invalid index");
    const int32_t value = index.get().lVal;
    if (value < 0 || std::size_t(value) >= limit)
        raiseError(kSource, __LINE__, E_INVALIDARG, collectionIid(), "index out of range");
    return std::size_t(value);
}

// Called with lock_ held and before the arguments are looked at, so a locked collection reports
// the lock even when the index or pointer is bad too. Only VARIANT_TRUE, which is -1, counts as
// locked.
void CQzCollection::refuseWhenLocked() const {
    if (locked_ == VARIANT_TRUE)
        raiseError(kSource, __LINE__, E_FAIL, collectionIid(), "Collection is locked");
}

// Called after the items have changed, so an operation that fails earlier leaves the flag alone. A
// client sets it back through put_Dirty.
void CQzCollection::markDirty() {
    com::check(static_cast<IQzManageCollection*>(this)->put_Dirty(VARIANT_TRUE));
}

HRESULT CQzCollection::get__NewEnum(IUnknown** newEnum) {
    return guardMethod("CQzCollection::get__NewEnum", kClsid, [&] {
        std::lock_guard guard(lock_);
        if (!newEnum)
            raiseError(kSource, __LINE__, E_POINTER, collectionIid(), "newEnum parameter was NULL");
        *newEnum = nullptr;
        com::Ptr<IEnumVARIANT> enumerator = com::makeEnumVariant(items_, controllingUnknown());
        if (!enumerator)
            raiseError(kSource, __LINE__, E_OUTOFMEMORY, collectionIid(),
                       "Enumerator::CreateInstance failed");
        com::Ptr<IUnknown> unknown;
        // Asking for IUnknown gives a second reference; detach passes that one to the caller, and
        // the enumerator pointer drops its own.
        HRESULT hr = enumerator.query(unknown);
        if (FAILED(hr))
            raiseError(kSource, __LINE__, hr, collectionIid(),
                       "QueryInterface( IID_IUnknown ) failed");
        *newEnum = unknown.detach();
        return S_OK;
    });
}

HRESULT CQzCollection::get_Count(int32_t* Count) {
    return kFields.get("CQzCollection::get_Count", lock_, Count, collectionIid(),
                       "count parameter is NULL", [&] { return int32_t(items_.size()); });
}

HRESULT CQzCollection::get_Item(VARIANT loc, VARIANT* Item) {
    return guardMethod("CQzCollection::get_Item", kClsid, [&] {
        std::lock_guard guard(lock_);
        if (!Item)
            raiseError(kSource, __LINE__, E_POINTER, collectionIid(), "item parameter is NULL");
        // The index is checked before Item is written, so a bad index leaves the caller's variant
        // untouched. VariantInit frees no old value, so the caller must pass a variant that owns
        // nothing.
        const std::size_t index = indexOf(loc, items_.size());
        VariantInit(Item);
        HRESULT hr = items_[index].copyTo(Item);
        if (FAILED(hr)) raiseError(kSource, __LINE__, hr, collectionIid(), "VariantCopy failed");
        return S_OK;
    });
}

HRESULT CQzCollection::Add(VARIANT Item) {
    return guardMethod("CQzCollection::Add", kClsid, [&] {
        std::lock_guard guard(lock_);
        refuseWhenLocked();
        com::Variant copy;
        // VariantCopyInd follows VT_BYREF, so the collection stores the value itself and no
        // pointer to the caller's variable. Copying first means a failed copy changes neither the
        // items nor the dirty flag.
        HRESULT hr = VariantCopyInd(copy.out(), &Item);
        if (FAILED(hr)) raiseError(kSource, __LINE__, hr, collectionIid(), "VariantCopy failed");
        items_.push_back(std::move(copy));
        markDirty();
        return S_OK;
    });
}

HRESULT CQzCollection::Insert(VARIANT loc, VARIANT Item) {
    return guardMethod("CQzCollection::Insert", kClsid, [&] {
        std::lock_guard guard(lock_);
        refuseWhenLocked();
        // The extra one makes the end a valid place: with a, b, c, inserting x at 1 gives a, x, b,
        // c, at 3 appends it, and 4 is out of range.
        const std::size_t index = indexOf(loc, items_.size() + 1);
        if (index == items_.size()) return com::check(static_cast<IQzCollection*>(this)->Add(Item));
        com::Variant copy;
        HRESULT hr = VariantCopyInd(copy.out(), &Item);
        if (FAILED(hr)) raiseError(kSource, __LINE__, hr, collectionIid(), "VariantCopy failed");
        items_.insert(items_.begin() + std::ptrdiff_t(index), std::move(copy));
        markDirty();
        return S_OK;
    });
}

HRESULT CQzCollection::Remove(VARIANT loc, VARIANT* Item) {
    return guardMethod("CQzCollection::Remove", kClsid, [&] {
        std::lock_guard guard(lock_);
        refuseWhenLocked();
        if (!Item)
            raiseError(kSource, __LINE__, E_POINTER, collectionIid(), "item parameter was NULL");
        const std::size_t index = indexOf(loc, items_.size());
        VariantInit(Item);
        // The value moves out to the caller, who must clear it. It has to leave before the erase,
        // which would otherwise release it. Later items then move down by one: after removing 1,
        // the old item 2 is found at 1.
        items_[index].detach(Item);
        items_.erase(items_.begin() + std::ptrdiff_t(index));
        markDirty();
        return S_OK;
    });
}

HRESULT CQzCollection::Clear() {
    // The items go after the lock is left: releasing an object may call back into the
    // collection.
    std::vector<com::Variant> cleared;
    return guardMethod("CQzCollection::Clear", kClsid, [&] {
        std::lock_guard guard(lock_);
        refuseWhenLocked();
        // The swap empties items_ in one step without releasing anything. Clearing an empty
        // collection marks it dirty as well.
        cleared.swap(items_);
        markDirty();
        return S_OK;
    });
}

HRESULT CQzCollection::get_Dirty(VARIANT_BOOL* Dirty) {
    return kFields.get("CQzCollection::get_Dirty", lock_, Dirty, manageIid(),
                       "dirty parameter was NULL", [&] { return dirty_; });
}

HRESULT CQzCollection::put_Dirty(VARIANT_BOOL Dirty) {
    return kFields.put(lock_, dirty_, Dirty);
}

HRESULT CQzCollection::get_Lock(VARIANT_BOOL* locked) {
    return kFields.get("CQzCollection::get_Lock", lock_, locked, manageIid(),
                       "locked parameter was NULL", [&] { return locked_; });
}

// Not refused while locked, since otherwise nothing could unlock the collection again. The flag
// stops Add, Insert, Remove and Clear; reading and put_Dirty still work.
HRESULT CQzCollection::put_Lock(VARIANT_BOOL locked) {
    return kFields.put(lock_, locked_, locked);
}

HRESULT CQzCollection::get_Group(int32_t* pVal) {
    return kFields.get("CQzCollection::get_Group", lock_, pVal, iidOf<IQzAssignMsgGroup>(),
                       "pVal property was NULL", [&] { return group_; });
}

HRESULT CQzCollection::put_Group(int32_t newVal) {
    return kFields.put(lock_, group_, newVal);
}

HRESULT CQzCollection::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, uint32_t cNames, LCID lcid,
                                     DISPID* rgDispId) {
    // The combined map can answer 0x1FFFC for _NewEnum (0x10000 with 0xFFFC, the low half of -4);
    // it is turned back into the -4 that Invoke looks for. Only the first identifier is a member,
    // any others are its parameters.
    HRESULT hr = Object::GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
    // Marking -4 leaves it -4: its upper bits are all set already.
    if (SUCCEEDED(hr) && rgDispId && rgDispId[0] == kMarkedNewEnum) rgDispId[0] = DISPID_NEWENUM;
    return hr;
}

HRESULT CQzCollection::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, uint16_t wFlags,
                              DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                              uint32_t* puArgErr) {
    // Tested before the base call because neither value has a usable mark in its upper half: 0 has
    // no bits there and -4 has all of them.
    if (dispIdMember == DISPID_VALUE || dispIdMember == DISPID_NEWENUM) {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        return com::DispatchTableOf<IQzCollection>::get().invoke(
            static_cast<IQzCollection*>(this), dispIdMember, riid, wFlags, pDispParams, pVarResult,
            pExcepInfo, puArgErr);
    }
    return Object::Invoke(dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo,
                          puArgErr);
}

}  // namespace ambrel
