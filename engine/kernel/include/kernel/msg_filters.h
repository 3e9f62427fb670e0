// Filters: how a receiver of the message manager selects the messages it gets.
//
// A filter compares a message with a template message whose values it copies when the
// template is set (changing the template object later changes nothing until it is set again).
// `ShouldSend` answers 1 (deliver) or 0 (hold back) and never changes the message.
//   filter            identifier, group, originator, message type: each compared for equality
//                     unless the template's value is -1 (group 0 is an ordinary value)
//   RequestFilter     the above, then requestType when the template is a request or
//                     diagnostic message (type 1 or 2) whose requestType is not -1
//   DiagnosticFilter  the request filter's tests, then severity when the template's type is 2
//                     and its severity is not -1
//   ProgressFilter    the generic tests, then progressType when the template's type is 8 and
//                     its progressType is not -1
// A typed test holds back a message that lacks the typed interface. Values are compared as
// 32-bit numbers, never as bit sets. A filter without a template fails every `ShouldSend`
// with E_FAIL, "The template must be initialized before using the filter."
//
// `filters` is an ordered, 1-based list of IQzFilter references (the same filter may appear
// twice); `_NewEnum` is a snapshot. For the manager the filters of one list are alternatives
// and an empty list lets every message through.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "kernel/msg.h"

// Dual; ShouldSend DISPID 2, Template DISPID 1.
struct IQzFilter : IDispatch {
    virtual HRESULT ShouldSend(IQzMsg* message, int32_t* sendIt) = 0;
    virtual HRESULT get_Template(IQzMsg** templateMsg) = 0;
    virtual HRESULT put_Template(IQzMsg* templateMsg) = 0;

  protected:
    ~IQzFilter() = default;
};
KAVO_DECLARE_IID(IQzFilter, "33C2358B-A8F2-11D4-92D8-0050DAD1BAB1");
KAVO_DISPATCH_TABLE(IQzFilter, com::method<&IQzFilter::ShouldSend>("ShouldSend", 2),
                    com::get<&IQzFilter::get_Template>("Template", 1),
                    com::put<&IQzFilter::put_Template>("Template", 1));

// Dual.
struct IQzFilters : IDispatch {
    virtual HRESULT Add(IQzFilter* filter) = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT get_Count(int32_t* count) = 0;
    virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;
    virtual HRESULT get_Item(int32_t index, IQzFilter** filter) = 0;

  protected:
    ~IQzFilters() = default;
};
KAVO_DECLARE_IID(IQzFilters, "33C2358C-A8F2-11D4-92D8-0050DAD1BAB1");
KAVO_DISPATCH_TABLE(IQzFilters, com::method<&IQzFilters::Add>("Add", 2),
                    com::method<&IQzFilters::Clear>("Clear", 3),
                    com::get<&IQzFilters::get_Count>("Count", 1),
                    com::get<&IQzFilters::get__NewEnum>("_NewEnum", DISPID_NEWENUM),
                    com::get<&IQzFilters::get_Item>("Item", 0));

namespace kernel {

// ProgIDs "Halvard.MsgFilter.1", "Halvard.MsgFilters.1", "Halvard.RequestFilter.1",
// "Halvard.DiagnosticFilter.1", "Halvard.ProgressFilter.1" (and each without ".1"). A new
// object per creation.
inline constexpr CLSID CLSID_filter = com::makeGuid("E483E5C4-BA3A-11D4-930B-0050DAD1BAB1");
inline constexpr CLSID CLSID_filters = com::makeGuid("E483E5C8-BA3A-11D4-930B-0050DAD1BAB1");
inline constexpr CLSID CLSID_RequestFilter = com::makeGuid("A5230F19-C461-11D4-9318-0050DAD1BAB1");
inline constexpr CLSID CLSID_DiagnosticFilter =
    com::makeGuid("A5230F15-C461-11D4-9318-0050DAD1BAB1");
inline constexpr CLSID CLSID_ProgressFilter = com::makeGuid("A5230F17-C461-11D4-9318-0050DAD1BAB1");

}  // namespace kernel
