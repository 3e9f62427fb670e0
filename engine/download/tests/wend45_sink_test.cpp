// The Wend 4.5 calibrator's message sink with synthetic messages of the process's message
// factory, called as the message manager calls it (through IDispatch): the client's
// percentages and texts for the transfer's progress, the dialogs of its requests and
// diagnostics and the responses they leave, and the filter the sink asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calibrate_ecm.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "english_texts.h"
#include "event_sinks.h"
#include "kernel/msg.h"
#include "kernel/msg_filters.h"
#include "kernel/msg_manager.h"
#include "testsupport/components.h"
#include "wend45_message_sink.h"

namespace download::test {
namespace {

// Drives the message sink the way the message manager would and checks what reaches the client.
// The factory makes a message, deliver wraps it in a dispatch call to the sink, and the sink
// reports through the recording feedback, whose record the tests read as sink->calls. Requests and
// diagnostics are answered from answerToGive, so that has to be set before delivery, and the
// resulting response is read back from the message itself. One sink and one recording serve all
// rows of a test, so forget has to run before each row.
class Wend45SinkTexts {
  protected:
    EnglishTexts english{CXMLComModule::instance()};
};

// The texts come first among the bases so that they are constructed before the feedback and the
// sink and destroyed after both.
class DownloadWend45Sink : public Wend45SinkTexts, public ::testing::Test, public RecordedFeedback {
  protected:
    DownloadWend45Sink() {
        // Creating the factory by its name on the next line needs the component registered first.
        EXPECT_EQ(testsupport::registerComponent("libpostlet.so"), S_OK);
        factory = com::create<IQzMsgFactory>("Halvard.MsgManager");
    }

    // Calls the sink as the message manager does: one VT_DISPATCH argument.
    HRESULT call(DISPID member, IDispatch* argument) {
        // The variant only borrows the pointer: no reference is added and nothing is cleared, so
        // the caller's reference has to last until Invoke returns.
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_DISPATCH;
        arg.pdispVal = argument;
        DISPPARAMS params{&arg, nullptr, 1, 0};
        return receiver->Invoke(member, IID_NULL, 0x400, DISPATCH_METHOD, &params, nullptr,
                                nullptr, nullptr);
    }
    HRESULT deliver(IQzMsg* message) { return call(kernel::DISPID_ReceiveMessage, message); }

    com::Ptr<IQzProgressMsg> progress(int32_t identifier, int32_t originator,
                                      MsgProgressTypeEnum type, int32_t processed = 1,
                                      int32_t total = 1) {
        com::Ptr<IQzProgressMsg> message;
        EXPECT_EQ(factory->CreateProgressMsg(identifier, 0, originator, type, message.put()), S_OK);
        message->put_TotalNumberOfElements(total);
        message->put_ElementsProcessed(processed);
        return message;
    }
    // The request type and the text are the same for each diagnostic. A dialog that shows this
    // text therefore took it from the message, while one with a resource text was chosen by
    // identifier.
    com::Ptr<IQzDiagnosticMsg> diagnostic(int32_t identifier, int32_t originator,
                                          MsgSeverityTypeEnum severity) {
        com::Ptr<IQzDiagnosticMsg> message;
        EXPECT_EQ(factory->CreateDiagnosticMsg(identifier, 0, originator, MSGREQ_OKCANCEL,
                                               com::Bstr("what the service says"),
                                               com::Bstr("file"), 1, com::Bstr("f()"), severity,
                                               message.put()),
                  S_OK);
        return message;
    }
    static int32_t responseOf(IQzMsg* message) {
        MsgReturnTypeEnum response{};
        message->get_Response(&response);
        return response;
    }
    void forget() { sink->calls.clear(); }

