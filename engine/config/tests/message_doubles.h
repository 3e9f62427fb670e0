// A message object for the posting helpers: its factory makes real progress messages (through
// the process's message manager) and recording diagnostic messages whose Response can be made
// unreadable; its ProcessMessage records what was posted and answers like a receiver.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/object.h"
#include "kernel/msg_manager.h"

namespace config::test {

// Holds the diagnostic fields as plain members that RecordingMessageObject::CreateDiagnosticMsg
// fills directly, so a test reads them without going through the interface. Response and
// Parameters are the working properties here. The remaining accessors return E_NOTIMPL, which
// makes a helper that starts to depend on one of them fail visibly.
class RecordingDiagnosticMsg : public com::Object<RecordingDiagnosticMsg, IQzDiagnosticMsg> {
  public:
    // What the factory was given, in the factory's order.
    int32_t identifier = 0, group = 0, originator = 0, line = 0;
    MsgRequestTypeEnum requestType{};
    MsgSeverityTypeEnum severity{};
    std::string programmerText, fileName, functionSignature;
    com::Ptr<IQzMsgParams> parameters;
    MsgReturnTypeEnum response = MSGRT_UNSPECIFIED;
    bool responseReadable = true;

    HRESULT get_Response(MsgReturnTypeEnum* v) override {
        // Fails without touching *v, so a caller that ignores the result goes on with whatever its
        // variable held before. put_Response still stores a value in this state.
        if (!responseReadable) return E_FAIL;
        *v = response;
        return S_OK;
    }
    HRESULT put_Response(MsgReturnTypeEnum v) override { return response = v, S_OK; }
    HRESULT put_Parameters(IQzMsgParams* v) override { return parameters = v, S_OK; }

