// The diagnostic message: its own place, time and severity; the request type and the base
// members forwarded to the inner request message.
#include "diagnostic_msg.h"

#include "make_objects.h"

namespace postlet {

// The request type and base members have no storage in this class, so `inner_` must exist before
// any of them is used; that is why it is made here, at construction. `newRequestMsg` reports
// failure by throwing, and the catch turns this into the HRESULT a caller of `finalConstruct` can
// test.
HRESULT CDiagnosticMsg::finalConstruct() {
    try {
        inner_ = newRequestMsg();
    } catch (const com::ComError& error) {
        return error.report();
    }
    return S_OK;
}

// These forwarded members work on `inner_`. Setting MessageType to 2 on this object therefore
// changes the inner request message, and reading it back asks that same object.
POSTLET_FORWARD_MSG_MEMBERS(CDiagnosticMsg, IQzDiagnosticMsg)
POSTLET_FORWARD_PROPERTY(CDiagnosticMsg, IQzDiagnosticMsg, RequestType, MsgRequestTypeEnum)

HRESULT CDiagnosticMsg::get_LineNumber(int32_t* value) {
    // The lambda writes through `value` without a test of its own, so it relies on `guardGet`,
    // which is given the pointer, to turn null away first. The getters below follow the same
    // pattern.
    return guardGet("CDiagnosticMsg::get_LineNumber", classInfo.clsid, iidOf<IQzDiagnosticMsg>(),
                    value, [&] { *value = lineNumber_.load(kRelaxed); });
}

HRESULT CDiagnosticMsg::put_LineNumber(int32_t value) {
    return guardCall("CDiagnosticMsg::put_LineNumber", classInfo.clsid,
                     [&] { lineNumber_.store(value, kRelaxed); });
}

HRESULT CDiagnosticMsg::get_FileName(BSTR* value) {
    // A returned BSTR belongs to the caller, who frees it, so a copy goes out and never the stored
    // string itself.
    return guardGet("CDiagnosticMsg::get_FileName", classInfo.clsid, iidOf<IQzDiagnosticMsg>(),
                    value, [&] { *value = fileName_.copy(iidOf<IQzDiagnosticMsg>()); });
}

HRESULT CDiagnosticMsg::put_FileName(BSTR value) {
    return guardCall("CDiagnosticMsg::put_FileName", classInfo.clsid,
                     [&] { fileName_.set(value, iidOf<IQzDiagnosticMsg>()); });
}

HRESULT CDiagnosticMsg::get_FunctionSignature(BSTR* value) {
    return guardGet("CDiagnosticMsg::get_FunctionSignature", classInfo.clsid,
                    iidOf<IQzDiagnosticMsg>(), value,
                    [&] { *value = functionSignature_.copy(iidOf<IQzDiagnosticMsg>()); });
}

HRESULT CDiagnosticMsg::put_FunctionSignature(BSTR value) {
    return guardCall("CDiagnosticMsg::put_FunctionSignature", classInfo.clsid,
                     [&] { functionSignature_.set(value, iidOf<IQzDiagnosticMsg>()); });
}

HRESULT CDiagnosticMsg::get_Time(DATE* value) {
    return guardGet("CDiagnosticMsg::get_Time", classInfo.clsid, iidOf<IQzDiagnosticMsg>(), value,
                    [&] { *value = time_.load(kRelaxed); });
}

HRESULT CDiagnosticMsg::put_Time(DATE value) {
    // A DATE is a double counting days from 30 December 1899, with the time as the fraction: 1.5
    // is noon on 31 December 1899.
    return guardCall("CDiagnosticMsg::put_Time", classInfo.clsid,
                     [&] { time_.store(value, kRelaxed); });
}

HRESULT CDiagnosticMsg::get_Severity(MsgSeverityTypeEnum* value) {
    // Severity is held as a plain 32-bit number and cast back here. A value outside the named
    // severities survives the round trip, which filter templates need: they carry -1 for "any
    // severity".
    return guardGet("CDiagnosticMsg::get_Severity", classInfo.clsid, iidOf<IQzDiagnosticMsg>(),
                    value, [&] { *value = MsgSeverityTypeEnum(severity_.load(kRelaxed)); });
}

HRESULT CDiagnosticMsg::put_Severity(MsgSeverityTypeEnum value) {
    return guardCall("CDiagnosticMsg::put_Severity", classInfo.clsid,
                     [&] { severity_.store(value, kRelaxed); });
}

}  // namespace postlet
