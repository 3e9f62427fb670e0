// The message table of set processing and the two ways of posting its rows.
#include "caldata/sets_message_poster.h"

#include <array>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "kernel/msg.h"
#include "kernel/msg_constants.h"
#include "kernel/msg_params.h"

namespace caldata {
namespace {

// The identifier goes out in the message; it plays no part in finding the row.
struct DiagnosticRow {
    int32_t identifier;
    const char* text;
};
// postDiagnostic picks a row by position, so the order here must follow the values of
// SetsDiagnostic. Position 0 holds identifier 1 and position 5 holds identifier 6; inserting a row
// in the middle shifts the text and identifier of those after it.
constexpr std::array<DiagnosticRow, 6> kDiagnostics{{
    {1, "Set processing failed"},
    {2, "Processing for a single request failed"},
    {3, "Invalid entity type for request set"},
    {4, "Invalid request type for entity"},
    {5, "Set failed check for underflow."},
    {6, "Set failed check for overflow."},
}};

struct ProgressRow {
    int32_t identifier;
    MsgProgressTypeEnum type;
    const char* text;
};
// Indexed by the value of SetsProgress in the same way: position 2 is identifier 103, the one
// incremental row.
constexpr std::array<ProgressRow, 3> kProgress{{
    {101, MSGPROG_MAJOR, "Set processing started"},
    {102, MSGPROG_MAJOR, "Set processing ended"},
    {103, MSGPROG_INCREMENTAL, "Request processed"},
}};

// The one parameter of the failure rows; null when no parameter collection can be made.
com::Ptr<IQzMsgParams> resultCodeParameter(HRESULT result) {
    com::Ptr<IQzMsgParams> params;
    if (FAILED(com::createInstance("Halvard.MsgParams", params)) || !params) return nullptr;
    com::Variant code = com::Variant::error(result);
    params->AddParameter(com::Bstr("ResultCode"), code.get());
    return params;
}

}  // namespace

void SetsMessagePoster::setGroup(int32_t group) {
    std::lock_guard guard(lock_);
    group_ = group;
}

int32_t SetsMessagePoster::group() const {
    std::lock_guard guard(lock_);
    return group_;
}

// Makes the message manager on first use and hands out copies of the pointers with the group of
// that moment. Callers create and post their message from the copy after the lock is released, so
// a setGroup in between does not change a message under way.
SetsMessagePoster::Binding SetsMessagePoster::bind() {
    std::lock_guard guard(lock_);
    if (!manager_) {
        com::Ptr<IQzMsgFactory> factory;
        com::check(com::createInstance("Halvard.MsgManager", factory));
        com::Ptr<IQzMsgManager> manager;
        com::check(factory.query(manager));
        // Stored after both steps have passed, so the two members are set together and manager_
        // alone can tell whether they are there.
        factory_ = factory;
        manager_ = manager;
    }
    return Binding{factory_, manager_, group_};
}

void SetsMessagePoster::post(const Binding& binding, IQzMsg* message) {
    com::check(message->put_Synchronous(0));
    com::check(binding.manager->ProcessMessage(message));
}

void SetsMessagePoster::postDiagnostic(SetsDiagnostic row, std::string_view sourceFile,
                                       int32_t line, std::string_view functionSignature,
                                       HRESULT result) {
    // at() throws for a value outside the table, before any message is created.
    const DiagnosticRow& entry = kDiagnostics.at(std::size_t(row));
    const Binding binding = bind();
    com::Ptr<IQzDiagnosticMsg> message;
    com::check(binding.factory->CreateDiagnosticMsg(
        entry.identifier, binding.group, MSG_ORIG_SETSOFREQUESTS, MSGREQ_INFORMATION,
        com::Bstr(entry.text), com::Bstr(sourceFile), line, com::Bstr(functionSignature),
        MSGSEV_ERROR, message.put()));
    // The result code is attached for these two rows; for the others the argument is ignored.
    if (row == SetsDiagnostic::SetFailed || row == SetsDiagnostic::RequestFailed) {
        com::Ptr<IQzMsgParams> params = resultCodeParameter(result);
        // Without a collection the diagnostic is not posted at all.
        if (!params) return;
        int32_t count = 0;
        // The result of AddParameter is not looked at, so the count tells whether the code went
        // in. An empty collection is left off and the message is still posted.
        if (SUCCEEDED(params->get_Count(&count)) && count >= 1)
            com::check(message->put_Parameters(params));
    }
    post(binding, message);
}

void SetsMessagePoster::postProgress(SetsProgress row, int32_t elementsProcessed,
                                     int32_t totalElements) {
    const ProgressRow& entry = kProgress.at(std::size_t(row));
    const Binding binding = bind();
    com::Ptr<IQzProgressMsg> message;
    com::check(binding.factory->CreateProgressMsg(
        entry.identifier, binding.group, MSG_ORIG_SETSOFREQUESTS, entry.type, message.put()));
    com::check(message->put_ProgrammerText(com::Bstr(entry.text)));
    // The other two rows ignore both counts.
    if (row == SetsProgress::RequestProcessed) {
        com::check(message->put_ElementsProcessed(elementsProcessed));
        com::check(message->put_TotalNumberOfElements(totalElements));
    }
    post(binding, message);
}

}  // namespace caldata
