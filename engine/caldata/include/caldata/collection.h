// The collection (coclass `QzCollection`, ProgID "Halvard.QzCollection"): the ordered,
// lockable list of VARIANTs that engine-side components hand across their interfaces, and the
// list of items of a set of requests.
//
// Contract
// - Indexes start at 0. An index may be any VARIANT that converts to a 32-bit integer under
//   the US English automation rules (numbers, numeric texts, booleans; fractions rounded as
//   that conversion rounds); anything else fails E_INVALIDARG "Invalid index", a number
//   outside the items (0..Count-1, for Insert 0..Count) E_INVALIDARG "index out of range".
// - Add and Insert store their own copy of the value (texts duplicated, objects referenced,
//   arrays copied, by-reference values stored as the value they refer to). Item and Remove
//   give the caller a copy: an object stored is shared, not cloned.
// - `_NewEnum` gives an IEnumVARIANT over the items as they are when it is asked for; the
//   enumerator keeps the collection alive.
// - Lock holding exactly VARIANT_TRUE (-1) locks: Add, Insert, Remove and Clear then fail
//   E_FAIL "Collection is locked" and change nothing; reading still works. Any other value,
//   1 included, leaves the collection unlocked.
// - Dirty turns VARIANT_TRUE with every change of the items (a Clear of an empty collection
//   too) and is cleared only by a client's put Dirty; the collection never locks itself.
// - Failures come back with the thread's error information holding the error chain
//   (kernel/error_report.h); a failed call changes nothing. Any thread may call; every call
//   holds the collection's lock. Enumerating on one thread while changing the collection on
//   another is the client's to serialise.
// - One IDispatch serves IQzCollection (0x10000 in the upper bits of the DISPID),
//   IQzAssignMsgGroup (0x20000) and IQzManageCollection (0x30000); Item (DISPID 0) and
//   _NewEnum (DISPID -4) are also reached without a mark, as late-bound callers ask for them.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"

// Dual.
struct IQzCollection : IDispatch {
    virtual HRESULT get__NewEnum(IUnknown** newEnum) = 0;
    virtual HRESULT get_Count(int32_t* Count) = 0;
    virtual HRESULT get_Item(VARIANT loc, VARIANT* Item) = 0;
    // Appends.
    virtual HRESULT Add(VARIANT Item) = 0;
    // Before the item at loc; loc equal to Count appends.
    virtual HRESULT Insert(VARIANT loc, VARIANT Item) = 0;
    virtual HRESULT Remove(VARIANT loc, VARIANT* Item) = 0;
    virtual HRESULT Clear() = 0;

  protected:
    ~IQzCollection() = default;
};
KAVO_DECLARE_IID(IQzCollection, "B77C0D91-7042-43A4-871A-C835C5711185");
KAVO_DISPATCH_TABLE(IQzCollection,
                    com::get<&IQzCollection::get__NewEnum>("_NewEnum", DISPID_NEWENUM),
                    com::get<&IQzCollection::get_Count>("Count", 1),
                    com::get<&IQzCollection::get_Item>("Item", 0),
                    com::method<&IQzCollection::Add>("Add", 2),
                    com::method<&IQzCollection::Insert>("Insert", 3),
                    com::method<&IQzCollection::Remove>("Remove", 4),
                    com::method<&IQzCollection::Clear>("Clear", 5));

// Dual; the puts store the value unchanged and cannot fail.
struct IQzManageCollection : IDispatch {
    virtual HRESULT get_Dirty(VARIANT_BOOL* Dirty) = 0;
    virtual HRESULT put_Dirty(VARIANT_BOOL Dirty) = 0;
    virtual HRESULT get_Lock(VARIANT_BOOL* locked) = 0;
    virtual HRESULT put_Lock(VARIANT_BOOL locked) = 0;

  protected:
    ~IQzManageCollection() = default;
};
KAVO_DECLARE_IID(IQzManageCollection, "62C99C15-A2E4-4549-A6AF-1D99DACAEA72");
KAVO_DISPATCH_TABLE(IQzManageCollection,
                    com::get<&IQzManageCollection::get_Dirty>("Dirty", 10, VT_BOOL),
                    com::put<&IQzManageCollection::put_Dirty>("Dirty", 10),
                    com::get<&IQzManageCollection::get_Lock>("Lock", 11, VT_BOOL),
                    com::put<&IQzManageCollection::put_Lock>("Lock", 11));

namespace caldata {

// "Halvard.QzCollection.1" ("Halvard.QzCollection"), threading model Free, aggregatable.
inline constexpr CLSID CLSID_QzCollection = com::makeGuid("1ED6CD2C-9757-4559-B1D7-D90524AA0AC8");

// The type library of the calibration data server's classes, QzLAMBRELLib.
inline constexpr GUID LIBID_QzLAMBRELLib = com::makeGuid("847752E0-6F88-41C3-B2DA-BC6721560A10");

}  // namespace caldata
