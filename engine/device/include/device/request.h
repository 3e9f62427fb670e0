// IQzRequest: the request that device control processes, and the enumerations that describe
// it. Device control's own requests implement it, and so do the requests of other components
// that a device processes (a set of requests is one request of type BRASTLE_SET).
//
// Contract
// - Timeout is in milliseconds. ReqData is the data buffer before processing and, after a
//   read, the answer bytes as a one-dimensional byte array. WnxStatus is the data-link status
//   of a failed request, WnxStatusDescription its text.
// - ReqStatus is REQUEST_PROCESSING while a device runs the request, then REQUEST_SUCCESS or
//   REQUEST_FAIL.
// - The enumerations are plain 32-bit values: an implementation decides which values it
//   accepts.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"

enum tagReqProtocolEnum : int32_t {
    REQUEST_MFP = 1,
    REQUEST_BINARY = 2,
    REQUEST_VORN = 3,
};
using ReqProtocolEnum = tagReqProtocolEnum;

enum tagRequestTypeEnum : int32_t {
    BRASTLE_READ = 1,
    BRASTLE_WRITE = 2,
    BRASTLE_COMMAND = 3,
    BRASTLE_VORN = 4,
    BRASTLE_SET = 5,
    BRASTLE_UNKNOWN = 6,
};
using RequestTypeEnum = tagRequestTypeEnum;

enum tagRequestStatusEnum : int32_t {
    REQUEST_SUCCESS = 1,
    REQUEST_FAIL = 2,
    REQUEST_PROCESSING = 3,
    REQUEST_NEED_PROCESS = 4,
};
using RequestStatusEnum = tagRequestStatusEnum;

// Dual; DISPIDs 1 to 9 in the order of the properties.
struct IQzRequest : IDispatch {
    virtual HRESULT get_Timeout(int32_t* val) = 0;
    virtual HRESULT put_Timeout(int32_t val) = 0;
    virtual HRESULT get_Retries(int16_t* val) = 0;
    virtual HRESULT put_Retries(int16_t val) = 0;
    virtual HRESULT get_ReqProtocol(tagReqProtocolEnum* val) = 0;
    virtual HRESULT put_ReqProtocol(tagReqProtocolEnum val) = 0;
    virtual HRESULT get_ReqType(tagRequestTypeEnum* val) = 0;
    virtual HRESULT put_ReqType(tagRequestTypeEnum val) = 0;
    virtual HRESULT get_ReqStatus(tagRequestStatusEnum* val) = 0;
    virtual HRESULT put_ReqStatus(tagRequestStatusEnum val) = 0;
    virtual HRESULT get_ReqDataLength(int32_t* val) = 0;
    virtual HRESULT put_ReqDataLength(int32_t val) = 0;
    virtual HRESULT get_ReqData(VARIANT* val) = 0;
    virtual HRESULT put_ReqData(VARIANT val) = 0;
    virtual HRESULT get_WnxStatus(int32_t* val) = 0;
    virtual HRESULT put_WnxStatus(int32_t val) = 0;
    virtual HRESULT get_WnxStatusDescription(BSTR* val) = 0;

  protected:
    ~IQzRequest() = default;
};
KAVO_DECLARE_IID(IQzRequest, "BAD58358-C7B8-11D5-9FF6-FFFFFF000000");
// The members of IQzRequest in a dispatch table of `I` (IQzRequest or an interface derived
// from it).
#define KAVO_QZREQUEST_DISPATCH_MEMBERS(I)                                                         \
    com::get<&I::get_Timeout>("Timeout", 1), com::put<&I::put_Timeout>("Timeout", 1),              \
        com::get<&I::get_Retries>("Retries", 2), com::put<&I::put_Retries>("Retries", 2),          \
        com::get<&I::get_ReqProtocol>("ReqProtocol", 3),                                           \
        com::put<&I::put_ReqProtocol>("ReqProtocol", 3), com::get<&I::get_ReqType>("ReqType", 4), \
        com::put<&I::put_ReqType>("ReqType", 4), com::get<&I::get_ReqStatus>("ReqStatus", 5),     \
        com::put<&I::put_ReqStatus>("ReqStatus", 5),                                               \
        com::get<&I::get_ReqDataLength>("ReqDataLength", 6),                                       \
        com::put<&I::put_ReqDataLength>("ReqDataLength", 6),                                       \
        com::get<&I::get_ReqData>("ReqData", 7), com::put<&I::put_ReqData>("ReqData", 7),          \
        com::get<&I::get_WnxStatus>("WnxStatus", 8), com::put<&I::put_WnxStatus>("WnxStatus", 8),  \
        com::get<&I::get_WnxStatusDescription>("WnxStatusDescription", 9)
KAVO_DISPATCH_TABLE(IQzRequest, KAVO_QZREQUEST_DISPATCH_MEMBERS(IQzRequest));

// The processing mode of a secured (Vorn) request. Dual; Asynchronous DISPID 1, the put first
// in slot order.
struct IQzRequest2 : IDispatch {
    virtual HRESULT put_Asynchronous(int32_t asynchronous) = 0;
    virtual HRESULT get_Asynchronous(int32_t* asynchronous) = 0;

  protected:
    ~IQzRequest2() = default;
};
KAVO_DECLARE_IID(IQzRequest2, "8BBBAB3A-7BA7-4384-9203-AFCCFBDB390E");
KAVO_DISPATCH_TABLE(IQzRequest2, com::put<&IQzRequest2::put_Asynchronous>("Asynchronous", 1),
                    com::get<&IQzRequest2::get_Asynchronous>("Asynchronous", 1));
