// Binary-image requests and their processing through the data access: single requests and
// sets of them against an image.
#include "caldata/sets_of_requests.h"
#include "caldata/sor_results.h"
#include "com/hresult_text.h"
#include "harnix_fixture.h"
#include "kernel_testsupport/message_recorder.h"

namespace image::test {
namespace {

// Runs binary-image requests through the data access and checks where each outcome is recorded.
// The constructor makes the image in cal the data source, readRequest builds reads by address, and
// process hands over either one request or a whole set. The tests then compare the returned
// HRESULT, the status inside each request, the result kept by each set item and the bytes read
// back. Since the image is shared within a test, a write is visible to whatever reads after it.
class HarnixImageRequest : public HarnixTest {
  protected:
    // The body runs after the member initialisers below, so cal already exists here. ASSERT macros
    // return from the function and cannot be used in a constructor, hence EXPECT.
    HarnixImageRequest() { EXPECT_EQ(harnix->put_DataSource(cal.as<IDispatch>().get()), S_OK); }
    com::Ptr<IQzRequest> readRequest(int32_t location, int32_t size) {
        com::Ptr<IQzRequest> request;
        EXPECT_EQ(harnix.as<IQzRawDataRequestFactory>()->CreateReadRequest(
                      address, com::Variant(location).get(), 0, size, 0, 0, 3, server.get(),
                      request.put()),
                  S_OK);
        return request;
    }
    HRESULT process(IQzRequest* request) { return harnix.as<IQzProcessRequest>()->Process(request); }

