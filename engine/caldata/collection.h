// CQzCollection: the coclass QzCollection (see caldata/collection.h for the contract).
//
// The items are VARIANTs owned by the collection, under one re-entrant lock per object:
// Insert at the end goes through the collection's own Add, and put Dirty is called from the
// changing operations, each under the lock already held. Every failure is raised with the
// error chain, under the hop "CQzCollection::<operation>" and the class's CLSID as source.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "caldata/collection.h"
#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "com/variant.h"
#include "kernel/assign_msg_group.h"
#include "kernel/msg_constants.h"

namespace ambrel {

class CQzCollection
    : public com::Object<
          CQzCollection, IQzCollection, IQzManageCollection, IQzAssignMsgGroup,
          com::SupportErrorInfo<IQzCollection, IQzAssignMsgGroup, IQzManageCollection>> {
  public:
    static constexpr com::ClassInfo classInfo{caldata::CLSID_QzCollection,
                                              "Halvard.QzCollection.1",
                                              "Halvard.QzCollection",
                                              "Halvard Collection Class",
                                              "Free",
                                              caldata::LIBID_QzLAMBRELLib};
    static constexpr bool aggregatable = true;
    using dispatchMap = com::CombinedDispatchOf<com::Marked<0x10000, IQzCollection>,
                                                com::Marked<0x20000, IQzAssignMsgGroup>,
                                                com::Marked<0x30000, IQzManageCollection>>;

    // IQzCollection
    HRESULT get__NewEnum(IUnknown** newEnum) override;
    HRESULT get_Count(int32_t* Count) override;
    HRESULT get_Item(VARIANT loc, VARIANT* Item) override;
    HRESULT Add(VARIANT Item) override;
    HRESULT Insert(VARIANT loc, VARIANT Item) override;
    HRESULT Remove(VARIANT loc, VARIANT* Item) override;
    HRESULT Clear() override;

    // IQzManageCollection
    HRESULT get_Dirty(VARIANT_BOOL* Dirty) override;
    HRESULT put_Dirty(VARIANT_BOOL Dirty) override;
    HRESULT get_Lock(VARIANT_BOOL* locked) override;
    HRESULT put_Lock(VARIANT_BOOL locked) override;

    // IQzAssignMsgGroup
    HRESULT get_Group(int32_t* pVal) override;
    HRESULT put_Group(int32_t newVal) override;

    // IDispatch: the combined map, and the two standard identifiers of IQzCollection, which
    // carry no interface mark, routed to it.
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, uint32_t cNames, LCID lcid,
                          DISPID* rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, uint16_t wFlags,
                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                   uint32_t* puArgErr) override;

  protected:
    ~CQzCollection() = default;

  private:
    // The index as a 32-bit integer, checked against 0..limit-1; raises "Invalid index" or
    // "index out of range".
    std::size_t indexOf(const VARIANT& loc, std::size_t limit);
    void refuseWhenLocked() const;
    // Marks the collection changed through its own IQzManageCollection.
    void markDirty();

    std::recursive_mutex lock_;
    std::vector<com::Variant> items_;
    VARIANT_BOOL dirty_ = VARIANT_FALSE;
    VARIANT_BOOL locked_ = VARIANT_FALSE;
    int32_t group_ = MSG_ORIG_SETSOFREQUESTS;
};

}  // namespace ambrel
