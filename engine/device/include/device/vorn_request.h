// IQzVornRequest: the secured-session request ("Halvard.VornRequest"). A client calls one of
// the preparing operations, which only records the instruction, and hands the request to a
// device's Process; afterwards ReqData holds the answer bytes and ResponseCode the module's
// response code (0 when no response arrived). A request marked asynchronous (IQzRequest2) is
// handed on by Process, and its answers arrive as the events below.
//
// IQzVornSession is answered by a device that carries a secured session; callers only test
// for it.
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

struct IQzVornSession : IUnknown {
  protected:
    ~IQzVornSession() = default;
};
KAVO_DECLARE_IID(IQzVornSession, "C9625A03-52B3-4DEC-9E4D-D49D553C7529");

namespace device {

inline constexpr DISPID DISPID_InterimResponseReceived = 1;
inline constexpr DISPID DISPID_FinalResponseReceived = 1001;

inline constexpr CLSID CLSID_VornRequest = com::makeGuid("C9625A01-52B3-4DEC-9E4D-D49D553C7529");

}  // namespace device
