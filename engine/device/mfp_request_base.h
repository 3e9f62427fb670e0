// What the Mfp read, write and command requests share: the contained WnxRequest (CRequest) that
// serves every IQzRequest and IQzAssignMsgGroup member, the request's own checks before it is
// asked, and one IDispatch over the IQzRequest members (DISPID | 0x30000), the own interface
// (| 0x10000) and IQzAssignMsgGroup (| 0x20000).
//
// Before forwarding: a get with a null out pointer fails with E_POINTER "The pointer supplied
// for the return value was empty.", a missing base with E_POINTER "The base request was
// empty."; a negative Timeout or Retries, a ReqDataLength below the kind's minimum and ReqData
// without an array are refused with E_INVALIDARG and the request's own texts; ReqType and
// ReqProtocol cannot be put (E_ACCESSDENIED). The base's own checks then still apply and its
// HRESULT is returned as it is. The base is made with the request and its ReqType set to the
// kind; it is never handed out.
//
// `Derived` names the kind:
//   kClassName            "CMfpReadRequest", for the error records
//   kType                 the ReqType of the kind
//   kMinDataLength        the smallest ReqDataLength accepted, with kDataLengthText
//   kProtocolRefusalInfo  whether a put ReqProtocol sets error information
//   kGroupWithoutBase     what put Group answers without a base
#pragma once

#include <cstdint>
#include <string>

#include "com/error_info.h"
#include "com/object.h"
#include "com/ptr.h"
#include "device/mfp_request.h"
#include "kernel/assign_msg_group.h"
#include "request_object.h"

namespace brastle {

template <class Derived, class Own>
class MfpRequestBase
    : public com::Object<Derived, Own, IQzAssignMsgGroup,
                         com::SupportErrorInfo<Own, IQzAssignMsgGroup>> {
  public:
    using dispatchMap = com::CombinedDispatchOf<com::Marked<0x30000, IQzRequest>,
                                                com::Marked<0x10000, Own>,
                                                com::Marked<0x20000, IQzAssignMsgGroup>>;

    HRESULT finalConstruct();
    void finalRelease() { base_ = nullptr; }

    // IQzRequest, forwarded to the base.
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
    // IQzAssignMsgGroup, forwarded to the base.
    HRESULT get_Group(int32_t* group) override;
    HRESULT put_Group(int32_t group) override;

  protected:
    ~MfpRequestBase() = default;

    // The body of one of the request's own members, reported as "<class>::<member>".
    template <class Body>
    HRESULT guarded(const char* member, Body&& body);
    // A get of an own field.
    template <class T>
    HRESULT getOwn(const char* member, T* out, T value);

  private:
    IQzRequest& base();
    // Runs `call` on the base after the checks of `check`.
    template <class Check, class Call>
    HRESULT forward(const char* member, Check&& check, Call&& call);

    com::Ptr<CRequest> base_;
};

}  // namespace brastle
