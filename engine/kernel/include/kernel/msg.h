// Messages: what an engine-side component tells its clients through the message manager.
//
// `Msg` is the plain message (user-defined kind); `requestMsg`, `DiagnosticMsg`,
// `progressMsg` and `performanceMsg` add their own properties. Every kind answers `IQzMsg`
// with the base properties; a typed kind keeps them in an inner object of the base kind that
// it never hands out, so QueryInterface answers only the typed object's own interfaces.
//
// Values at creation (all kinds): Identifier -1, Group 0, Originator -1, Parameters null,
// ProgrammerText null, Response -1; and
//   kind              MessageType   Synchronous   own properties
//   Msg               16            1
//   requestMsg        1             1             requestType 32
//   DiagnosticMsg     1 (*)         1             requestType 32, severity 8, FileName and
//                                                 FunctionSignature null, LineNumber 0, Time 0
//   progressMsg       8             0             progressType 1, both counts 1
//   performanceMsg    4             0             ElementsProcessed 0, ElapsedSeconds 0
// (*) the message factory sets 2 on the diagnostic messages it makes.
//
// Properties store any value unchecked. `Parameters` shares the collection with the caller
// (never copied); null empties it, except on a performance message, which refuses null.
// Strings are stored up to their first NUL and read back as new copies; null stays null.
// A get with a null out pointer gives E_POINTER, "The pointer supplied for the return value
// was empty.", and error information whose chain ends with the method's record
// ("CMsg::get_Group", "CRequestMsg::get_Identifier" ...).
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "com/interface_parent.h"
#include "kernel/msg_constants.h"
#include "kernel/msg_params.h"

// Dual; DISPIDs 1..8 in slot order.
struct IQzMsg : IDispatch {
    virtual HRESULT get_Identifier(int32_t* value) = 0;
    virtual HRESULT put_Identifier(int32_t value) = 0;
    virtual HRESULT get_Group(int32_t* value) = 0;
    virtual HRESULT put_Group(int32_t value) = 0;
    virtual HRESULT get_Originator(int32_t* value) = 0;
    virtual HRESULT put_Originator(int32_t value) = 0;
    virtual HRESULT get_Synchronous(int32_t* value) = 0;
    virtual HRESULT put_Synchronous(int32_t value) = 0;
    virtual HRESULT get_MessageType(MsgTypeEnum* value) = 0;
    virtual HRESULT put_MessageType(MsgTypeEnum value) = 0;
    virtual HRESULT get_Parameters(IQzMsgParams** value) = 0;
    virtual HRESULT put_Parameters(IQzMsgParams* value) = 0;
    virtual HRESULT get_ProgrammerText(BSTR* value) = 0;
    virtual HRESULT put_ProgrammerText(BSTR value) = 0;
    virtual HRESULT get_Response(MsgReturnTypeEnum* value) = 0;
    virtual HRESULT put_Response(MsgReturnTypeEnum value) = 0;

  protected:
    ~IQzMsg() = default;
};
KAVO_DECLARE_IID(IQzMsg, "CF09B155-952A-11D4-92BE-0050DAD1BAB1");

// The IQzMsg members of the dispatch table of `I` (IQzMsg or an interface derived from it).
#define KAVO_QZMSG_DISPATCH_MEMBERS(I)                                                            \
    com::get<&I::get_Identifier>("Identifier", 1), com::put<&I::put_Identifier>("Identifier", 1), \
        com::get<&I::get_Group>("Group", 2), com::put<&I::put_Group>("Group", 2),                 \
        com::get<&I::get_Originator>("Originator", 3),                                            \
        com::put<&I::put_Originator>("Originator", 3),                                            \
        com::get<&I::get_Synchronous>("Synchronous", 4),                                          \
        com::put<&I::put_Synchronous>("Synchronous", 4),                                          \
        com::get<&I::get_MessageType>("MessageType", 5),                                          \
        com::put<&I::put_MessageType>("MessageType", 5),                                          \
        com::get<&I::get_Parameters>("Parameters", 6),                                            \
        com::put<&I::put_Parameters>("Parameters", 6),                                            \
        com::get<&I::get_ProgrammerText>("ProgrammerText", 7),                                    \
        com::put<&I::put_ProgrammerText>("ProgrammerText", 7),                                    \
        com::get<&I::get_Response>("Response", 8), com::put<&I::put_Response>("Response", 8)