    com::Ptr<IQzMsgFactory> factory;
    // The feedback is inherited from a base class, so it exists before the sink receives its
    // address and outlasts the fixture's reference to the sink.
    com::Ptr<CWend45MessageSink> receiver = com::make<CWend45MessageSink>(&feedback, nullptr);
};

TEST_F(DownloadWend45Sink, ProgressBecomesTheClientsPercentagesAndTexts) {
    struct Row {
        const char* what;
        int32_t identifier, originator;
        MsgProgressTypeEnum type;
        int32_t processed, total;
        std::vector<int32_t> percentages;
        std::vector<std::string> messages;
    };
    // Incremental messages of originator 10 are computed from their counts and truncated: 379 of
    // 1000 is 37.9 and arrives as 37, while a negative count or a total of zero reports nothing.
    // The service and image rows send 1 of 1 and still expect values such as 66 or 60, so those
    // percentages depend on identifier and originator, not on the counts. Identifier 61 gives 66
    // from originator 10 and nothing from originator 5.
    const Row rows[] = {
        {"incremental 0 %", 1, 10, MSGPROG_INCREMENTAL, 0, 10, {0}, {resourceText(104)}},
        {"incremental 37.9 %", 1, 10, MSGPROG_INCREMENTAL, 379, 1000, {37}, {}},
        {"incremental below 0", 1, 10, MSGPROG_INCREMENTAL, -1, 10, {}, {}},
        {"incremental without a total", 1, 10, MSGPROG_INCREMENTAL, 0, 0, {}, {}},
        {"incremental of another originator", 1, 12, MSGPROG_INCREMENTAL, 5, 10, {}, {}},
        {"service 61 major", 61, 10, MSGPROG_MAJOR, 1, 1, {66}, {}},
        {"service 62 minor", 62, 10, MSGPROG_MINOR, 1, 1, {68}, {}},
        {"service 75", 75, 10, MSGPROG_MAJOR, 1, 1, {70}, {}},
        {"service 85", 85, 10, MSGPROG_MINOR, 1, 1, {100}, {}},
        {"service 63", 63, 10, MSGPROG_MAJOR, 1, 1, {}, {}},
        {"image 54", 54, 12, MSGPROG_MAJOR, 1, 1, {60}, {resourceText(103)}},
        {"image 57", 57, 12, MSGPROG_INCREMENTAL, 1, 1, {65}, {}},
        {"61 from another originator", 61, 5, MSGPROG_MAJOR, 1, 1, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        forget();
        auto message = progress(row.identifier, row.originator, row.type, row.processed, row.total);
        deliver(message.get());
        EXPECT_EQ(percentages(), row.percentages);
        EXPECT_EQ(messages(), row.messages);
        EXPECT_TRUE(dialogs().empty());
    }
    // A message of a type the sink does not handle is ignored.
    forget();
    auto plain = com::create<IQzMsg>("Halvard.Msg");
    // S_OK matters here: an unhandled message type must not look like a failure to the caller.
    EXPECT_EQ(deliver(plain.get()), S_OK);
    EXPECT_TRUE(sink->calls.empty());
}

TEST_F(DownloadWend45Sink, ARequestShowsItsStyleAndItsAnswerBecomesTheResponse) {
    struct Row {
        MsgRequestTypeEnum type;
        int32_t answer;
        int32_t style;  // -1: no dialog
        int32_t response;
    };
    // Answers 1 and 6 leave MSGRT_OK; 2, 4 and 7 leave MSGRT_CANCEL. Both request types with a
    // retry choice share style 5. Type 64 opens no dialog: its prepared answer 2 would cancel, so
    // MSGRT_OK shows that no question was asked.
    const Row rows[] = {
        {MSGREQ_INFORMATION, 1, 0, MSGRT_OK},      {MSGREQ_IGNORERETRYCANCEL, 2, 5, MSGRT_CANCEL},
        {MSGREQ_OKCANCEL, 1, 1, MSGRT_OK},         {MSGREQ_YESNO, 6, 4, MSGRT_OK},
        {MSGREQ_YESNO, 7, 4, MSGRT_CANCEL},        {MSGREQ_YESNOCANCEL, 2, 3, MSGRT_CANCEL},
        {MSGREQ_RETRYCANCEL, 4, 5, MSGRT_CANCEL},  {MsgRequestTypeEnum(64), 2, -1, MSGRT_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "request type " << row.type << " answered "
                                        << row.answer);
        forget();
        sink->answerToGive = row.answer;
        com::Ptr<IQzRequestMsg> message;
        ASSERT_EQ(factory->CreateRequestMsg(150, 0, 10, row.type, com::Bstr("Turn the key on."),
                                            message.put()),
                  S_OK);
        EXPECT_EQ(deliver(message.get()), S_OK);
        if (row.style < 0) {
            EXPECT_TRUE(sink->calls.empty());
        } else {
            ASSERT_EQ(sink->calls.size(), 1u);
            EXPECT_EQ(sink->calls[0].dispid, DISPID_OnDisplayDialog);
            EXPECT_EQ(sink->calls[0].number, row.style);
            EXPECT_EQ(sink->calls[0].text, "Turn the key on.");
            EXPECT_EQ(sink->calls[0].caption, resourceText(146));
        }
        EXPECT_EQ(responseOf(message.get()), row.response);
    }
}

TEST_F(DownloadWend45Sink, ErrorDiagnosticsAskTheQuestionsTheServiceWaitsFor) {
    const std::string harness = resourceText(168) + "\r\n" + resourceText(169) + "\r\n" + resourceText(170);
    struct Row {
        const char* what;
        int32_t identifier, originator;
        MsgSeverityTypeEnum severity;
        int32_t answer;
        std::string message;  // empty: no dialog
        std::string caption;
        int32_t response;
    };
    // Severity, originator and identifier decide together: 15 asks as an error of originator 10,
    // but not as information or from originator 12. The silent rows prepare 7 or 2, which would
    // cancel if a dialog were shown, so MSGRT_OK there is given without a question. Identifier 200
    // differs: its response has to read MSGRT_UNSPECIFIED.
    const Row rows[] = {
        {"15 answered yes", 15, 10, MSGSEV_ERROR, 6, resourceText(167), resourceText(147), MSGRT_OK},
        {"15 answered no", 15, 10, MSGSEV_ERROR, 7, resourceText(167), resourceText(147), MSGRT_CANCEL},
        {"22 fatal answered OK", 22, 10, MSGSEV_FATAL, 1, resourceText(167), resourceText(147), MSGRT_OK},
        {"30 answered cancel", 30, 10, MSGSEV_ERROR, 2, harness, resourceText(147), MSGRT_CANCEL},
        {"40 shows nothing", 40, 10, MSGSEV_ERROR, 7, "", "", MSGRT_OK},
        {"15 of another originator", 15, 12, MSGSEV_ERROR, 7, "", "", MSGRT_OK},
        {"a warning of the service", 3, 10, MSGSEV_WARNING, 2, "what the service says",
         "Warning", MSGRT_CANCEL},
        {"a warning of another originator", 3, 12, MSGSEV_WARNING, 2, "", "", MSGRT_OK},
        {"information", 15, 10, MSGSEV_INFORMATIONAL, 7, "", "", MSGRT_OK},
        {"200, answered by the service itself", 200, 10, MSGSEV_ERROR, 7, "", "",
         MSGRT_UNSPECIFIED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        forget();
        sink->answerToGive = row.answer;
        auto message = diagnostic(row.identifier, row.originator, row.severity);
        EXPECT_EQ(deliver(message.get()), S_OK);
        if (row.message.empty()) {
            EXPECT_TRUE(sink->calls.empty());
        } else {
            ASSERT_EQ(sink->calls.size(), 1u);
            EXPECT_EQ(sink->calls[0].text, row.message);
            EXPECT_EQ(sink->calls[0].caption, row.caption);
            // Resource questions carry 100 and a plain warning 0, although the factory gave both
            // the same request type.
            EXPECT_EQ(sink->calls[0].number, row.caption == "Warning" ? 0 : 100);
        }
        EXPECT_EQ(responseOf(message.get()), row.response);
    }
}

TEST_F(DownloadWend45Sink, AssignFiltersAsksForEveryMessageOfTheProcess) {
    auto filters = com::create<IQzFilters>("Halvard.MsgFilters");
    // The sink adds its filter to the collection it is handed, so the result is read from the same
    // object.
    EXPECT_EQ(call(kernel::DISPID_AssignFilters, filters.get()), S_OK);
    int32_t count = 0;
    filters->get_Count(&count);
    ASSERT_EQ(count, 1);
    com::Ptr<IQzFilter> filter;
    ASSERT_EQ(filters->get_Item(1, filter.put()), S_OK);
    com::Ptr<IQzMsg> pattern;
    ASSERT_EQ(filter->get_Template(pattern.put()), S_OK);
    // Starting at 0 makes a getter that writes nothing fail the comparison with -1.
    int32_t identifier = 0, originator = 0, group = 0;
    MsgTypeEnum type{};
    pattern->get_Identifier(&identifier);
    pattern->get_Originator(&originator);
    pattern->get_Group(&group);
    pattern->get_MessageType(&type);
    EXPECT_EQ(identifier, -1);
    EXPECT_EQ(originator, -1);
    EXPECT_EQ(group, -1);
    EXPECT_EQ(type, MTYPE_ALL);
}

}  // namespace
}  // namespace download::test
