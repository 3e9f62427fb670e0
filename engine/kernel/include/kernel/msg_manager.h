// The message manager: the one object per process through which engine-side components reach
// their clients (coclass `MsgManager`, ProgID "Halvard.MsgManager").
//
// A component builds a message with IQzMsgFactory and hands it to IQzMsgManager::ProcessMessage;
// the manager passes it to every advised receiver whose filters accept it. A client makes
// filters with IQzFilterFactory, takes group numbers from `Group` and advises a receiver (any
// object answering _IQzMsgReceiverEvent through IDispatch) on the manager's one connection
// point (IConnectionPointContainer::FindConnectionPoint(IID of _IQzMsgReceiverEvent)).
//
// - Every creation request in a process returns the same object.
// - `Group` hands out 1, 2, 3 ... once per process (read as signed: up to 2147483647, then
//   -2147483648 up to -2); never 0 or -1. After 4294967294 numbers it fails with E_FAIL.
// - `ProcessMessage` returns S_OK without receivers. Per receiver, in advise order: the first
//   message calls the receiver's `AssignFilters` (DISPID 2) with a new, empty `filters`
//   collection on the posting thread; a message passes when any of its filters accepts it, or
//   always when the receiver added none. An accepted message is queued for the receiver's own
//   delivery thread, which calls `ReceiveMessage` (DISPID 1) with the posted object itself.
//   A message whose `Synchronous` is exactly 1 is waited for until that `ReceiveMessage` has
//   returned (or the receiver was unadvised first: then it is not delivered). Messages from
//   one thread reach a receiver in posting order. A negative result of `AssignFilters` fails
//   `ProcessMessage` with that value and stops that message for the receivers after it.
// - Receivers must not post a synchronous message that reaches themselves from inside
//   `ReceiveMessage`, nor any message that reaches themselves from inside `AssignFilters`.
// - The factories make new objects and fill `Identifier`, `MessageType`, `Group`,
//   `Originator`, `ProgrammerText` and `Response` -1; the filter factory's typed filters carry
//   the message type of their kind in the template. -1 in a filter argument lets any value of
//   that property through.
// - One IDispatch serves the three dual interfaces: the DISPID carries 0x10000 (IQzMsgManager),
//   0x20000 (IQzMsgFactory) or 0x30000 (IQzFilterFactory) in its upper 16 bits.
// - Cookies of the connection point are 32-bit ids; the same sink advised twice gets the same
//   cookie twice, and Unadvise removes its first connection.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "kernel/msg.h"
#include "kernel/msg_filters.h"

// Dual; ProcessMessage DISPID 1, Group DISPID 2.
struct IQzMsgManager : IDispatch {
    virtual HRESULT ProcessMessage(IQzMsg* message) = 0;
    virtual HRESULT get_Group(int32_t* group) = 0;

  protected:
    ~IQzMsgManager() = default;
};
KAVO_DECLARE_IID(IQzMsgManager, "9D3C3D27-9623-11D4-92BF-0050DAD1BAB1");
KAVO_DISPATCH_TABLE(IQzMsgManager, com::method<&IQzMsgManager::ProcessMessage>("ProcessMessage", 1),
                    com::get<&IQzMsgManager::get_Group>("Group", 2));

// Dual; DISPIDs 1..4 in slot order; the out argument is the last.
struct IQzMsgFactory : IDispatch {
    virtual HRESULT CreateProgressMsg(int32_t identifier, int32_t group, int32_t originator,
                                      MsgProgressTypeEnum progressType, IQzProgressMsg** msg) = 0;
    virtual HRESULT CreatePerformanceMsg(int32_t identifier, int32_t group, int32_t originator,
                                         int32_t elementsProcessed, float elapsedSeconds,
                                         IQzPerformanceMsg** msg) = 0;
    virtual HRESULT CreateRequestMsg(int32_t identifier, int32_t group, int32_t originator,
                                     MsgRequestTypeEnum requestType, BSTR programmerText,
                                     IQzRequestMsg** msg) = 0;
    virtual HRESULT CreateDiagnosticMsg(int32_t identifier, int32_t group, int32_t originator,
                                        MsgRequestTypeEnum requestType, BSTR programmerText,
                                        BSTR fileName, int32_t lineNumber, BSTR functionSignature,
                                        MsgSeverityTypeEnum severity, IQzDiagnosticMsg** msg) = 0;

