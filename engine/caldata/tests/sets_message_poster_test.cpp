// The sets-of-requests message poster, recorded by a receiver advised on the process's
// message manager.
#include "caldata/sets_message_poster.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "caldata/sor_results.h"
#include "caldata_fixtures.h"
#include "com/bstr.h"
#include "com/connection_point.h"
#include "kernel/msg.h"
#include "kernel/msg_params.h"

namespace caldata::test {
namespace {

// What a receiver saw of one message.
struct Seen {
    int32_t identifier = 0;
    int32_t group = 0;
    int32_t originator = 0;
    MsgTypeEnum type{};
    std::string text;
    std::vector<std::pair<std::string, com::Variant>> parameters;
    // Diagnostic messages.
    std::string fileName, signature;
    int32_t line = 0;
    MsgSeverityTypeEnum severity{};
    MsgRequestTypeEnum requestType{};
    // Progress messages.
    int32_t processed = 0, total = 0;
    MsgProgressTypeEnum progressType{};
};

Seen read(IQzMsg* msg) {
    Seen s;
    msg->get_Identifier(&s.identifier);
    msg->get_Group(&s.group);
    msg->get_Originator(&s.originator);
    msg->get_MessageType(&s.type);
    com::Bstr text;
    msg->get_ProgrammerText(text.out());
    s.text = text.ansi();
    com::Ptr<IQzMsgParams> params;
    int32_t count = 0;
    if (msg->get_Parameters(params.put()) == S_OK && params && params->get_Count(&count) == S_OK) {
        for (int32_t i = 1; i <= count; ++i) {
            com::Ptr<IQzMsgParam> param;
            com::Bstr name;
            com::Variant value;
            params->get_Item(i, param.put());
            param->get_Name(name.out());
            param->get_Value(value.out());
            s.parameters.emplace_back(name.ansi(), value);
        }
    }
    if (com::Ptr<IQzDiagnosticMsg> diagnostic = com::Ptr<IQzMsg>(msg).as<IQzDiagnosticMsg>()) {
        com::Bstr file, signature;
        diagnostic->get_FileName(file.out());
        diagnostic->get_FunctionSignature(signature.out());
        diagnostic->get_LineNumber(&s.line);
        diagnostic->get_Severity(&s.severity);
        diagnostic->get_RequestType(&s.requestType);
        s.fileName = file.ansi();
        s.signature = signature.ansi();
    }
    if (com::Ptr<IQzProgressMsg> progress = com::Ptr<IQzMsg>(msg).as<IQzProgressMsg>()) {
        progress->get_ElementsProcessed(&s.processed);
        progress->get_TotalNumberOfElements(&s.total);
        progress->get_ProgressType(&s.progressType);
    }
    return s;
}

// A receiver that takes every message (it adds no filters) and records it.
class Recorder : public com::Object<Recorder, _IQzMsgReceiverEvent> {
  public:
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        if (id == kernel::DISPID_AssignFilters) return S_OK;
        if (id != kernel::DISPID_ReceiveMessage || !params || params->cArgs != 1)
            return DISP_E_MEMBERNOTFOUND;
        Seen seen = read(com::Ptr<IDispatch>(params->rgvarg[0].pdispVal).as<IQzMsg>());
        std::lock_guard guard(lock_);
        seen_.push_back(std::move(seen));
        arrived_.notify_all();
        return S_OK;
    }
    // The first `count` messages, once they have arrived.
    std::vector<Seen> waitFor(std::size_t count) {
        std::unique_lock guard(lock_);
        arrived_.wait(guard, [&] { return seen_.size() >= count; });
        return seen_;
    }

  protected:
    ~Recorder() = default;

  private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Seen> seen_;
};

class CaldataSetsPoster : public CaldataTest {
  protected:
    CaldataSetsPoster() {
        EXPECT_EQ(manager.as<IConnectionPointContainer>()->FindConnectionPoint(
                      iidOf<_IQzMsgReceiverEvent>(), point.put()),
                  S_OK);
        EXPECT_EQ(point->Advise(recorder->controllingUnknown(), &cookie), S_OK);
    }
    ~CaldataSetsPoster() override { point->Unadvise(cookie); }

