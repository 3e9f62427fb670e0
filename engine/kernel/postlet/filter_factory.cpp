// The manager's filter factory: each filter is made inside the library and given a template
// built from the arguments; a typed filter's template comes from the manager's own message
// factory, so it carries the message type of its kind.
#include "com/bstr.h"
#include "kernel/error_report.h"
#include "make_objects.h"
#include "method_shape.h"
#include "msg_manager.h"

namespace postlet {
namespace {

// The guarded shape of every filter factory method: check and clear `out`, make the filter,
// set the template `makeTemplate` builds, hand the filter out.
template <class MakeTemplate>
HRESULT makeFilter(const kernel::CatchSite& site, const char* nullOutText, IQzFilter** out,
                   com::Ptr<IQzFilter> (*newKind)(), MakeTemplate&& makeTemplate) {
    // The steps inside signal failure by throwing, through `raiseError` and `com::check`; the
    // guard is what lets the factory methods return an HRESULT to their COM callers.
    return kernel::guardMethod(site, CMsgManager::classInfo.clsid, [&] {
        // The null test has to precede the first write to `out`. Clearing `*out` next, before
        // anything is created, means a later failure leaves the caller with null and not a stale
        // pointer.
        if (!out) kernel::raiseError(E_POINTER, iidOf<IQzMsgManager>(), "%s", nullOutText);
        *out = nullptr;
        com::Ptr<IQzFilter> filter = newKind();
        com::Ptr<IQzMsg> templateMsg = makeTemplate();
        // The filter copies the template's values during this call, so the template must be
        // completely filled by now and may be released afterwards. `out` receives the filter only
        // once this has succeeded; on a throw the smart pointers release both objects.
        com::check(filter->put_Template(templateMsg));
        *out = filter.detach();
        return S_OK;
    });
}

}  // namespace

HRESULT CMsgManager::CreateMsgFilter(int32_t identifier, int32_t originator,
                                     MsgTypeEnum messageType, int32_t group, IQzFilter** filter) {
    // The message type is the caller's choice here, so the template is a plain message filled
    // directly, without a typed factory method. For example, identifier 7, originator -1, type 2
    // and group 3 give a filter passing type 2 messages with identifier 7 in group 3 from any
    // originator.
    return makeFilter("CMsgManager::CreateMsgFilter",
                      "The pointer supplied for the IQzFilter was empty.", filter, &newFilter, [&] {
                          com::Ptr<IQzMsg> templateMsg = newMsg();
                          com::Bstr empty(u"");
                          fillInBaseMsg(templateMsg, identifier, messageType, group, originator,
                                        empty.get());
                          return templateMsg;
                      });
}

HRESULT CMsgManager::CreateRequestMsgFilter(int32_t identifier, int32_t originator, int32_t group,
                                            MsgRequestTypeEnum requestType, IQzFilter** filter) {
    return makeFilter("CMsgManager::CreateRequestMsgFilter", kNullOutText, filter,
                      &newRequestFilter, [&] {
                          com::Ptr<IQzRequestMsg> templateMsg;
                          com::Bstr empty(u"");
                          // Filter methods take originator before group, message methods group
                          // before originator. Both are `int32_t`, so the compiler cannot notice a
                          // mix-up: a filter call with (7, 2, 3) must become a message call with
                          // (7, 3, 2).
                          com::check(CreateRequestMsg(identifier, group, originator, requestType,
                                                      empty.get(), templateMsg.put()));
                          return com::Ptr<IQzMsg>(templateMsg);
                      });
}

HRESULT CMsgManager::CreateDiagnosticMsgFilter(int32_t identifier, int32_t originator,
                                               int32_t group, MsgRequestTypeEnum requestType,
                                               MsgSeverityTypeEnum severity, IQzFilter** filter) {
    return makeFilter("CMsgManager::CreateDiagnosticMsgFilter", kNullOutText, filter,
                      &newDiagnosticFilter, [&] {
                          com::Ptr<IQzDiagnosticMsg> templateMsg;
                          com::Bstr empty(u"");
                          // Only the severity, request type and base values matter to the filter.
                          // The texts and line number 0 merely fill the argument list, since no
                          // filter compares them. Passing -1 for both request type and severity
                          // still leaves the message type test, so only diagnostic messages pass.
                          com::check(CreateDiagnosticMsg(identifier, group, originator, requestType,
                                                         empty.get(), empty.get(), 0, empty.get(),
                                                         severity, templateMsg.put()));
                          return com::Ptr<IQzMsg>(templateMsg);
                      });
}

HRESULT CMsgManager::CreateProgressMsgFilter(int32_t identifier, int32_t originator, int32_t group,
                                             MsgProgressTypeEnum progressType, IQzFilter** filter) {
    return makeFilter(
        "CMsgManager::CreateProgressMsgFilter", kNullOutText, filter, &newProgressFilter, [&] {
            com::Ptr<IQzProgressMsg> templateMsg;
            // With identifier 7, originator -1, group 3 and progress type -1, the template still
            // carries message type 8. The filter then passes progress messages of any progress
            // type with identifier 7 in group 3.
            com::check(
                CreateProgressMsg(identifier, group, originator, progressType, templateMsg.put()));
            return com::Ptr<IQzMsg>(templateMsg);
        });
}

}  // namespace postlet
