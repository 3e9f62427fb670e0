// CRequest; see request_object.h.
#include "request_object.h"

#include "com/bstr.h"
#include "com/com_error.h"
#include "kernel/error_report.h"
#include "wnx_status_table.h"

namespace brastle {

void requireResult(const void* out, REFIID iid) {
    // Callers write through the pointer right after this check, so they rely on the raise not
    // returning.
    if (!out) kernel::raiseError(E_POINTER, iid, "The pointer supplied for the return value was empty.");
}

namespace {

// Shared body of the plain getters. T is deduced from both the out pointer and the value, so a
// field must have exactly the type its getter returns. `iid` names the interface the error is
// reported against.
template <class T>
HRESULT getField(const kernel::CatchSite& site, T* out, T value, REFIID iid) {
    return kernel::guardMethod(site, device::CLSID_WnxRequest, [&] {
        requireResult(out, iid);
        *out = value;
        return S_OK;
    });
}

// Stores `value` unless `refused`, which raises E_INVALIDARG with `text`.
template <class T>
HRESULT putChecked(const kernel::CatchSite& site, T& field, T value, bool refused,
                   const char* text) {
    return kernel::guardMethod(site, device::CLSID_WnxRequest, [&] {
        // The caller has already worked out `refused` from the new value; the field is assigned
        // only past this line, so a refusal keeps the old value. The text goes through "%s" so
        // that a percent sign in it would not be read as a format.
        if (refused) kernel::raiseError(E_INVALIDARG, iidOf<IQzRequest>(), "%s", text);
        field = value;
        return S_OK;
    });
}

}  // namespace

HRESULT CRequest::get_Timeout(int32_t* val) {
    return getField("CRequest::get_Timeout", val, timeout_, iidOf<IQzRequest>());
}
HRESULT CRequest::put_Timeout(int32_t val) {
    // Zero is accepted; only values below it are refused.
    return putChecked("CRequest::put_Timeout", timeout_, val, val < 0,
                      "Timeout should not be negative.");
}
HRESULT CRequest::get_Retries(int16_t* val) {
    return getField("CRequest::get_Retries", val, retries_, iidOf<IQzRequest>());
}
HRESULT CRequest::put_Retries(int16_t val) {
    return putChecked("CRequest::put_Retries", retries_, val, val < 0,
                      "Retries should not be negative.");
}
HRESULT CRequest::get_ReqProtocol(tagReqProtocolEnum* val) {
    return getField("CRequest::get_ReqProtocol", val, reqProtocol_, iidOf<IQzRequest>());
}
HRESULT CRequest::put_ReqProtocol(tagReqProtocolEnum val) {
    // Stored without a range check, so a number outside the enumeration is read back unchanged.
    reqProtocol_ = val;
    return S_OK;
}
HRESULT CRequest::get_ReqType(tagRequestTypeEnum* val) {
    return getField("CRequest::get_ReqType", val, reqType_, iidOf<IQzRequest>());
}
HRESULT CRequest::put_ReqType(tagRequestTypeEnum val) {
    reqType_ = val;
    return S_OK;
}
HRESULT CRequest::get_ReqStatus(tagRequestStatusEnum* val) {
    return getField("CRequest::get_ReqStatus", val, reqStatus_, iidOf<IQzRequest>());
}
HRESULT CRequest::put_ReqStatus(tagRequestStatusEnum val) {
    reqStatus_ = val;
    return S_OK;
}
HRESULT CRequest::get_ReqDataLength(int32_t* val) {
    return getField("CRequest::get_ReqDataLength", val, reqDataLength_, iidOf<IQzRequest>());
}
HRESULT CRequest::put_ReqDataLength(int32_t val) {
    // The length is not compared with ReqData, and put_ReqData does not update it; whoever fills
    // the request keeps the two in step.
    return putChecked("CRequest::put_ReqDataLength", reqDataLength_, val, val < 0,
                      "DataLength should be no less than zero.");
}

HRESULT CRequest::get_ReqData(VARIANT* val) {
    return kernel::guardMethod("CRequest::get_ReqData", device::CLSID_WnxRequest, [&] {
        requireResult(val, iidOf<IQzRequest>());
        // VariantClear frees what the caller's variant holds, so it must arrive initialised, at
        // least as VT_EMPTY. If the copy after it fails, the previous content is already gone.
        com::check(VariantClear(val));
        com::check(reqData_.copyTo(val));
        return S_OK;
    });
}

HRESULT CRequest::put_ReqData(VARIANT val) {
    return kernel::guardMethod("CRequest::put_ReqData", device::CLSID_WnxRequest, [&] {
        // A by-reference array is taken as what it refers to; the request never keeps a
        // pointer into the caller's memory.
        const bool byRef = (val.vt & VT_BYREF) != 0;
        // The by-reference form has one more level of pointer, and both levels are tested before
        // use. For example, type 0x6011 (VT_BYREF, VT_ARRAY and VT_UI1) is refused when pparray is
        // null and also when it points to a null array. A scalar lacks VT_ARRAY and is refused
        // whatever its pointer.
        const bool isArray = (val.vt & VT_ARRAY) != 0 &&
                             (byRef ? val.pparray && *val.pparray : val.parray != nullptr);
        if (!isArray)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzRequest>(), "Input is not of SafeArray type.");
        com::Variant copy;
        // VariantCopyInd follows the reference and duplicates the array. Copying into a local
        // first means that a failure leaves the stored data untouched; the move happens only once
        // the copy is complete.
        com::check(VariantCopyInd(copy.ptr(), &val));
        reqData_ = std::move(copy);
        return S_OK;
    });
}

