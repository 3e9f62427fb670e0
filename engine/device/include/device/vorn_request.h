// IQzVornRequest: the secured-session request ("Halvard.VornRequest"). A client calls one of
// the preparing operations, which only records the instruction, and hands the request to a
// device's Process; afterwards ReqData holds the answer bytes and ResponseCode the module's
// response code (0 when no response arrived). A request marked asynchronous (IQzRequest2) is
// handed on by Process, and its answers arrive as the events below.
//
// IQzVornRequestData gives the instruction record as one structure: the session layers read the
// instruction from it and store the module's response code into it. The record's data is a
// one-dimensional byte array, VT_EMPTY, or a value whose type has bit 0 set (VT_NULL).
//
// _IQzRequestStatusEvent carries RequestStatus(status) each time the request's status changes.
//
// IQzVornSession and IQzVornSession2 are the secured session of a device (WnxDevice): Connect
// with a tool context (a dictionary of byte arrays keyed by parameter id, or its text form)
// and a session configuration ("VornSessionConfiguration" with an "EncryptionLevel" of 0 or
// 1), then Vorn requests through the device's Process travel over the session.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "com/interface_parent.h"
#include "device/request.h"

// The instructions a Vorn request records.
enum tagQzVornInstructionEnum : int32_t {
    VORN_GET_PARAMETERS_BY_ID = 16,
    VORN_SET_PARAMETERS_BY_ID = 17,
    VORN_EXECUTE_OPERATION = 18,
    VORN_GET_DATA_BY_ADDRESS = 19,
    VORN_SET_DATA_BY_ADDRESS = 20,
    VORN_GET_ADDRESS_BY_PARAMETER_ID = 21,
};

struct IQzDictionary;

// Dual; the own members from DISPID 100 after IQzRequest's 1 to 9.
struct IQzVornRequest : IQzRequest {
    virtual HRESULT get_ResponseCode(int16_t* code) = 0;
    virtual HRESULT get_ResponseCodeDescription(BSTR* text) = 0;
    virtual HRESULT GetParametersByID(VARIANT* parameters) = 0;
    virtual HRESULT SetParametersByID(VARIANT* parametersAndData) = 0;
    virtual HRESULT GetDataByAddress(int32_t address, int16_t length) = 0;
    virtual HRESULT SetDataByAddress(int32_t address, int16_t length, VARIANT* data) = 0;
    virtual HRESULT GetAddressByParameterID(int32_t parameterId) = 0;
    virtual HRESULT ExecuteOperation(int32_t operation, VARIANT* args) = 0;

  protected:
    ~IQzVornRequest() = default;
};
KAVO_DECLARE_IID(IQzVornRequest, "C9625A02-52B3-4DEC-9E4D-D49D553C7529");
KAVO_DECLARE_INTERFACE_PARENT(IQzVornRequest, IQzRequest);

// The request's answers as events, pure dispatch interfaces called through IDispatch::Invoke
// (method call, three arguments in source order: the response code VT_I2, the time stamp VT_R8
// and the data, empty or the answer bytes as a byte array). `InterimResponseReceived` comes
// with each interim answer, `FinalResponseReceived` with the final one.
struct _IQzVornInterimResponseEvent : IDispatch {
  protected:
    ~_IQzVornInterimResponseEvent() = default;
};
KAVO_DECLARE_IID(_IQzVornInterimResponseEvent, "C9625A04-52B3-4DEC-9E4D-D49D553C7529");

struct _IQzVornFinalResponseEvent : IDispatch {
  protected:
    ~_IQzVornFinalResponseEvent() = default;
};
KAVO_DECLARE_IID(_IQzVornFinalResponseEvent, "C9625A05-52B3-4DEC-9E4D-D49D553C7529");

KAVO_DISPATCH_TABLE(
    IQzVornRequest, com::get<&IQzVornRequest::get_ResponseCode>("ResponseCode", 100),
    com::get<&IQzVornRequest::get_ResponseCodeDescription>("ResponseCodeDescription", 101),
    com::method<&IQzVornRequest::GetParametersByID>("GetParametersByID", 102),
    com::method<&IQzVornRequest::SetParametersByID>("SetParametersByID", 103),
    com::method<&IQzVornRequest::GetDataByAddress>("GetDataByAddress", 104),
    com::method<&IQzVornRequest::SetDataByAddress>("SetDataByAddress", 105),
    com::method<&IQzVornRequest::GetAddressByParameterID>("GetAddressByParameterID", 106),
    com::method<&IQzVornRequest::ExecuteOperation>("ExecuteOperation", 107));

