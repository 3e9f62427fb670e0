// CVornRequest, the coclass VornRequest: a secured-session request (device/vorn_request.h). It
// contains a WnxRequest (CRequest) as its base request, which serves the general request
// properties, and keeps the instruction record, the response code and three event sources of
// its own.
//
// Wait rule: while the request is asynchronous and its ReqStatus is REQUEST_PROCESSING, the
// members that read or change its results (ReqData, ReqDataLength, WnxStatus, the response
// code, the puts and the instruction methods) wait without limit for the completion that the
// instruction layer signals; ReqStatus, Asynchronous and Group reads never wait. The layers
// therefore complete an asynchronous request through IVornRequestControl, on the base request.
// Asynchronous is stored as VARIANT_TRUE for any non-zero value, so every reader agrees.
//
// Failures are reported as "CVornRequest::<member>" against IQzVornRequest; a null out pointer
// gives E_POINTER, a missing base E_POINTER "The base request was empty.".
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "com/connection_point.h"
#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "com/variant.h"
#include "device/brastle_classes.h"
#include "device/vorn_request.h"
#include "kernel/assign_msg_group.h"
#include "request_object.h"
#include "win/handle.h"

// What the session layers do to a request besides its public members. Not registered, not for
// clients.
struct IVornRequestControl : IUnknown {
    // The base request, which takes results without waiting (each call under the request's
    // lock); raises E_POINTER "The base request was empty." without one.
    virtual com::Ptr<IQzRequest> baseRequest() = 0;
    // Ends every wait for this request's completion.
    virtual void setCompletion() = 0;
    virtual void fireRequestStatus(tagRequestStatusEnum status) = 0;
    virtual void fireInterimResponse(int16_t code, double timestamp, const VARIANT& data) = 0;
    virtual void fireFinalResponse(int16_t code, double timestamp, const VARIANT& data) = 0;

  protected:
    ~IVornRequestControl() = default;
};
KAVO_DECLARE_IID(IVornRequestControl, "6B0E3D52-91A4-4C7E-8F15-2D6A7C90B4E1");

namespace brastle {

// The text of a module's response code.
const char* vornResponseCodeText(uint16_t code);

class CVornRequest
    : public com::Object<
          CVornRequest, IQzVornRequest, IQzVornRequestData, IQzRequest2, IQzAssignMsgGroup,
          IVornRequestControl,
          com::SupportErrorInfo<IQzVornRequest, IQzAssignMsgGroup, IQzRequest, IQzRequest2>,
          com::ConnectionPoints<_IQzVornInterimResponseEvent, _IQzVornFinalResponseEvent,
                                _IQzRequestStatusEvent>> {
  public:
    static constexpr com::ClassInfo classInfo{device::CLSID_VornRequest,
                                              "Halvard.VornRequest.1",
                                              "Halvard.VornRequest",
                                              "Halvard VornRequest Class",
                                              "Both",
                                              device::LIBID_QzLWnxBrastleLib};
    using dispatchMap = com::CombinedDispatchOf<
        com::Marked<0x30000, IQzRequest>, com::Marked<0x20000, IQzVornRequest>,
        com::Marked<0x10000, IQzAssignMsgGroup>, com::Marked<0x40000, IQzRequest2>>;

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
    // IQzVornRequest
    HRESULT get_ResponseCode(int16_t* code) override;
    HRESULT get_ResponseCodeDescription(BSTR* text) override;
    HRESULT GetParametersByID(VARIANT* parameters) override;
    HRESULT SetParametersByID(VARIANT* parametersAndData) override;
    HRESULT GetDataByAddress(int32_t address, int16_t length) override;
    HRESULT SetDataByAddress(int32_t address, int16_t length, VARIANT* data) override;
    HRESULT GetAddressByParameterID(int32_t parameterId) override;
    HRESULT ExecuteOperation(int32_t operation, VARIANT* args) override;
    // IQzVornRequestData
    HRESULT get_VornData(tagQzVornRequestDataStruct* data) override;
    HRESULT put_VornData(tagQzVornRequestDataStruct* data) override;
    // IQzRequest2
    HRESULT put_Asynchronous(int32_t asynchronous) override;
    HRESULT get_Asynchronous(int32_t* asynchronous) override;
    // IQzAssignMsgGroup
    HRESULT get_Group(int32_t* group) override;
    HRESULT put_Group(int32_t group) override;
    // IVornRequestControl
    com::Ptr<IQzRequest> baseRequest() override;
    void setCompletion() override;
    void fireRequestStatus(tagRequestStatusEnum status) override;
    void fireInterimResponse(int16_t code, double timestamp, const VARIANT& data) override;
    void fireFinalResponse(int16_t code, double timestamp, const VARIANT& data) override;

    HRESULT finalConstruct();
    void finalRelease();

  protected:
    ~CVornRequest() = default;

  private:
    template <class Body>
    HRESULT guarded(const char* member, Body&& body);
    CRequest& base();
    // The wait rule.
    void CheckAndWaitTillRequestIsProcessed();
    // Records one instruction (the record's lock held briefly) and resets the completion.
    void record(tagQzVornInstructionEnum instruction, const VARIANT* data, uint32_t address,
                uint32_t operation, uint32_t parameterId, uint16_t length);

    com::Ptr<CRequest> base_;
    // Guards every call into the base request, which has no lock of its own.
    std::shared_ptr<std::recursive_mutex> baseLock_ = std::make_shared<std::recursive_mutex>();
    std::mutex recordLock_;
    tagQzVornInstructionEnum instruction_{};
    com::Variant data_;
    uint32_t address_ = 0;
    uint32_t operationId_ = 0;
    uint32_t parameterId_ = 0;
    uint16_t length_ = 0;
    uint16_t responseCode_ = 0;
    win::Handle completion_ = 0;
};

}  // namespace brastle
