// The manager's message factory: each message is made inside the library, filled, and only
// then handed out; on any failure the out argument stays null.
#include "base/clock.h"
#include "com/bstr.h"
#include "com/ole_date.h"
#include "kernel/error_report.h"
#include "make_objects.h"
#include "method_shape.h"
#include "msg_manager.h"

namespace postlet {
namespace {

// The guarded shape of every factory method: check and clear `out`, build, hand out.
template <class I, class Build>
HRESULT makeMessage(const kernel::CatchSite& site, I** out, Build&& build) {
    return kernel::guardMethod(site, CMsgManager::classInfo.clsid, [&] {
        if (!out) kernel::raiseError(E_POINTER, iidOf<IQzMsgManager>(), "%s", kNullOutText);
        *out = nullptr;
        // If `build` throws, its local pointer releases the half-filled message and `*out` remains
        // null. On success detach passes the one reference to the caller.
        com::Ptr<I> msg = build();
        *out = msg.detach();
        return S_OK;
    });
}

// The current local time as an OLE date in whole seconds; 1.0 when it cannot be converted.
DATE nowAsOleDate() {
    base::CalendarTime now = base::localTime();
    // Clears the fraction so that the stored time is in whole seconds whatever the conversion does
    // with milliseconds.
    now.milliseconds = 0;
    DATE date = 0;
    // The conversion returns zero on failure. The fallback 1.0 is midnight on 31 December 1899, as
    // day 0 of an OLE date is 30 December 1899.
    return SystemTimeToVariantTime(&now, &date) ? date : 1.0;
}

}  // namespace

// Sets the part that the four Create methods share, through the base interface. The first setter
// that fails throws, so the later ones do not run and the Create method hands out nothing.
void fillInBaseMsg(IQzMsg* msg, int32_t identifier, MsgTypeEnum type, int32_t group,
                   int32_t originator, BSTR programmerText) {
    kernel::guardRoutine("fillInBaseMsg", [&] {
        com::check(msg->put_Identifier(identifier));
        com::check(msg->put_MessageType(type));
        com::check(msg->put_Group(group));
        com::check(msg->put_Originator(originator));
        com::check(msg->put_ProgrammerText(programmerText));
        // No Create method takes a response, so each message starts out unspecified.
        com::check(msg->put_Response(MSGRT_UNSPECIFIED));
    });
}

HRESULT CMsgManager::CreateProgressMsg(int32_t identifier, int32_t group, int32_t originator,
                                       MsgProgressTypeEnum progressType, IQzProgressMsg** msg) {
    return makeMessage("CMsgManager::CreateProgressMsg", msg, [&] {
        com::Ptr<IQzProgressMsg> made = newProgressMsg();
        // This method takes no text from its caller. The local owns the string and only lends it
        // to the setter, so it must live until fillInBaseMsg returns.
        com::Bstr empty(u"");
        // The type constant has to match the class made above: the generic filter compares this
        // value, not the object's interface.
        fillInBaseMsg(made, identifier, MTYPE_PROGRESS, group, originator, empty.get());
        com::check(made->put_ProgressType(progressType));
        return made;
    });
}

HRESULT CMsgManager::CreatePerformanceMsg(int32_t identifier, int32_t group, int32_t originator,
                                          int32_t elementsProcessed, float elapsedSeconds,
                                          IQzPerformanceMsg** msg) {
    return makeMessage("CMsgManager::CreatePerformanceMsg", msg, [&] {
        com::Ptr<IQzPerformanceMsg> made = newPerformanceMsg();
        com::Bstr empty(u"");
        fillInBaseMsg(made, identifier, MTYPE_PERFORMANCE, group, originator, empty.get());
        // The typed values follow the base ones, and a failure in either setter still discards the
        // whole message.
        com::check(made->put_ElementsProcessed(elementsProcessed));
        com::check(made->put_ElapsedSeconds(elapsedSeconds));
        return made;
    });
}

HRESULT CMsgManager::CreateRequestMsg(int32_t identifier, int32_t group, int32_t originator,
                                      MsgRequestTypeEnum requestType, BSTR programmerText,
                                      IQzRequestMsg** msg) {
    return makeMessage("CMsgManager::CreateRequestMsg", msg, [&] {
        com::Ptr<IQzRequestMsg> made = newRequestMsg();
        // The caller's text is passed on as it came, with no check here; a setter that rejects it
        // fails the creation.
        fillInBaseMsg(made, identifier, MTYPE_REQUEST, group, originator, programmerText);
        com::check(made->put_RequestType(requestType));
        return made;
    });
}

HRESULT CMsgManager::CreateDiagnosticMsg(int32_t identifier, int32_t group, int32_t originator,
                                         MsgRequestTypeEnum requestType, BSTR programmerText,
                                         BSTR fileName, int32_t lineNumber, BSTR functionSignature,
                                         MsgSeverityTypeEnum severity, IQzDiagnosticMsg** msg) {
    // Carries both a request type and a severity, unlike the request message, which has only the
    // first.
    return makeMessage("CMsgManager::CreateDiagnosticMsg", msg, [&] {
        com::Ptr<IQzDiagnosticMsg> made = newDiagnosticMsg();
        fillInBaseMsg(made, identifier, MTYPE_DIAGNOSTIC, group, originator, programmerText);
        com::check(made->put_RequestType(requestType));
        com::check(made->put_Severity(severity));
        com::check(made->put_FileName(fileName));
        com::check(made->put_LineNumber(lineNumber));
        com::check(made->put_FunctionSignature(functionSignature));
        // The time is taken here, not from the caller. It is local time with no zone recorded, so
        // values from machines in different zones do not compare directly.
        com::check(made->put_Time(nowAsOleDate()));
        return made;
    });
}

}  // namespace postlet