  protected:
    ~IQzMsgFactory() = default;
};
KAVO_DECLARE_IID(IQzMsgFactory, "95549157-A764-11D4-92D6-000000000000");
KAVO_DISPATCH_TABLE(IQzMsgFactory,
                    com::method<&IQzMsgFactory::CreateProgressMsg>("CreateProgressMsg", 1),
                    com::method<&IQzMsgFactory::CreatePerformanceMsg>("CreatePerformanceMsg", 2),
                    com::method<&IQzMsgFactory::CreateRequestMsg>("CreateRequestMsg", 3),
                    com::method<&IQzMsgFactory::CreateDiagnosticMsg>("CreateDiagnosticMsg", 4));

// Dual; DISPIDs 1..4 in slot order. Note the order: originator comes before group.
struct IQzFilterFactory : IDispatch {
    virtual HRESULT CreateMsgFilter(int32_t identifier, int32_t originator, MsgTypeEnum messageType,
                                    int32_t group, IQzFilter** filter) = 0;
    virtual HRESULT CreateRequestMsgFilter(int32_t identifier, int32_t originator, int32_t group,
                                           MsgRequestTypeEnum requestType, IQzFilter** filter) = 0;
    virtual HRESULT CreateDiagnosticMsgFilter(int32_t identifier, int32_t originator, int32_t group,
                                              MsgRequestTypeEnum requestType,
                                              MsgSeverityTypeEnum severity, IQzFilter** filter) = 0;
    virtual HRESULT CreateProgressMsgFilter(int32_t identifier, int32_t originator, int32_t group,
                                            MsgProgressTypeEnum progressType,
                                            IQzFilter** filter) = 0;

  protected:
    ~IQzFilterFactory() = default;
};
KAVO_DECLARE_IID(IQzFilterFactory, "177B5E36-B19B-11D4-92FC-000000000000");
KAVO_DISPATCH_TABLE(
    IQzFilterFactory, com::method<&IQzFilterFactory::CreateMsgFilter>("CreateMsgFilter", 1),
    com::method<&IQzFilterFactory::CreateRequestMsgFilter>("CreateRequestMsgFilter", 2),
    com::method<&IQzFilterFactory::CreateDiagnosticMsgFilter>("CreateDiagnosticMsgFilter", 3),
    com::method<&IQzFilterFactory::CreateProgressMsgFilter>("CreateProgressMsgFilter", 4));

// The receivers' event interface: a pure dispatch interface, only ever called through
// IDispatch::Invoke (method call, IID_NULL, locale 0x400, one VT_DISPATCH argument).
struct _IQzMsgReceiverEvent : IDispatch {
  protected:
    ~_IQzMsgReceiverEvent() = default;
};
KAVO_DECLARE_IID(_IQzMsgReceiverEvent, "9D3C3D2D-9623-11D4-92BF-0050DAD1BAB1");

namespace kernel {

// `ReceiveMessage`(IQzMsg) and `AssignFilters`(IQzFilters).
inline constexpr DISPID DISPID_ReceiveMessage = 1;
inline constexpr DISPID DISPID_AssignFilters = 2;

// ProgID "Halvard.MsgManager.1" ("Halvard.MsgManager"): one object per process.
inline constexpr CLSID CLSID_MsgManager = com::makeGuid("A5231009-C461-11D4-9318-0050DAD1BAB1");

}  // namespace kernel
