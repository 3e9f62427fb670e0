// The insert-disk prompt: the zip control's request travels as a synchronous request message
// through the message manager, and the receiver's answer decides whether the control goes on.
#include "squeezel_fixtures.h"

namespace kernel {
namespace {

using com::Bstr;
using test::FakeReceiver;

// Takes one archive through four calls: a cancelled compress, an accepted one, a refused extract
// and an accepted one. The receiver's handler copies what each message carried into `seen` and
// responds with `answer`, which the test changes between calls. The order matters, because the
// accepted compress makes the archive that the extractions read.
class SqueezelDiskPrompt : public test::SqueezelTest {};

TEST_F(SqueezelDiskPrompt, TheReceiversAnswerReachesTheControl) {
    test::writeFile(at("a.txt"), "a");
    com::Ptr<FakeReceiver> receiver = advised();
    struct Seen {
        // Group starts at -5 because 0 is the value expected: from a start of 0, a handler that
        // never ran would pass that check.
        int32_t identifier = 0, group = -5, originator = 0, synchronous = 0, requestType = 0;
        std::string text;
        int32_t disk = 0;
        VARTYPE diskType = VT_EMPTY;
    } seen;
    MsgReturnTypeEnum answer = MSGRT_CANCEL;
    // Captures by reference, so a later change to `answer` holds from the next prompt on without a
    // new handler.
    receiver->onReceive = [&](IQzMsg* msg) {
        msg->get_Identifier(&seen.identifier);
        msg->get_Group(&seen.group);
        msg->get_Originator(&seen.originator);
        msg->get_Synchronous(&seen.synchronous);
        com::Ptr<IQzRequestMsg> request = com::Ptr<IQzMsg>(msg).as<IQzRequestMsg>();
        MsgRequestTypeEnum type{};
        if (request) request->get_RequestType(&type);
        seen.requestType = type;
        Bstr text;
        msg->get_ProgrammerText(text.out());
        seen.text = text.ansi();
        com::Ptr<IQzMsgParams> params;
        msg->get_Parameters(params.put());
        com::Ptr<IQzMsgParam> param;
        if (params) params->ParameterByName(Bstr("Disk Number"), param.put());
        com::Variant value;
        if (param) param->get_Value(value.out());
        seen.diskType = value.vt();
        // Read whatever the type is; the check that diskType is VT_I4 is what makes lVal the right
        // member to compare.
        seen.disk = value.get().lVal;
        msg->put_Response(answer);
    };

    com::Ptr<IQzCompression> compress = newCompress();
    ASSERT_EQ(compress->put_ArchiveName(text("span.zip")), S_OK);
    ASSERT_EQ(compress->put_SpanDisk(-1), S_OK);

    EXPECT_EQ(compress->CompressSingleFile(Bstr("a.txt")), E_FAIL);  // cancelled
    EXPECT_FALSE(std::filesystem::exists(at("span.zip")));
    EXPECT_EQ(seen.identifier, 1);
    EXPECT_EQ(seen.group, 0);
    EXPECT_EQ(seen.originator, MSG_ORIG_COMPRESSION);
    EXPECT_EQ(seen.synchronous, 1);
    EXPECT_EQ(seen.requestType, MSGREQ_INFORMATION);
    EXPECT_EQ(seen.text, "Request the client insert the specified disk.");
    EXPECT_EQ(seen.diskType, VT_I4);
    EXPECT_EQ(seen.disk, 1);

    answer = MSGRT_OK;
    ASSERT_EQ(compress->CompressSingleFile(Bstr("a.txt")), S_OK);
    EXPECT_EQ(entriesOf(at("span.zip")), std::vector<std::string>{"a.txt"});

    // Extraction asks too; any answer but OK (here YES) stops it.
    ASSERT_EQ(compress->put_ExtractLocation(text("out")), S_OK);
    answer = MSGRT_YES;
    // Starts as success, so the check below shows that the failing Extract wrote the result
    // itself.
    ExtractResultEnum result = ExtractSuccess;
    EXPECT_EQ(compress->Extract(&result), E_FAIL);
    EXPECT_EQ(result, ExtractUnknownError);
    answer = MSGRT_OK;
    ASSERT_EQ(compress->Extract(&result), S_OK);
    EXPECT_EQ(test::readFile(at("out/a.txt")), "a");
    // One prompt for each of the four calls, the stopped ones included.
    EXPECT_EQ(receiver->received(), (std::vector<int32_t>{1, 1, 1, 1}));
}

}  // namespace
}  // namespace kernel
