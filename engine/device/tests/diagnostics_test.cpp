// PostDiagnosticMsg against a recording message object whose factory is the process's real
// message manager, so the posted messages are the kernel's own.
#include <gtest/gtest.h>

#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/object.h"
#include "com/variant.h"
#include "diagnostics.h"
#include "testsupport/install_root.h"

namespace brastle {
namespace {

// Creates messages through the real manager and records what is posted instead of delivering.
class RecordingPoster : public com::Object<RecordingPoster, IQzMsgFactory, IQzMsgManager> {
  public:
    // Holds a reference to each message, so a test can inspect it after PostDiagnosticMsg has
    // returned.
    std::vector<com::Ptr<IQzMsg>> posted;
    // What ProcessMessage answers. The message is recorded first, so a failing result still leaves
    // it in posted.
    HRESULT processResult = S_OK;

    HRESULT CreateProgressMsg(int32_t, int32_t, int32_t, MsgProgressTypeEnum,
                              IQzProgressMsg**) override {
        return E_NOTIMPL;
    }
    HRESULT CreatePerformanceMsg(int32_t, int32_t, int32_t, int32_t, float,
                                 IQzPerformanceMsg**) override {
        return E_NOTIMPL;
    }
    HRESULT CreateRequestMsg(int32_t, int32_t, int32_t, MsgRequestTypeEnum, BSTR,
                             IQzRequestMsg**) override {
        return E_NOTIMPL;
    }
    // Passes everything on unchanged, so the tests read back what a real message object stored and
    // not a copy of the arguments kept here.
    HRESULT CreateDiagnosticMsg(int32_t identifier, int32_t group, int32_t originator,
                                MsgRequestTypeEnum requestType, BSTR programmerText, BSTR fileName,
                                int32_t lineNumber, BSTR functionSignature,
                                MsgSeverityTypeEnum severity, IQzDiagnosticMsg** msg) override {
        return factory_->CreateDiagnosticMsg(identifier, group, originator, requestType,
                                             programmerText, fileName, lineNumber,
                                             functionSignature, severity, msg);
    }
    HRESULT ProcessMessage(IQzMsg* message) override {
        posted.emplace_back(message);
        return processResult;
    }
    HRESULT get_Group(int32_t*) override { return E_NOTIMPL; }

  protected:
    ~RecordingPoster() = default;

