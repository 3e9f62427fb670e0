// The three senders through the process's message manager, seen by the shared recorder.
#include <gtest/gtest.h>

#include "com/activation.h"
#include "kernel/msg_params.h"
#include "kernel_testsupport/message_recorder.h"
#include "transfer/yorl_helper.h"
#include "transfer_fixtures.h"

namespace transfer::test {
namespace {

// Sends progress, diagnostic and request messages through the message manager's factory and checks
// what the shared recorder receives and what the sender gets back. The recorder plays the
// receiver: an answer set with respond() applies to the sends after it, so it has to be set before
// the call it is meant for. waitFor() then hands over the messages in the order they were sent,
// which the indices rely on.
constexpr int32_t kYorl = 10;

// GoogleTest builds a new fixture for each test, so every recorder starts without an answer or
// earlier messages.
class TransferSenders : public TransferTest {
  protected:
    com::Ptr<IQzMsgFactory> factory = com::create<IQzMsgFactory>("Halvard.MsgManager");
    kernel::testsupport::MessageRecorder recorder;
};

TEST_F(TransferSenders, ProgressCopiesTheTemplatesCountsAndParameters) {
    auto progressTemplate = com::create<IQzProgressMsg>("Halvard.ProgressMsg");
    // 3 of 9 differs from the 1 of 1 a message has without a template, so the counts checked below
    // must have been copied.
    ASSERT_EQ(progressTemplate->put_ElementsProcessed(3), S_OK);
    ASSERT_EQ(progressTemplate->put_TotalNumberOfElements(9), S_OK);
    auto parameters = com::create<IQzMsgParams>("Halvard.MsgParams");
    ASSERT_EQ(parameters->AddParameter(com::Bstr("BlockNumber"), com::Variant(int32_t(2)).get()),
              S_OK);
    ASSERT_EQ(progressTemplate->put_Parameters(parameters.get()), S_OK);

    SendProgressMsg(factory.get(), 31, 5, kYorl, u"Block", MSGPROG_INCREMENTAL,
                    progressTemplate.get());
    SendProgressMsg(factory.get(), 32, 5, kYorl, u"Plain", MSGPROG_MAJOR, nullptr);
    const auto seen = recorder.waitFor(2);
    EXPECT_EQ(seen[0].identifier, 31);
    EXPECT_EQ(seen[0].group, 5);
    EXPECT_EQ(seen[0].originator, kYorl);
    EXPECT_EQ(seen[0].text, "Block");
    EXPECT_EQ(seen[0].progressType, MSGPROG_INCREMENTAL);
    EXPECT_EQ(seen[0].processed, 3);
    EXPECT_EQ(seen[0].total, 9);
    EXPECT_EQ(seen[0].parameterNames(), std::vector<std::string>{"BlockNumber"});
    // Without a template the message keeps what it was made with.
    EXPECT_EQ(seen[1].identifier, 32);
    EXPECT_EQ(seen[1].processed, 1);
    EXPECT_EQ(seen[1].total, 1);
    EXPECT_FALSE(seen[1].hasParameters);
}

// A diagnostic's answer is the function's return value, while a request's comes back through the
// pointer passed last. The unanswered send has to come first, before respond() sets an answer.
TEST_F(TransferSenders, DiagnosticsAndRequestsReturnTheReceiversAnswer) {
    // Nobody answers: the Response the message was made with.
    EXPECT_EQ(SendDiagnosticMsg(factory.get(), 40, 5, kYorl, MSGREQ_OKCANCEL, u"Check", u"F()",
                                MSGSEV_WARNING, nullptr, u"file.cpp", 12),
              MSGRT_UNSPECIFIED);
    recorder.respond(MSGRT_CANCEL);
    EXPECT_EQ(SendDiagnosticMsg(factory.get(), 41, 5, kYorl, MSGREQ_OKCANCEL, u"Check", u"F()",
                                MSGSEV_WARNING, nullptr, u"file.cpp", 12),
              MSGRT_CANCEL);
    recorder.respond(MSGRT_YES);
    MsgReturnTypeEnum response{};
    SendRequestMsg(factory.get(), 42, 5, kYorl, u"Key off?", MSGREQ_YESNO, &response);
    EXPECT_EQ(response, MSGRT_YES);

    const auto seen = recorder.waitFor(3);
    for (const auto& message : seen) EXPECT_EQ(message.originator, kYorl);
    // Index 1 is message 41, the diagnostic answered with Cancel, and index 2 is the request. The
    // unanswered diagnostic is index 0.
    EXPECT_EQ(seen[1].signature, "F()");
    EXPECT_EQ(seen[1].fileName, "file.cpp");
    EXPECT_EQ(seen[1].line, 12);
    EXPECT_EQ(seen[1].severity, MSGSEV_WARNING);
    EXPECT_EQ(seen[1].requestType, MSGREQ_OKCANCEL);
    EXPECT_EQ(seen[2].text, "Key off?");
    EXPECT_EQ(seen[2].requestType, MSGREQ_YESNO);
}

}  // namespace
}  // namespace transfer::test
