// CRequest, the coclass WnxRequest: what every request to a device has in common, as a property
// bag with range checks (device/request.h, device/brastle_classes.h). Every specialised request
// contains one and forwards IQzRequest to it.
//
// Defaults: Timeout 0, Retries 0, ReqType BRASTLE_UNKNOWN, ReqProtocol REQUEST_MFP, ReqStatus
// REQUEST_NEED_PROCESS, ReqDataLength 0, ReqData empty, Group -1, WnxStatus 0, Asynchronous
// false. Puts refuse a negative Timeout, Retries or ReqDataLength, a WnxStatus outside the
// status table and ReqData that holds no array (E_INVALIDARG); the others store any value. A
// refused put changes nothing. ReqData goes in and out as deep copies (a by-reference value as
// what it refers to). Failures are reported as "CRequest::<member>" with the error-report
// helper; a null out pointer gives E_POINTER.
//
// No lock: a request is filled, processed and read back by one party at a time.
#pragma once

#include <cstdint>

#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "com/variant.h"
#include "device/brastle_classes.h"
#include "device/request.h"
#include "kernel/assign_msg_group.h"

namespace brastle {

class CRequest : public com::Object<CRequest, IQzRequest, IQzAssignMsgGroup, IQzRequest2,
                                    com::SupportErrorInfo<IQzRequest, IQzAssignMsgGroup,
                                                          IQzRequest2>> {
  public:
    static constexpr com::ClassInfo classInfo{device::CLSID_WnxRequest, "Halvard.Request.1",
                                              "Halvard.Request", "Request Class", "Both",
                                              device::LIBID_QzLWnxBrastleLib};
    using dispatchMap = com::CombinedDispatchOf<com::Marked<0x10000, IQzRequest>,
                                                com::Marked<0x20000, IQzAssignMsgGroup>,
                                                com::Marked<0x30000, IQzRequest2>>;

    // IQzRequest
    HRESULT get_Timeout(int32_t* val) override;
    HRESULT put_Timeout(int32_t val) override;
    HRESULT get_Retries(int16_t* val) override;
    HRESULT put_Retries(int16_t val) override;
    HRESULT get_ReqProtocol(tagReqProtocolEnum* val) override;
    HRESULT put_ReqProtocol(tagReqProtocolEnum val) override;
    HRESULT get_ReqType(tagRequestTypeEnum* val) override;
    HRESULT put_ReqType(tagRequestTypeEnum val) override;
    HRESULT get_ReqStatus(tagRequestStatusEnum* val) override;
    HRESULT put_ReqStatus(tagRequestStatusEnum val) override;
    HRESULT get_ReqDataLength(int32_t* val) override;
    HRESULT put_ReqDataLength(int32_t val) override;
    HRESULT get_ReqData(VARIANT* val) override;
    HRESULT put_ReqData(VARIANT val) override;
    HRESULT get_WnxStatus(int32_t* val) override;
    HRESULT put_WnxStatus(int32_t val) override;
    HRESULT get_WnxStatusDescription(BSTR* val) override;
    // IQzAssignMsgGroup
    HRESULT get_Group(int32_t* group) override;
    HRESULT put_Group(int32_t group) override;
    // IQzRequest2
    HRESULT put_Asynchronous(int32_t asynchronous) override;
    HRESULT get_Asynchronous(int32_t* asynchronous) override;

    void finalRelease() { reqData_.clear(); }

  protected:
    ~CRequest() = default;

  private:
    int32_t timeout_ = 0;
    int16_t retries_ = 0;
    tagRequestTypeEnum reqType_ = BRASTLE_UNKNOWN;
    com::Variant reqData_;
    int32_t reqDataLength_ = 0;
    tagReqProtocolEnum reqProtocol_ = REQUEST_MFP;
    tagRequestStatusEnum reqStatus_ = REQUEST_NEED_PROCESS;
    int32_t group_ = -1;
    int32_t wnxStatus_ = 0;
    int32_t asynchronous_ = 0;
};

// Raises E_POINTER "The pointer supplied for the return value was empty." against `iid` for a
// null out pointer.
void requireResult(const void* out, REFIID iid);

}  // namespace brastle