// RequestStatus(tagRequestStatusEnum status), DISPID 1, one VT_I4 argument.
struct _IQzRequestStatusEvent : IDispatch {
  protected:
    ~_IQzRequestStatusEvent() = default;
};
KAVO_DECLARE_IID(_IQzRequestStatusEvent, "C9625A06-52B3-4DEC-9E4D-D49D553C7529");

// The instruction record of a Vorn request.
struct tagQzVornRequestDataStruct {
    tagQzVornInstructionEnum instruction;
    VARIANT data;
    uint32_t Address;
    uint32_t operationID;
    uint32_t parameterId;
    uint16_t length;
    uint16_t ResponseCode;
};

// get copies the record out (the data as a deep copy, for the caller to clear); put copies one
// in. Neither waits for an asynchronous request.
struct IQzVornRequestData : IUnknown {
    virtual HRESULT get_VornData(tagQzVornRequestDataStruct* data) = 0;
    virtual HRESULT put_VornData(tagQzVornRequestDataStruct* data) = 0;

  protected:
    ~IQzVornRequestData() = default;
};
KAVO_DECLARE_IID(IQzVornRequestData, "C9625A07-52B3-4DEC-9E4D-D49D553C7529");

// Dual; DISPIDs 1 to 7 in slot order.
struct IQzVornSession : IDispatch {
    virtual HRESULT get_ToolContext(IQzDictionary** context) = 0;
    virtual HRESULT get_RemoteContext(IQzDictionary** context) = 0;
    virtual HRESULT get_configuration(BSTR* configuration) = 0;
    virtual HRESULT get_MaximumSendLength(int32_t* length) = 0;
    virtual HRESULT Connect(IQzDictionary* toolContext, BSTR configuration) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT CreateNewSession(IQzVornSession** session) = 0;

  protected:
    ~IQzVornSession() = default;
};
KAVO_DECLARE_IID(IQzVornSession, "C9625A03-52B3-4DEC-9E4D-D49D553C7529");

// The same session with the contexts in their text form. Dual; DISPIDs 1 to 7 in slot order.
struct IQzVornSession2 : IDispatch {
    virtual HRESULT get_ToolContext(BSTR* context) = 0;
    virtual HRESULT get_RemoteContext(BSTR* context) = 0;
    virtual HRESULT get_configuration(BSTR* configuration) = 0;
    virtual HRESULT get_MaximumSendLength(int32_t* length) = 0;
    virtual HRESULT Connect(BSTR toolContext, BSTR configuration) = 0;
    virtual HRESULT Disconnect(int16_t sendClose) = 0;
    virtual HRESULT CreateNewSession(IQzVornSession2** session) = 0;

  protected:
    ~IQzVornSession2() = default;
};
KAVO_DECLARE_IID(IQzVornSession2, "C9625A08-52B3-4DEC-9E4D-D49D553C7529");
KAVO_DISPATCH_TABLE(IQzVornSession2, com::get<&IQzVornSession2::get_ToolContext>("ToolContext", 1),
                    com::get<&IQzVornSession2::get_RemoteContext>("RemoteContext", 2),
                    com::get<&IQzVornSession2::get_configuration>("configuration", 3),
                    com::get<&IQzVornSession2::get_MaximumSendLength>("MaximumSendLength", 4),
                    com::method<&IQzVornSession2::Connect>("Connect", 5),
                    com::method<&IQzVornSession2::Disconnect>("Disconnect", 6),
                    com::method<&IQzVornSession2::CreateNewSession>("CreateNewSession", 7));

namespace device {

inline constexpr DISPID DISPID_InterimResponseReceived = 1;
inline constexpr DISPID DISPID_FinalResponseReceived = 1001;
inline constexpr DISPID DISPID_RequestStatus = 1;

inline constexpr CLSID CLSID_VornRequest = com::makeGuid("C9625A01-52B3-4DEC-9E4D-D49D553C7529");

}  // namespace device