KAVO_DISPATCH_TABLE(IQzMsg, KAVO_QZMSG_DISPATCH_MEMBERS(IQzMsg));

// Dual, derived from IQzMsg; requestType DISPID 9.
struct IQzRequestMsg : IQzMsg {
    virtual HRESULT get_RequestType(MsgRequestTypeEnum* value) = 0;
    virtual HRESULT put_RequestType(MsgRequestTypeEnum value) = 0;

  protected:
    ~IQzRequestMsg() = default;
};
KAVO_DECLARE_IID(IQzRequestMsg, "9D3C3D2C-9623-11D4-92BF-0050DAD1BAB1");
KAVO_DECLARE_INTERFACE_PARENT(IQzRequestMsg, IQzMsg);

#define KAVO_QZREQUESTMSG_DISPATCH_MEMBERS(I)                                        \
    KAVO_QZMSG_DISPATCH_MEMBERS(I), com::get<&I::get_RequestType>("requestType", 9), \
        com::put<&I::put_RequestType>("requestType", 9)

KAVO_DISPATCH_TABLE(IQzRequestMsg, KAVO_QZREQUESTMSG_DISPATCH_MEMBERS(IQzRequestMsg));

// Dual, derived from IQzRequestMsg; DISPIDs 10..14.
struct IQzDiagnosticMsg : IQzRequestMsg {
    virtual HRESULT get_LineNumber(int32_t* value) = 0;
    virtual HRESULT put_LineNumber(int32_t value) = 0;
    virtual HRESULT get_FileName(BSTR* value) = 0;
    virtual HRESULT put_FileName(BSTR value) = 0;
    virtual HRESULT get_FunctionSignature(BSTR* value) = 0;
    virtual HRESULT put_FunctionSignature(BSTR value) = 0;
    virtual HRESULT get_Time(DATE* value) = 0;
    virtual HRESULT put_Time(DATE value) = 0;
    virtual HRESULT get_Severity(MsgSeverityTypeEnum* value) = 0;
    virtual HRESULT put_Severity(MsgSeverityTypeEnum value) = 0;

  protected:
    ~IQzDiagnosticMsg() = default;
};
KAVO_DECLARE_IID(IQzDiagnosticMsg, "9D3C3D2F-9623-11D4-92BF-0050DAD1BAB1");
KAVO_DECLARE_INTERFACE_PARENT(IQzDiagnosticMsg, IQzRequestMsg);
KAVO_DISPATCH_TABLE(IQzDiagnosticMsg, KAVO_QZREQUESTMSG_DISPATCH_MEMBERS(IQzDiagnosticMsg),
                    com::get<&IQzDiagnosticMsg::get_LineNumber>("LineNumber", 10),
                    com::put<&IQzDiagnosticMsg::put_LineNumber>("LineNumber", 10),
                    com::get<&IQzDiagnosticMsg::get_FileName>("FileName", 11),
                    com::put<&IQzDiagnosticMsg::put_FileName>("FileName", 11),
                    com::get<&IQzDiagnosticMsg::get_FunctionSignature>("FunctionSignature", 12),
                    com::put<&IQzDiagnosticMsg::put_FunctionSignature>("FunctionSignature", 12),
                    com::get<&IQzDiagnosticMsg::get_Time>("Time", 13, VT_DATE),
                    com::put<&IQzDiagnosticMsg::put_Time>("Time", 13),
                    com::get<&IQzDiagnosticMsg::get_Severity>("severity", 14),
                    com::put<&IQzDiagnosticMsg::put_Severity>("severity", 14));

