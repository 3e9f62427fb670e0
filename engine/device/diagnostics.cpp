// PostDiagnosticMsg; see diagnostics.h.
#include "diagnostics.h"

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/ptr.h"

namespace brastle {

// Builds one message through the factory, completes it through its IQzMsg side, then hands it to
// the factory object's IQzMsgManager side and returns the response read back from that same
// message. Each step throws on failure, so a message that could not be fully set up is not
// delivered.
MsgReturnTypeEnum PostDiagnosticMsg(IQzMsgFactory* factory, int32_t identifier, int32_t group,
                                    std::string_view programmerText,
                                    std::string_view functionSignature, IQzMsgParams* parameters,
                                    std::string_view fileName, int32_t line,
                                    MsgSeverityTypeEnum severity) {
    if (!factory) throw com::ComError(E_POINTER);
    com::Ptr<IQzDiagnosticMsg> diagnostic;
    com::check(factory->CreateDiagnosticMsg(
        identifier, group, MSG_ORIG_BRASTLE, MSGREQ_INFORMATION, com::Bstr(programmerText),
        com::Bstr(fileName), line, com::Bstr(functionSignature), severity, diagnostic.put()));
    com::Ptr<IQzMsg> message;
    // The QueryInterface code is dropped: E_NOINTERFACE, for instance, reaches the caller as
    // E_POINTER.
    if (!diagnostic || FAILED(diagnostic->QueryInterface(iidOf<IQzMsg>(), message.putVoid())) ||
        !message)
        throw com::ComError(E_POINTER);
    com::check(message->put_Synchronous(0));
    // The kernel's messages start without a collection; receivers expect one, empty when the
    // caller has no parameters.
    com::Ptr<IQzMsgParams> none;
    if (!parameters) {
        com::check(com::createInstance("Halvard.MsgParams", none));
        // A borrowed pointer; `none` is declared outside this block so that its reference outlasts
        // the calls below.
        parameters = none.get();
    }
    com::check(message->put_Parameters(parameters));
    com::Ptr<IQzMsgManager> manager;
    if (FAILED(factory->QueryInterface(iidOf<IQzMsgManager>(), manager.putVoid())) || !manager)
        throw com::ComError(E_POINTER);
    // Synchronous and Parameters must be set before this call, which starts delivery.
    com::check(manager->ProcessMessage(message));
    MsgReturnTypeEnum response{};
    com::check(message->get_Response(&response));
    return response;
}

}  // namespace brastle