    // Nothing else is used by the helpers.
    HRESULT get_Identifier(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_Identifier(int32_t) override { return E_NOTIMPL; }
    HRESULT get_Group(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_Group(int32_t) override { return E_NOTIMPL; }
    HRESULT get_Originator(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_Originator(int32_t) override { return E_NOTIMPL; }
    HRESULT get_Synchronous(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_Synchronous(int32_t) override { return E_NOTIMPL; }
    HRESULT get_MessageType(MsgTypeEnum*) override { return E_NOTIMPL; }
    HRESULT put_MessageType(MsgTypeEnum) override { return E_NOTIMPL; }
    HRESULT get_Parameters(IQzMsgParams**) override { return E_NOTIMPL; }
    HRESULT get_ProgrammerText(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_ProgrammerText(BSTR) override { return E_NOTIMPL; }
    HRESULT get_RequestType(MsgRequestTypeEnum*) override { return E_NOTIMPL; }
    HRESULT put_RequestType(MsgRequestTypeEnum) override { return E_NOTIMPL; }
    HRESULT get_LineNumber(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_LineNumber(int32_t) override { return E_NOTIMPL; }
    HRESULT get_FileName(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_FileName(BSTR) override { return E_NOTIMPL; }
    HRESULT get_FunctionSignature(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_FunctionSignature(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Time(DATE*) override { return E_NOTIMPL; }
    HRESULT put_Time(DATE) override { return E_NOTIMPL; }
    HRESULT get_Severity(MsgSeverityTypeEnum*) override { return E_NOTIMPL; }
    HRESULT put_Severity(MsgSeverityTypeEnum) override { return E_NOTIMPL; }

  protected:
    // Protected, so a test cannot put this object on the stack or delete it directly; its lifetime
    // has to follow its reference count.
    ~RecordingDiagnosticMsg() = default;
};

// One object plays both factory and manager. A helper creates a message through the Create methods
// and hands it to ProcessMessage, which records it and may answer it; the test then looks at
// posted, lastDiagnostic or postedIdentifiers. The switches below have to be set before the helper
// runs.
class RecordingMessageObject
    : public com::Object<RecordingMessageObject, IQzMsgFactory, IQzMsgManager> {
  public:
    // Set as the Response of every posted message, as a receiver would; none: left alone.
    std::optional<MsgReturnTypeEnum> answer;
    // Copied into each diagnostic message when it is created, so changing it later does not affect
    // a message that already exists.
    bool responseReadable = true;
    // Makes the progress and diagnostic factories fail with a null message.
    bool giveNoMessage = false;
    std::vector<com::Ptr<IQzMsg>> posted;
    // Set on creation, not on posting: it may hold a message that was never posted. A creation
    // refused through giveNoMessage leaves the previous one here.
    com::Ptr<RecordingDiagnosticMsg> lastDiagnostic;

    HRESULT CreateProgressMsg(int32_t identifier, int32_t group, int32_t originator,
                              MsgProgressTypeEnum progressType, IQzProgressMsg** msg) override {
        // The comma expression first clears the out parameter and then returns the error, so the
        // caller is not left with a stale pointer.
        if (giveNoMessage) return *msg = nullptr, E_OUTOFMEMORY;
        return factory_->CreateProgressMsg(identifier, group, originator, progressType, msg);
    }
    HRESULT CreateDiagnosticMsg(int32_t identifier, int32_t group, int32_t originator,
                                MsgRequestTypeEnum requestType, BSTR programmerText, BSTR fileName,
                                int32_t lineNumber, BSTR functionSignature,
                                MsgSeverityTypeEnum severity, IQzDiagnosticMsg** msg) override {
        if (giveNoMessage) return *msg = nullptr, E_OUTOFMEMORY;
        // lastDiagnostic keeps a reference of its own, which is why the caller's pointer needs the
        // separate AddRef further down. Without it, the caller's Release would take away the
        // reference held here.
        lastDiagnostic = com::make<RecordingDiagnosticMsg>();
        RecordingDiagnosticMsg& m = *lastDiagnostic;
        m.identifier = identifier;
        m.group = group;
        m.originator = originator;
        m.requestType = requestType;
        // The texts are converted to std::string at once, so they stay valid after the caller
        // frees its BSTRs.
        m.programmerText = com::bstrToAnsi(programmerText);
        m.fileName = com::bstrToAnsi(fileName);
        m.line = lineNumber;
        m.functionSignature = com::bstrToAnsi(functionSignature);
        m.severity = severity;
        m.responseReadable = responseReadable;
        *msg = lastDiagnostic.get();
        (*msg)->AddRef();
        return S_OK;
    }
    HRESULT CreatePerformanceMsg(int32_t, int32_t, int32_t, int32_t, float,
                                 IQzPerformanceMsg**) override {
        return E_NOTIMPL;
    }
    HRESULT CreateRequestMsg(int32_t, int32_t, int32_t, MsgRequestTypeEnum, BSTR,
                             IQzRequestMsg**) override {
        return E_NOTIMPL;
    }
    HRESULT ProcessMessage(IQzMsg* message) override {
        // Stores the message itself rather than a snapshot, so a test also sees what is changed on
        // it after posting.
        posted.emplace_back(message);
        // The answer goes in through the interface, so progress messages get it too. The result of
        // put_Response is ignored and posting still reports S_OK.
        if (answer) message->put_Response(*answer);
        return S_OK;
    }
    HRESULT get_Group(int32_t*) override { return E_NOTIMPL; }

    // The identifiers of the diagnostic messages posted, in order.
    std::vector<int32_t> postedIdentifiers() const {
        // Progress messages fail the cast and are skipped: a progress message followed by
        // diagnostics 5 and 8 gives {5, 8}.
        std::vector<int32_t> out;
        for (const auto& message : posted)
            if (auto* diagnostic = dynamic_cast<RecordingDiagnosticMsg*>(message.get()))
                out.push_back(diagnostic->identifier);
        return out;
    }

  protected:
    ~RecordingMessageObject() = default;

  private:
    // Activated while this object is being constructed, so the message manager must be registered
    // by then. In ReaderTest that holds because the base fixture and its buildRoot_ are
    // constructed before messages_.
    com::Ptr<IQzMsgFactory> factory_ = com::create<IQzMsgFactory>("Halvard.MsgManager");
};

}  // namespace config::test
