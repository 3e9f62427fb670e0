// The message senders; see transfer/yorl_helper.h. Every message goes through the process's
// message manager, reached through the factory that made it.
#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "transfer/yorl_messages.h"

namespace transfer {
namespace {

// Builds progress, diagnostic and request messages with the caller's factory and hands them to the
// message manager. Each sender checks the factory, creates the message, fills it in and passes it
// to deliver, which asks the factory object itself for IQzMsgManager, so a factory without that
// interface cannot be used. Answers are read from the message only after delivery, since the
// receivers set them while it is processed. Failures are raised, apart from an unreadable answer
// to a diagnostic message.
void deliver(IQzMsgFactory* factory, IQzMsg* message) {
    auto manager = com::Ptr<IQzMsgFactory>(factory).as<IQzMsgManager>();
    if (!manager) kernel::raiseError(E_NOINTERFACE, IID_IQzYorl, "Invalid pointer");
    com::check(manager->ProcessMessage(message), manager.get(), iidOf<IQzMsgManager>());
}

// Called first in each sender, before the factory is dereferenced, so a null one raises E_POINTER
// with an error record instead of crashing.
void checkFactory(IQzMsgFactory* factory) {
    if (!factory) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
}

}  // namespace

// Creates a new message for every call; the template is only read, so one template can serve a
// whole transfer. Its two counts and its parameters are copied over, while identifier, text and
// progress type come from the arguments.
void SendProgressMsg(IQzMsgFactory* factory, int32_t identifier, int32_t group, int32_t originator,
                     std::u16string_view text, MsgProgressTypeEnum progressType,
                     IQzProgressMsg* progressTemplate) {
    kernel::guardRoutine("SendProgressMsg", [&] {
        checkFactory(factory);
        com::Ptr<IQzProgressMsg> message;
        com::check(
            factory->CreateProgressMsg(identifier, group, originator, progressType, message.put()),
            factory, iidOf<IQzMsgFactory>());
        com::check(message->put_ProgrammerText(com::Bstr(text)));
        // Without a template the counts and parameters stay as the factory created them.
        if (progressTemplate) {
            int32_t processed = 0, total = 0;
            com::check(progressTemplate->get_ElementsProcessed(&processed));
            com::check(progressTemplate->get_TotalNumberOfElements(&total));
            com::check(message->put_ElementsProcessed(processed));
            com::check(message->put_TotalNumberOfElements(total));
            com::Ptr<IQzMsgParams> parameters;
            com::check(progressTemplate->get_Parameters(parameters.put()));
            // The parameter object itself is handed over rather than a duplicate, which is why
            // SendBlockProgressMsg makes a new one for each block instead of altering the last.
            if (parameters) com::check(message->put_Parameters(parameters.get()));
        }
        deliver(factory, message.get());
    });
}

// The template must not be null and is changed by the call: it keeps this block's counts and
// parameters afterwards. It has to be filled completely before SendProgressMsg, which reads the
// values back out of it.
void SendBlockProgressMsg(IQzMsgFactory* factory, IQzProgressMsg* blockProgress, int32_t group,
                          int32_t processed, int32_t total, int32_t blockNumber, int32_t blockCount,
                          uint32_t start, uint32_t length, std::u16string_view text) {
    com::check(blockProgress->put_ElementsProcessed(processed));
    com::check(blockProgress->put_TotalNumberOfElements(total));
    auto parameters = com::create<IQzMsgParams>("Halvard.MsgParams");
    // Address2 is the address just past the block: start 0x8000 and length 0x100 give 0x8100.
    // Addresses from 0x80000000 up go out as negative integers with the same 32 bits, so a
    // receiver must read them as unsigned.
    const std::pair<const char*, int32_t> named[] = {{"BlockNumber", blockNumber},
                                                     {"NumberOfBlocks", blockCount},
                                                     {"Address1", int32_t(start)},
                                                     {"Address2", int32_t(start + length)}};
    for (const auto& [name, value] : named)
        com::check(parameters->AddParameter(com::Bstr(name), com::Variant(value).get()));
    com::check(blockProgress->put_Parameters(parameters.get()));
    SendProgressMsg(factory, MSG_PROG_TRANSFERDATA, group, MSG_ORIG_YORL, text, MSGPROG_INCREMENTAL,
                    blockProgress);
}

int32_t SendDiagnosticMsg(IQzMsgFactory* factory, int32_t identifier, int32_t group,
                          int32_t originator, MsgRequestTypeEnum requestType,
                          std::u16string_view text, std::u16string_view signature,
                          MsgSeverityTypeEnum severity, IQzMsgParams* parameters,
                          std::u16string_view fileName, int32_t line) {
    return kernel::guardRoutine("SendDiagnosticMsg", [&] {
        checkFactory(factory);
        com::Ptr<IQzDiagnosticMsg> message;
        com::check(factory->CreateDiagnosticMsg(identifier, group, originator, requestType,
                                                com::Bstr(text), com::Bstr(fileName), line,
                                                com::Bstr(signature), severity, message.put()),
                   factory, iidOf<IQzMsgFactory>());
        // Set before delivery, because the receivers see the message during that call.
        if (parameters) com::check(message->put_Parameters(parameters));
        deliver(factory, message.get());
        MsgReturnTypeEnum response = MSGRT_OK;
        // The message has been delivered by now, so an unreadable answer counts as OK rather than
        // raising. A caller that tests for MSGRT_CANCEL, as CMandatorySaveRestoreProcess does,
        // then carries on.
        if (FAILED(message->get_Response(&response))) return int32_t(MSGRT_OK);
        return int32_t(response);
    });
}

void SendRequestMsg(IQzMsgFactory* factory, int32_t identifier, int32_t group, int32_t originator,
                    std::u16string_view text, MsgRequestTypeEnum requestType,
                    MsgReturnTypeEnum* response) {
    kernel::guardRoutine("SendRequestMsg", [&] {
        checkFactory(factory);
        com::Ptr<IQzRequestMsg> message;
        com::check(factory->CreateRequestMsg(identifier, group, originator, requestType,
                                             com::Bstr(text), message.put()),
                   factory, iidOf<IQzMsgFactory>());
        deliver(factory, message.get());
        MsgReturnTypeEnum answer = MSGRT_UNSPECIFIED;
        // Unlike in SendDiagnosticMsg, an unreadable answer raises here. The local variable keeps
        // the caller's response unchanged in that case.
        com::check(message->get_Response(&answer));
        // A caller that does not need the answer may pass null; the message is still delivered and
        // its answer still checked.
        if (response) *response = answer;
    });
}

}  // namespace transfer
