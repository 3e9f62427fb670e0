// CQzSetRequest: the request, set, management and group members.
#include "set_request.h"

#include "field_access.h"
#include "kernel/error_report.h"

namespace ambrel {
namespace {

using kernel::guardMethod;
using kernel::raiseError;

constexpr const CLSID& kClsid = caldata::CLSID_QzSetRequest;
constexpr const char* kSource = "SetsOfRequests\\QzSetRequest";

const IID& requestIid() {
    return iidOf<IQzRequest>();
}
const IID& setIid() {
    return iidOf<IQzSetRequest>();
}
const IID& manageIid() {
    return iidOf<IQzManageSetRequest>();
}

// The request properties a set of requests does not have.
HRESULT notSupported(const kernel::CatchSite& site) {
    return guardMethod(site, kClsid, []() -> HRESULT {
        raiseError(kSource, __LINE__, E_NOTIMPL, requestIid(),
                   "QzSetRequest does not support this property");
    });
}

constexpr FieldAccess kFields{kClsid, kSource};

}  // namespace

void CQzSetRequest::markDirty() {
    com::check(static_cast<IQzManageSetRequest*>(this)->put_Dirty(VARIANT_TRUE));
}

com::Ptr<IQzManageCollection> CQzSetRequest::manageOfRequests() {
    if (!requests_) return nullptr;
    com::Ptr<IQzManageCollection> manage = requests_.as<IQzManageCollection>();
    if (!manage)
        raiseError(kSource, __LINE__, E_POINTER, manageIid(),
                   "Requests collection does not support IQzManageCollection");
    return manage;
}

// ---- IQzRequest ------------------------------------------------------------------------

HRESULT CQzSetRequest::get_Timeout(int32_t* val) {
    return kFields.get("CQzSetRequest::get_Timeout", lock_, val, requestIid(),
                       "val parameter was NULL", [&] { return timeout_; });
}

HRESULT CQzSetRequest::put_Timeout(int32_t val) {
    return kFields.put(lock_, timeout_, val);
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
    return kFields.get("CQzSetRequest::get_ReqType", lock_, val, requestIid(),
                       "val parameter was NULL", [] { return BRASTLE_SET; });
}

HRESULT CQzSetRequest::put_ReqType(tagRequestTypeEnum) {
    return guardMethod("CQzSetRequest::put_ReqType", kClsid, []() -> HRESULT {
        raiseError(kSource, __LINE__, E_NOTIMPL, requestIid(),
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
    return kFields.get("CQzSetRequest::get_ReqDataLength", lock_, val, requestIid(),
                       "QzSetRequest val parameter was NULL", [&] { return reqDataLength_; });
}

HRESULT CQzSetRequest::put_ReqDataLength(int32_t val) {
    return kFields.put(lock_, reqDataLength_, val);
}

HRESULT CQzSetRequest::get_ReqData(VARIANT*) {
    return notSupported("CQzSetRequest::get_ReqData");
}
HRESULT CQzSetRequest::put_ReqData(VARIANT) {
    return notSupported("CQzSetRequest::put_ReqData");
}

HRESULT CQzSetRequest::get_WnxStatus(int32_t* val) {
    return kFields.get("CQzSetRequest::get_WnxStatus", lock_, val, requestIid(),
                       "val parameter was NULL", [&] { return wnxStatus_; });
}

HRESULT CQzSetRequest::put_WnxStatus(int32_t val) {
    return kFields.put(lock_, wnxStatus_, val);
}

HRESULT CQzSetRequest::get_WnxStatusDescription(BSTR*) {
    return notSupported("CQzSetRequest::get_WnxStatusDescription");
}

// ---- IQzSetRequest ---------------------------------------------------------------------

HRESULT CQzSetRequest::get_Requests(IQzCollection** requests) {
    return kFields.get("CQzSetRequest::get_Requests", lock_, requests, setIid(),
                       "requests parameter was NULL", [&] { return com::Ptr(requests_).detach(); });
}

HRESULT CQzSetRequest::put_Requests(IQzCollection* requests) {
    com::Ptr<IQzCollection> previous(requests);  // released after the lock is left
    return guardMethod("CQzSetRequest::put_Requests", kClsid, [&] {
        std::lock_guard guard(lock_);
        requests_.swap(previous);
        markDirty();
        return S_OK;
    });
}

HRESULT CQzSetRequest::get_SetProcessingMode(tagQzSetProcessingMode* setProcessingMode) {
    return kFields.get("CQzSetRequest::get_SetProcessingMode", lock_, setProcessingMode, setIid(),
                       "setProcessingMode parameter was NULL", [&] { return mode_; });
}

HRESULT CQzSetRequest::put_SetProcessingMode(tagQzSetProcessingMode setProcessingMode) {
    return guardMethod("CQzSetRequest::put_SetProcessingMode", kClsid, [&] {
        std::lock_guard guard(lock_);
        if (setProcessingMode == mode_) return S_OK;
        mode_ = setProcessingMode;
        markDirty();
        return S_OK;
    });
}

// ---- IQzManageSetRequest ---------------------------------------------------------------

HRESULT CQzSetRequest::get_Dirty(VARIANT_BOOL* dirty) {
    return guardMethod("CQzSetRequest::get_Dirty", kClsid, [&] {
        std::lock_guard guard(lock_);
        if (!dirty)
            raiseError(kSource, __LINE__, E_POINTER, manageIid(), "dirty property was NULL");
        bool isDirty = dirty_ == VARIANT_TRUE;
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
    return guardMethod("CQzSetRequest::put_Dirty", kClsid, [&] {
        std::lock_guard guard(lock_);
        dirty_ = dirty;
        if (dirty != VARIANT_FALSE) return S_OK;
        if (com::Ptr<IQzManageCollection> manage = manageOfRequests())
            manage->put_Dirty(VARIANT_FALSE);  // a failure leaves the collection as it says
        return S_OK;
    });
}

HRESULT CQzSetRequest::get_ProcessRequests(IQzCollection** processRequests) {
    return kFields.get("CQzSetRequest::get_ProcessRequests", lock_, processRequests, manageIid(),
                       "processRequests property was NULL",
                       [&] { return com::Ptr(processRequests_).detach(); });
}

HRESULT CQzSetRequest::put_ProcessRequests(IQzCollection* processRequests) {
    return kFields.put(lock_, processRequests_, com::Ptr<IQzCollection>(processRequests));
}

HRESULT CQzSetRequest::get_WnxSet(IQzWnxSet** wnxSet) {
    return kFields.get("CQzSetRequest::get_WnxSet", lock_, wnxSet, manageIid(),
                       "wnxSet property was NULL", [&] { return com::Ptr(wnxSet_).detach(); });
}

HRESULT CQzSetRequest::put_WnxSet(IQzWnxSet* wnxSet) {
    return kFields.put(lock_, wnxSet_, com::Ptr<IQzWnxSet>(wnxSet));
}

// ---- IQzAssignMsgGroup -----------------------------------------------------------------

HRESULT CQzSetRequest::get_Group(int32_t* pVal) {
    return kFields.get("CQzSetRequest::get_Group", lock_, pVal, iidOf<IQzAssignMsgGroup>(),
                       "pVal property was NULL", [&] { return group_; });
}

HRESULT CQzSetRequest::put_Group(int32_t newVal) {
    return kFields.put(lock_, group_, newVal);
}

}  // namespace ambrel
