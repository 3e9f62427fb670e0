// Message parameters: one named VARIANT value (`msgParam`) and the ordered collection of them
// that a message carries (`MsgParams`), both classes of the message-services library.
//
// A parameter starts with the name "" and the value VT_BSTR "". A collection keeps the very
// objects it is given, numbered from 1, each name at most once at the time it is added
// (compared case-sensitively as VarBstrCmp with flags 0 compares); a later rename through the
// parameter's own `Name` is not noticed. `ParameterByName` of a missing name succeeds with a
// null parameter. `_NewEnum` hands out a snapshot (an IEnumVARIANT of VT_DISPATCH items).
//
// Every method returns an HRESULT with the thread's error information set on failure: an
// error chain whose last record names the method ("CMsgParams::Add" ...). A null out pointer
// gives E_POINTER, "The pointer supplied for the return value was empty."
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "kernel/msg_constants.h"

// Dual; Name DISPID 1, Value DISPID 0 (the default member).
struct IQzMsgParam : IDispatch {
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT get_Value(VARIANT* value) = 0;
    virtual HRESULT put_Value(VARIANT value) = 0;

  protected:
    ~IQzMsgParam() = default;
};
KAVO_DECLARE_IID(IQzMsgParam, "181804C0-9ECD-11D4-92C9-0050DAD1BAB1");
KAVO_DISPATCH_TABLE(IQzMsgParam, com::get<&IQzMsgParam::get_Name>("Name", 1),
                    com::put<&IQzMsgParam::put_Name>("Name", 1),
                    com::get<&IQzMsgParam::get_Value>("Value", 0),
                    com::put<&IQzMsgParam::put_Value>("Value", 0));

// Dual; the collection is 1-based.
struct IQzMsgParams : IDispatch {
    virtual HRESULT get_Count(int32_t* count) = 0;
    virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;
    virtual HRESULT get_Item(int32_t index, IQzMsgParam** param) = 0;
    virtual HRESULT Add(IQzMsgParam* param) = 0;
    // `msgParam` is a plain out argument, not the return value.
    virtual HRESULT ParameterByName(BSTR Name, IQzMsgParam** msgParam) = 0;
    virtual HRESULT AddParameter(BSTR Name, VARIANT Value) = 0;
    virtual HRESULT RemoveAll() = 0;

  protected:
    ~IQzMsgParams() = default;
};
KAVO_DECLARE_IID(IQzMsgParams, "4496E370-9ECB-11D4-92C9-0050DAD1BAB1");
KAVO_DISPATCH_TABLE(IQzMsgParams, com::get<&IQzMsgParams::get_Count>("Count", 1),
                    com::get<&IQzMsgParams::get__NewEnum>("_NewEnum", DISPID_NEWENUM),
                    com::get<&IQzMsgParams::get_Item>("Item", 0),
                    com::method<&IQzMsgParams::Add>("Add", 2),
                    com::methodByRef<&IQzMsgParams::ParameterByName>("ParameterByName", 3),
                    com::method<&IQzMsgParams::AddParameter>("AddParameter", 4),
                    com::method<&IQzMsgParams::RemoveAll>("RemoveAll", 5));

namespace kernel {

// ProgIDs "Halvard.MsgParam.1" ("Halvard.MsgParam") and "Halvard.MsgParams.1"
// ("Halvard.MsgParams"); a new object per creation.
inline constexpr CLSID CLSID_msgParam = com::makeGuid("9E2F8875-BC99-11D4-9311-0050DAD1BAB1");
inline constexpr CLSID CLSID_MsgParams = com::makeGuid("A0C9C646-BC99-11D4-9311-0050DAD1BAB1");

}  // namespace kernel