    com::Ptr<IQzMsgManager> manager = create<IQzMsgManager>("Halvard.MsgManager");
    com::Ptr<IConnectionPoint> point;
    com::Ptr<Recorder> recorder = com::make<Recorder>();
    uint32_t cookie = 0;
    SetsMessagePoster poster;
};

TEST_F(CaldataSetsPoster, DiagnosticsCarryTheRowAndTheFailuresTheirResultCode) {
    EXPECT_EQ(poster.group(), -1);
    poster.postDiagnostic(SetsDiagnostic::SetFailed, "SetsOfRequests\\Processor", 120,
                          "CProcessor::process", SOR_E_SETFAILED);
    poster.setGroup(42);
    poster.postDiagnostic(SetsDiagnostic::InvalidEntityType, "file", 7, "f", E_FAIL);
    std::vector<Seen> seen = recorder->waitFor(2);

    const Seen& failed = seen[0];
    EXPECT_EQ(failed.identifier, 1);
    EXPECT_EQ(failed.group, -1);
    EXPECT_EQ(failed.originator, 15);
    EXPECT_EQ(failed.type, MTYPE_DIAGNOSTIC);
    EXPECT_EQ(failed.text, "Set processing failed");
    EXPECT_EQ(failed.fileName, "SetsOfRequests\\Processor");
    EXPECT_EQ(failed.line, 120);
    EXPECT_EQ(failed.signature, "CProcessor::process");
    EXPECT_EQ(failed.severity, MSGSEV_ERROR);
    EXPECT_EQ(failed.requestType, MSGREQ_INFORMATION);
    ASSERT_EQ(failed.parameters.size(), 1u);
    EXPECT_EQ(failed.parameters[0].first, "ResultCode");
    EXPECT_EQ(failed.parameters[0].second.vt(), VT_ERROR);
    EXPECT_EQ(failed.parameters[0].second.get().scode, hresultFromCode(0x800402F3));

    const Seen& invalid = seen[1];
    EXPECT_EQ(invalid.identifier, 3);
    EXPECT_EQ(invalid.group, 42);
    EXPECT_EQ(invalid.text, "Invalid entity type for request set");
    EXPECT_TRUE(invalid.parameters.empty());
}

TEST_F(CaldataSetsPoster, EveryRowHasItsIdentifierTextAndKind) {
    poster.setGroup(3);
    poster.postDiagnostic(SetsDiagnostic::RequestFailed, "f", 1, "s", E_FAIL);
    poster.postDiagnostic(SetsDiagnostic::InvalidRequestType, "f", 1, "s", E_FAIL);
    poster.postDiagnostic(SetsDiagnostic::Underflow, "f", 1, "s", E_FAIL);
    poster.postDiagnostic(SetsDiagnostic::Overflow, "f", 1, "s", E_FAIL);
    poster.postProgress(SetsProgress::Started, 5, 6);
    poster.postProgress(SetsProgress::Ended, 5, 6);
    poster.postProgress(SetsProgress::RequestProcessed, 3, 10);
    std::vector<Seen> seen = recorder->waitFor(7);

    struct Row {
        int32_t identifier;
        const char* text;
        std::size_t parameters;
    };
    const Row rows[] = {
        {2, "Processing for a single request failed", 1},
        {4, "Invalid request type for entity", 0},
        {5, "Set failed check for underflow.", 0},
        {6, "Set failed check for overflow.", 0},
        {101, "Set processing started", 0},
        {102, "Set processing ended", 0},
        {103, "Request processed", 0},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].text);
        EXPECT_EQ(seen[i].identifier, rows[i].identifier);
        EXPECT_EQ(seen[i].text, rows[i].text);
        EXPECT_EQ(seen[i].parameters.size(), rows[i].parameters);
        EXPECT_EQ(seen[i].group, 3);
        EXPECT_EQ(seen[i].originator, 15);
    }
    EXPECT_EQ(seen[4].type, MTYPE_PROGRESS);
    EXPECT_EQ(seen[4].progressType, MSGPROG_MAJOR);
    EXPECT_EQ(seen[6].progressType, MSGPROG_INCREMENTAL);
    EXPECT_EQ(seen[6].processed, 3);
    EXPECT_EQ(seen[6].total, 10);
}

}  // namespace
}  // namespace caldata::test