// Dual, derived from IQzMsg. PercentComplete (DISPID 12) is a method whose float is a plain out
// argument; ElementsProcessed 9, TotalNumberOfElements 10, progressType 11.
struct IQzProgressMsg : IQzMsg {
    // ElementsProcessed x 100 / TotalNumberOfElements, unbounded; E_ABORT when the type is
    // incremental and the total is 0 (any other type divides: infinity or not-a-number).
    virtual HRESULT PercentComplete(float* pVal) = 0;
    virtual HRESULT get_ElementsProcessed(int32_t* value) = 0;
    virtual HRESULT put_ElementsProcessed(int32_t value) = 0;
    virtual HRESULT get_TotalNumberOfElements(int32_t* value) = 0;
    virtual HRESULT put_TotalNumberOfElements(int32_t value) = 0;
    virtual HRESULT get_ProgressType(MsgProgressTypeEnum* value) = 0;
    // Major (1) and minor (2) also set both counts to 1.
    virtual HRESULT put_ProgressType(MsgProgressTypeEnum value) = 0;

  protected:
    ~IQzProgressMsg() = default;
};
KAVO_DECLARE_IID(IQzProgressMsg, "9D3C3D2E-9623-11D4-92BF-0050DAD1BAB1");
KAVO_DECLARE_INTERFACE_PARENT(IQzProgressMsg, IQzMsg);
KAVO_DISPATCH_TABLE(IQzProgressMsg, KAVO_QZMSG_DISPATCH_MEMBERS(IQzProgressMsg),
                    com::methodByRef<&IQzProgressMsg::PercentComplete>("PercentComplete", 12),
                    com::get<&IQzProgressMsg::get_ElementsProcessed>("ElementsProcessed", 9),
                    com::put<&IQzProgressMsg::put_ElementsProcessed>("ElementsProcessed", 9),
                    com::get<&IQzProgressMsg::get_TotalNumberOfElements>("TotalNumberOfElements",
                                                                         10),
                    com::put<&IQzProgressMsg::put_TotalNumberOfElements>("TotalNumberOfElements",
                                                                         10),
                    com::get<&IQzProgressMsg::get_ProgressType>("progressType", 11),
                    com::put<&IQzProgressMsg::put_ProgressType>("progressType", 11));

// Dual, derived from IQzMsg; ElementsProcessed 9, ElapsedSeconds 10.
struct IQzPerformanceMsg : IQzMsg {
    virtual HRESULT get_ElementsProcessed(int32_t* value) = 0;
    virtual HRESULT put_ElementsProcessed(int32_t value) = 0;
    virtual HRESULT get_ElapsedSeconds(float* value) = 0;
    virtual HRESULT put_ElapsedSeconds(float value) = 0;

  protected:
    ~IQzPerformanceMsg() = default;
};
KAVO_DECLARE_IID(IQzPerformanceMsg, "3D1FA696-9617-11D4-92BF-0050DAD1BAB1");
KAVO_DECLARE_INTERFACE_PARENT(IQzPerformanceMsg, IQzMsg);
KAVO_DISPATCH_TABLE(IQzPerformanceMsg, KAVO_QZMSG_DISPATCH_MEMBERS(IQzPerformanceMsg),
                    com::get<&IQzPerformanceMsg::get_ElementsProcessed>("ElementsProcessed", 9),
                    com::put<&IQzPerformanceMsg::put_ElementsProcessed>("ElementsProcessed", 9),
                    com::get<&IQzPerformanceMsg::get_ElapsedSeconds>("ElapsedSeconds", 10),
                    com::put<&IQzPerformanceMsg::put_ElapsedSeconds>("ElapsedSeconds", 10));

namespace kernel {

// ProgIDs "Halvard.<Kind>.1" with the version-independent "Halvard.<Kind>": Msg, RequestMsg,
// DiagnosticMsg, ProgressMsg, PerformanceMsg. A new object per creation.
inline constexpr CLSID CLSID_Msg = com::makeGuid("90371E19-BA53-11D4-930B-0050DAD1BAB1");
inline constexpr CLSID CLSID_requestMsg = com::makeGuid("90371E17-BA53-11D4-930B-0050DAD1BAB1");
inline constexpr CLSID CLSID_DiagnosticMsg = com::makeGuid("90371E14-BA53-11D4-930B-0050DAD1BAB1");
inline constexpr CLSID CLSID_progressMsg = com::makeGuid("E71D7657-BC90-11D4-9310-000000000000");
inline constexpr CLSID CLSID_performanceMsg = com::makeGuid("E71D7654-BC90-11D4-9310-000000000000");

}  // namespace kernel