    // Covers 0x1000 to 0x101F, and each byte holds its distance from the start: 0x1004 reads as 4.
    com::Ptr<IQzBinImage> cal = image(0x1000, 32);
    com::Ptr<IQzAmbrel> server = dataServer("Wend38");
};

TEST_F(HarnixImageRequest, StartsAsAnUnprocessedBinaryRead) {
    auto request = com::create<IQzRequest>("Halvard.QzBinImageRequest");
    tagRequestTypeEnum type{};
    tagRequestStatusEnum status{};
    tagReqProtocolEnum protocol{};
    int32_t group = 0;
    tagQzAddressingMode mode{};
    request->get_ReqType(&type);
    request->get_ReqStatus(&status);
    request->get_ReqProtocol(&protocol);
    request.as<IQzAssignMsgGroup>()->get_Group(&group);
    request.as<IQzBinImageRequest>()->get_addressMode(&mode);
    // These are the values straight from creation, before a factory or a put call has filled
    // anything in.
    EXPECT_EQ(type, BRASTLE_READ);
    EXPECT_EQ(status, REQUEST_NEED_PROCESS);
    EXPECT_EQ(protocol, REQUEST_BINARY);
    EXPECT_EQ(group, 15);
    EXPECT_EQ(mode, address);
    int32_t timeout = 0;
    // The pointer is valid, so the refusal concerns the property itself.
    EXPECT_EQ(request->get_Timeout(&timeout), E_NOTIMPL);
    EXPECT_TRUE(chainHolds("QzBinImageRequest does not support this property"));
    EXPECT_EQ(request->get_ReqType(nullptr), E_POINTER);
}

TEST_F(HarnixImageRequest, ReadsAndMarksSingleRequests) {
    auto good = readRequest(0x1004, 3);
    ASSERT_EQ(process(good.get()), S_OK);
    EXPECT_EQ(statusOf(good.get()), REQUEST_SUCCESS);
    com::Variant data;
    good->get_ReqData(data.out());
    EXPECT_EQ(bytesIn(data), (Bytes{4, 5, 6}));

    // 0x9000 lies outside the image, so the failure must show twice: in the HRESULT and in the
    // request's own status.
    auto bad = readRequest(0x9000, 3);
    EXPECT_TRUE(FAILED(process(bad.get())));
    EXPECT_EQ(statusOf(bad.get()), REQUEST_FAIL);

    // Commands are left alone.
    auto command = com::create<IQzRequest>("Halvard.QzBinImageRequest");
    command->put_ReqType(BRASTLE_COMMAND);
    EXPECT_EQ(process(command.get()), S_OK);
    // S_OK alone does not mean that work was done; only the status tells that the command was
    // passed over.
    EXPECT_EQ(statusOf(command.get()), REQUEST_NEED_PROCESS);
    EXPECT_EQ(process(nullptr), E_INVALIDARG);
}

TEST_F(HarnixImageRequest, WritesAndReadsTheImageInOneSet) {
    com::Ptr<IQzRequest> write;
    // Location 0x1008 plus offset 1 puts the two bytes at 0x1009 and 0x100A.
    ASSERT_EQ(harnix.as<IQzRawDataRequestFactory>()->CreateWriteRequest(
                  address, com::Variant(int32_t(0x1008)).get(), 1, 0, 0, WRITE_AUTOMATIC,
                  bytesVariant({0xA1, 0xA2}).get(), 3, server.get(), write.put()),
              S_OK);
    // The write must stand first, because the read is expected to find its bytes already in place.
    std::vector<com::Ptr<IQzRequest>> requests = {write, readRequest(0x1008, 3)};
    std::vector<com::Ptr<IQzSetItem>> items;
    ASSERT_EQ(process(setOf(requests, items).get()), S_OK);
    EXPECT_EQ(statusOf(write.get()), REQUEST_SUCCESS);
    com::Variant data;
    requests[1]->get_ReqData(data.out());
    EXPECT_EQ(bytesIn(data), (Bytes{0x08, 0xA1, 0xA2}));
    com::Variant held;
    // Asks the image directly, past the data access. The 0x08 before and the 0x0B after the new
    // bytes show that the neighbours were kept.
    ASSERT_EQ(cal.as<IQzBinaryDataList>()->GetDataValues(0x1008, 0, 4, held.out()), S_OK);
    EXPECT_EQ(bytesIn(held), (Bytes{0x08, 0xA1, 0xA2, 0x0B}));
}

TEST_F(HarnixImageRequest, StopsASetAtItsFirstFailure) {
    // Has to exist before the set is processed, or the messages sent meanwhile would be missed.
    kernel::testsupport::MessageRecorder recorder;
    // The failing read sits in the middle, so one item shows the state before the failure and one
    // the state after it.
    std::vector<com::Ptr<IQzRequest>> requests = {readRequest(0x1000, 2), readRequest(0x9000, 2),
                                                  readRequest(0x1002, 2)};
    std::vector<com::Ptr<IQzSetItem>> items;
    auto set = setOf(requests, items);
    EXPECT_EQ(process(set.get()), SOR_E_SETFAILED);
    EXPECT_TRUE(chainHolds("Binary image set processing failed"));

    EXPECT_EQ(resultOf(items[0]), std::make_pair(SOR_S_SUCCESS, std::string("Success")));
    const auto [failure, text] = resultOf(items[1]);
    EXPECT_TRUE(FAILED(failure));
    // The set returns one general code; the item keeps the specific HRESULT and its message text.
    EXPECT_EQ(text, com::errorMessageText(failure));
    EXPECT_EQ(resultOf(items[2]), std::make_pair(SOR_S_UNPROCESSED, std::string("Unprocessed")));
    EXPECT_EQ(statusOf(requests[2].get()), REQUEST_NEED_PROCESS);

    // Two progress messages, the set's diagnostic and the image's own for the missing block.
    const auto seen = recorder.waitFor(4);
    std::vector<int32_t> progress;
    int32_t diagnostics = 0;
    for (const auto& message : seen) {
        if (message.identifier == 103) progress.push_back(message.processed);
        if (message.identifier == 2) ++diagnostics;
    }
    // The failing item counts as processed, so progress reaches 2, and the third item adds no
    // message.
    EXPECT_EQ(progress, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(diagnostics, 1);
}

TEST_F(HarnixImageRequest, RefusesSetsOfOtherRequests) {
    std::vector<com::Ptr<IQzSetItem>> none;
    // An empty set has nothing to refuse and succeeds.
    EXPECT_EQ(process(setOf({}, none).get()), S_OK);

    std::vector<com::Ptr<IQzSetItem>> items;
    auto set = setOf({readRequest(0x1000, 2), com::create<IQzRequest>("Halvard.MfpReadRequest")},
                     items);
    EXPECT_EQ(process(set.get()), SOR_E_INVALIDSET);
    EXPECT_TRUE(chainHolds("IQzBinImageRequest request expected"));
    // The first item was still carried out, so SOR_E_INVALIDSET does not mean that the set was
    // left untouched.
    EXPECT_EQ(resultOf(items[0]), std::make_pair(SOR_S_SUCCESS, std::string("Success")));
}

}  // namespace
}  // namespace image::test
