// CQzSetRequest: the request, set, management and group members.
#include "set_request.h"

#include "field_access.h"
#include "kernel/error_report.h"

namespace ambrel {
namespace {

using kernel::guardMethod;
using kernel::raiseError;

// Keeps the state of a set of requests and answers for it as a request, as a set, to the set
// processing and for its message group. Plain properties go through the shared FieldAccess helper,
// while request properties that make no sense for a whole set fail with E_NOTIMPL. Replacing the
// Requests collection or changing the processing mode marks the set dirty, and the dirty state
// read back combines the set's own flag with that of the collection. Clearing it clears both,
// after which the converted collection and the device set stored here can be used again until the
// next change.
const IID& requestIid() {
    return iidOf<IQzRequest>();
}
const IID& setIid() {
    return iidOf<IQzSetRequest>();
}
const IID& manageSetRequestIid() {
    return iidOf<IQzManageSetRequest>();
}

// The request properties a set of requests does not have.
HRESULT notSupported(const kernel::CatchSite& site) {
    // The caller passes its own site, so the error names the property that was asked for and not
    // this helper. The lambda needs its explicit HRESULT return type because its body only raises
    // and never returns a value.
    return guardMethod(site, kSetRequestClsid, []() -> HRESULT {
        raiseError(kSetRequestSource, __LINE__, E_NOTIMPL, requestIid(),
                   "QzSetRequest does not support this property");
    });
}

constexpr FieldAccess kSetRequestFields{kSetRequestClsid, kSetRequestSource};

}  // namespace

// Called with lock_ already held, and put_Dirty takes the same lock again, so lock_ must stay a
// recursive mutex. A failed HRESULT is raised by com::check and turned back into a return code by
// the caller's guardMethod.
void CQzSetRequest::markDirty() {
    com::check(static_cast<IQzManageSetRequest*>(this)->put_Dirty(VARIANT_TRUE));
}

com::Ptr<IQzManageCollection> CQzSetRequest::manageOfRequests() {
    // A set without a collection is a valid state, not an error; callers test the returned pointer
    // and go by the set's own flag alone.
    if (!requests_) return nullptr;
    com::Ptr<IQzManageCollection> manage = requests_.as<IQzManageCollection>();
    if (!manage)
        raiseError(kSetRequestSource, __LINE__, E_POINTER, manageSetRequestIid(),
                   "Requests collection does not support IQzManageCollection");
    return manage;
}

// ---- IQzRequest ------------------------------------------------------------------------

HRESULT CQzSetRequest::get_Timeout(int32_t* val) {
    return kSetRequestFields.get("CQzSetRequest::get_Timeout", lock_, val, requestIid(),
                                 "val parameter was NULL", [&] { return timeout_; });
}

HRESULT CQzSetRequest::put_Timeout(int32_t val) {
    // Does not mark the set dirty: a new timeout changes neither the items nor how they are
    // converted.
    return kSetRequestFields.put(lock_, timeout_, val);
}

HRESULT CQzSetRequest::get_Retries(int16_t*) {
    return notSupported("CQzSetRequest::get_Retries");
}
HRESULT CQzSetRequest::put_Retries(int16_t) {
    return notSupported("CQzSetRequest::put_Retries");
}

HRESULT CQzSetRequest::get_ReqProtocol(tagReqProtocolEnum*) {
    return notSupported("CQzSetRequest::get_ReqProtocol");
}
HRESULT CQzSetRequest::put_ReqProtocol(tagReqProtocolEnum) {
    return notSupported("CQzSetRequest::put_ReqProtocol");
}

HRESULT CQzSetRequest::get_ReqType(tagRequestTypeEnum* val) {
    // The type is a constant, not a field, which is how a processor can tell a set from a single
    // request.
    return kSetRequestFields.get("CQzSetRequest::get_ReqType", lock_, val, requestIid(),
                                 "val parameter was NULL", [] { return BRASTLE_SET; });
}

HRESULT CQzSetRequest::put_ReqType(tagRequestTypeEnum) {
    // Every value is refused, even BRASTLE_SET, which the getter would return anyway.
    return guardMethod("CQzSetRequest::put_ReqType", kSetRequestClsid, []() -> HRESULT {
        raiseError(kSetRequestSource, __LINE__, E_NOTIMPL, requestIid(),
                   "QzSetRequest does allow modification of this property");
    });
}

HRESULT CQzSetRequest::get_ReqStatus(tagRequestStatusEnum*) {
    return notSupported("CQzSetRequest::get_ReqStatus");
}
HRESULT CQzSetRequest::put_ReqStatus(tagRequestStatusEnum) {
    return notSupported("CQzSetRequest::put_ReqStatus");
}

HRESULT CQzSetRequest::get_ReqDataLength(int32_t* val) {
    return kSetRequestFields.get("CQzSetRequest::get_ReqDataLength", lock_, val, requestIid(),
                                 "QzSetRequest val parameter was NULL",
                                 [&] { return reqDataLength_; });
}

HRESULT CQzSetRequest::put_ReqDataLength(int32_t val) {
    return kSetRequestFields.put(lock_, reqDataLength_, val);
}

HRESULT CQzSetRequest::get_ReqData(VARIANT*) {
    return notSupported("CQzSetRequest::get_ReqData");
}
HRESULT CQzSetRequest::put_ReqData(VARIANT) {
    return notSupported("CQzSetRequest::put_ReqData");
}

HRESULT CQzSetRequest::get_WnxStatus(int32_t* val) {
    return kSetRequestFields.get("CQzSetRequest::get_WnxStatus", lock_, val, requestIid(),
                                 "val parameter was NULL", [&] { return wnxStatus_; });
}

HRESULT CQzSetRequest::put_WnxStatus(int32_t val) {
    return kSetRequestFields.put(lock_, wnxStatus_, val);
}

HRESULT CQzSetRequest::get_WnxStatusDescription(BSTR*) {
    return notSupported("CQzSetRequest::get_WnxStatusDescription");
}

// ---- IQzSetRequest ---------------------------------------------------------------------

HRESULT CQzSetRequest::get_Requests(IQzCollection** requests) {
    return kSetRequestFields.get("CQzSetRequest::get_Requests", lock_, requests, setIid(),
                                 "requests parameter was NULL",
                                 [&] { return com::Ptr(requests_).detach(); });
}

HRESULT CQzSetRequest::put_Requests(IQzCollection* requests) {
    com::Ptr<IQzCollection> previous(requests);  // released after the lock is left
    return guardMethod("CQzSetRequest::put_Requests", kSetRequestClsid, [&] {
        std::lock_guard guard(lock_);
        requests_.swap(previous);
        // Putting the same collection again also marks the set dirty, as there is no comparison
        // here, unlike in put_SetProcessingMode.
        markDirty();
        return S_OK;
    });
}

HRESULT CQzSetRequest::get_SetProcessingMode(tagQzSetProcessingMode* setProcessingMode) {
    return kSetRequestFields.get("CQzSetRequest::get_SetProcessingMode", lock_, setProcessingMode,
                                 setIid(), "setProcessingMode parameter was NULL",
                                 [&] { return mode_; });
}

HRESULT CQzSetRequest::put_SetProcessingMode(tagQzSetProcessingMode setProcessingMode) {
    return guardMethod("CQzSetRequest::put_SetProcessingMode", kSetRequestClsid, [&] {
        std::lock_guard guard(lock_);
        // An unchanged mode must not mark the set dirty, or an existing conversion would be thrown
        // away for nothing. For example, putting SOR_SPM_CONTROLLED on a new set, which starts in
        // that mode, leaves it clean.
        if (setProcessingMode == mode_) return S_OK;
        mode_ = setProcessingMode;
        markDirty();
        return S_OK;
    });
}

// ---- IQzManageSetRequest ---------------------------------------------------------------

HRESULT CQzSetRequest::get_Dirty(VARIANT_BOOL* dirty) {
    return guardMethod("CQzSetRequest::get_Dirty", kSetRequestClsid, [&] {
        std::lock_guard guard(lock_);
        if (!dirty)
            raiseError(kSetRequestSource, __LINE__, E_POINTER, manageSetRequestIid(),
                       "dirty property was NULL");
        // VARIANT_TRUE is -1 as a 16-bit value and stays -1 when widened into the int32_t field,
        // so the comparison holds.
        bool isDirty = dirty_ == VARIANT_TRUE;
        // The collection is asked even when the set's own flag is already true, so one without a
        // management part makes this getter fail and leaves the out-value unwritten. With dirty_
        // false and the collection reporting VARIANT_TRUE, the answer is VARIANT_TRUE: items added
        // or changed in the collection do not pass through this object.
        if (com::Ptr<IQzManageCollection> manage = manageOfRequests()) {
            VARIANT_BOOL itemsChanged = VARIANT_FALSE;
            // The collection's failure is not the set request's: it counts as clean.
            if (SUCCEEDED(manage->get_Dirty(&itemsChanged)) && itemsChanged == VARIANT_TRUE)
                isDirty = true;
        }
        *dirty = isDirty ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT CQzSetRequest::put_Dirty(VARIANT_BOOL dirty) {
    return guardMethod("CQzSetRequest::put_Dirty", kSetRequestClsid, [&] {
        std::lock_guard guard(lock_);
        dirty_ = dirty;
        // Marking dirty stops at the set's own flag, which is enough for get_Dirty to report it.
        // Only clearing goes on to the collection, because a flag left standing there would keep
        // the whole set dirty.
        if (dirty != VARIANT_FALSE) return S_OK;
        if (com::Ptr<IQzManageCollection> manage = manageOfRequests())
            manage->put_Dirty(VARIANT_FALSE);  // a failure leaves the collection as it says
        // Succeeds even if the collection refused to clear its flag; the next get_Dirty then still
        // reports the set as dirty.
        return S_OK;
    });
}

HRESULT CQzSetRequest::get_ProcessRequests(IQzCollection** processRequests) {
    return kSetRequestFields.get("CQzSetRequest::get_ProcessRequests", lock_, processRequests,
                                 manageSetRequestIid(), "processRequests property was NULL",
                                 [&] { return com::Ptr(processRequests_).detach(); });
}

HRESULT CQzSetRequest::put_ProcessRequests(IQzCollection* processRequests) {
    // Leaves the dirty flag alone, since this collection is the outcome of a conversion and not
    // something the client changed. Clearing the flag is a separate put_Dirty call by the
    // converter once all items are in.
    return kSetRequestFields.put(lock_, processRequests_, com::Ptr<IQzCollection>(processRequests));
}

HRESULT CQzSetRequest::get_WnxSet(IQzWnxSet** wnxSet) {
    return kSetRequestFields.get("CQzSetRequest::get_WnxSet", lock_, wnxSet, manageSetRequestIid(),
                                 "wnxSet property was NULL",
                                 [&] { return com::Ptr(wnxSet_).detach(); });
}

HRESULT CQzSetRequest::put_WnxSet(IQzWnxSet* wnxSet) {
    // Marking the set dirty does not drop this device set; it stays referenced until another one
    // or null is put.
    return kSetRequestFields.put(lock_, wnxSet_, com::Ptr<IQzWnxSet>(wnxSet));
}

// ---- IQzAssignMsgGroup -----------------------------------------------------------------

HRESULT CQzSetRequest::get_Group(int32_t* pVal) {
    return kSetRequestFields.get("CQzSetRequest::get_Group", lock_, pVal,
                                 iidOf<IQzAssignMsgGroup>(), "pVal property was NULL",
                                 [&] { return group_; });
}

HRESULT CQzSetRequest::put_Group(int32_t newVal) {
    // Applies to the set request alone: the group is not passed on to the items in Requests, which
    // hold their own.
    return kSetRequestFields.put(lock_, group_, newVal);
}

}  // namespace ambrel