  private:
    // Activated while the poster is being constructed, so the class must already be creatable at
    // that moment.
    com::Ptr<IQzMsgFactory> factory_ = com::create<IQzMsgFactory>("Halvard.MsgManager");
};

class BrastleDiagnostics : public ::testing::Test {
  protected:
    // Declared before poster_ so that it is constructed first and destroyed last: the poster
    // activates the message manager as it is made.
    testsupport::BuildRootScope root_;
    com::Ptr<RecordingPoster> poster_ = com::make<RecordingPoster>();
};

// Reads back each argument through the message's getters, along with values the caller never
// passes: the originator, the synchronous flag and the request type.
TEST_F(BrastleDiagnostics, MessagesAreFromBrastleInformationalAndAsynchronous) {
    PostDiagnosticMsg(poster_.get(), 7, 42, "lost the link", "CWnxDevice::Open()", nullptr,
                      "WnxDevice", 120, MSGSEV_ERROR);
    // Fatal, because posted[0] is read next and would be out of range on an empty list.
    ASSERT_EQ(poster_->posted.size(), 1u);
    com::Ptr<IQzDiagnosticMsg> message;
    // The poster receives the general message interface; text, line number and severity are read
    // through the diagnostic one.
    ASSERT_EQ(poster_->posted[0]->QueryInterface(iidOf<IQzDiagnosticMsg>(), message.putVoid()),
              S_OK);
    int32_t value = 0;
    message->get_Originator(&value);
    EXPECT_EQ(value, 2);
    // The getters' results are ignored and value is reused, so a getter that wrote nothing would
    // leave the previous number. Here value still holds 2, so reading 0 shows that it was written.
    message->get_Synchronous(&value);
    EXPECT_EQ(value, 0);
    message->get_Identifier(&value);
    EXPECT_EQ(value, 7);
    message->get_Group(&value);
    EXPECT_EQ(value, 42);
    message->get_LineNumber(&value);
    EXPECT_EQ(value, 120);
    MsgRequestTypeEnum request{};
    message->get_RequestType(&request);
    // Stays informational although the severity passed in is an error: the two are independent.
    EXPECT_EQ(request, MSGREQ_INFORMATION);
    MsgSeverityTypeEnum severity{};
    message->get_Severity(&severity);
    EXPECT_EQ(severity, MSGSEV_ERROR);
    com::Bstr text;
    message->get_ProgrammerText(text.out());
    EXPECT_EQ(text.ansi(), "lost the link");
    message->get_FunctionSignature(text.out());
    EXPECT_EQ(text.ansi(), "CWnxDevice::Open()");
    message->get_FileName(text.out());
    EXPECT_EQ(text.ansi(), "WnxDevice");

    // No parameters given: the message's own empty collection.
    com::Ptr<IQzMsgParams> parameters;
    ASSERT_EQ(message->get_Parameters(parameters.put()), S_OK);
    ASSERT_TRUE(parameters);
    // value still holds 120 from the line number, so a count of 0 was really written.
    parameters->get_Count(&value);
    EXPECT_EQ(value, 0);
}

TEST_F(BrastleDiagnostics, GivenParametersAreTheMessagesCollection) {
    auto parameters = com::create<IQzMsgParams>("Halvard.MsgParams");
    com::Variant address{int32_t(0xF9)};
    ASSERT_EQ(parameters->AddParameter(com::Bstr("DeviceAddress"), *address.ptr()), S_OK);
    PostDiagnosticMsg(poster_.get(), 1, -1, "", "", parameters.get(), "", 0,
                      MSGSEV_INFORMATIONAL);
    ASSERT_EQ(poster_->posted.size(), 1u);
    com::Ptr<IQzMsgParams> got;
    poster_->posted[0]->get_Parameters(got.put());
    // Compares pointers, not contents: the message must hand out the very collection it was given,
    // not a copy.
    EXPECT_EQ(got.get(), parameters.get());
}

// PostDiagnosticMsg has no result to check, so a failure reaches the caller as a ComError carrying
// the HRESULT. A null poster takes the same path with E_POINTER.
TEST_F(BrastleDiagnostics, AFailedPostingIsRaisedToTheCaller) {
    poster_->processResult = E_OUTOFMEMORY;
    try {
        PostDiagnosticMsg(poster_.get(), 1, -1, "x", "f()", nullptr, "file", 1, MSGSEV_ERROR);
        // Reached only if nothing was thrown; without it a silent return would pass the test.
        ADD_FAILURE();
    } catch (const com::ComError& error) {
        EXPECT_EQ(error.hr(), E_OUTOFMEMORY);
    }
    try {
        PostDiagnosticMsg(nullptr, 1, -1, "x", "f()", nullptr, "file", 1, MSGSEV_ERROR);
        ADD_FAILURE();
    } catch (const com::ComError& error) {
        EXPECT_EQ(error.hr(), E_POINTER);
    }
}

// The arguments would be fatal to a hook that used them: a format with two conversions and no
// values, and a dump of 0xFFFFFFFF bytes from null. Each hook that has a result must answer 0.
TEST(BrastleTraceHooks, DoNothingWithAnyArguments) {
    TraceStart();
    TraceStop();
    EXPECT_EQ(TraceEnter(nullptr), 0);
    EXPECT_EQ(SpoorlogText("%s %d"), 0);
    EXPECT_EQ(TraceHexDump(nullptr, nullptr, 0xFFFFFFFF), 0);
}

}  // namespace
}  // namespace brastle