HRESULT CRequest::get_WnxStatus(int32_t* val) {
    return getField("CRequest::get_WnxStatus", val, wnxStatus_, iidOf<IQzRequest>());
}
HRESULT CRequest::put_WnxStatus(int32_t val) {
    // Valid values run from 0 to kWnxStatusCount - 1. get_WnxStatusDescription looks up the status
    // table with the stored number and does no check of its own, so this test must stay in step
    // with the table.
    return putChecked("CRequest::put_WnxStatus", wnxStatus_, val,
                      val < 0 || val >= kWnxStatusCount, "The value supplied falls out of range.");
}

HRESULT CRequest::get_WnxStatusDescription(BSTR* val) {
    return kernel::guardMethod("CRequest::get_WnxStatusDescription", device::CLSID_WnxRequest,
                               [&] {
                                   requireResult(val, iidOf<IQzRequest>());
                                   com::Bstr text(wnxStatusRecord(wnxStatus_).text);
                                   // A null string here means the allocation failed; *val has not
                                   // been written at that point.
                                   if (text.isNull()) throw com::ComError(E_OUTOFMEMORY);
                                   *val = text.detach();
                                   // detach passed the string to the caller, who must free it.
                                   return S_OK;
                               });
}

HRESULT CRequest::get_Group(int32_t* group) {
    // Group belongs to IQzAssignMsgGroup, so a null pointer is reported against that interface and
    // not IQzRequest.
    return getField("CRequest::get_Group", group, group_, iidOf<IQzAssignMsgGroup>());
}
HRESULT CRequest::put_Group(int32_t group) {
    group_ = group;
    return S_OK;
}
HRESULT CRequest::put_Asynchronous(int32_t asynchronous) {
    // Kept as given, not reduced to 0 or 1: a put of 5 reads back as 5.
    asynchronous_ = asynchronous;
    return S_OK;
}
HRESULT CRequest::get_Asynchronous(int32_t* asynchronous) {
    return getField("CRequest::get_Asynchronous", asynchronous, asynchronous_,
                    iidOf<IQzRequest2>());
}

}  // namespace brastle
