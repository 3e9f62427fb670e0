// The Vorn request component: argument checks, fixed properties, response code texts and the
// wait rule of an asynchronous request.
#include "device/vorn_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "com/activation.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "testsupport/install_root.h"
#include "thread_error_text.h"
#include "vorn_request_object.h"

namespace brastle {
namespace {

using testing::errorText;

// Checks the Vorn request object without any device behind it: what its setters refuse, which
// record an instruction leaves in get_VornData, which text belongs to a response code, and when a
// read of the data may return. Most tests make the object directly, while the first goes through
// its ProgID and so needs the build root in place. The helpers at the top build the variants the
// tests pass in: a one-dimensional byte array, which is accepted, and a two-dimensional one, which
// is not.
com::Variant bytes(std::initializer_list<uint8_t> values) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(values.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::copy(values.begin(), values.end(), static_cast<uint8_t*>(data));
    SafeArrayUnaccessData(array);
    return com::Variant::fromArray(array);
}

com::Variant twoDimensional() {
    // Two dimensions of two elements each. The element type is right, so only the number of
    // dimensions can cause the refusal.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    return com::Variant::fromArray(SafeArrayCreate(VT_UI1, 2, bounds));
}

TEST(VornRequest, IsMadeByProgIdAsAVornRequestOfTheBrastleKind) {
    testsupport::BuildRootScope root;
    com::Ptr<IQzVornRequest> request;
    ASSERT_EQ(com::createInstance("Halvard.VornRequest", request), S_OK);
    tagRequestTypeEnum type{};
    tagReqProtocolEnum protocol{};
    request->get_ReqType(&type);
    request->get_ReqProtocol(&protocol);
    EXPECT_EQ(type, BRASTLE_VORN);
    EXPECT_EQ(protocol, REQUEST_VORN);
    EXPECT_EQ(request->put_ReqProtocol(REQUEST_MFP), E_ACCESSDENIED);
    EXPECT_NE(errorText().find("This method is not available to clients."), std::string::npos);
    EXPECT_EQ(request->put_ReqType(BRASTLE_READ), E_NOTIMPL);
    // Read again to show that the refused setter left the type as it was.
    request->get_ReqType(&type);
    EXPECT_EQ(type, BRASTLE_VORN);
}

TEST(VornRequest, RefusesBadInstructionArguments) {
    auto request = com::make<CVornRequest>();
    // A length of zero is answered with E_POINTER, although no pointer is passed; the negative
    // timeout and the zero data length below give E_INVALIDARG.
    EXPECT_EQ(request->GetDataByAddress(0x1000, 0), E_POINTER);
    EXPECT_NE(errorText().find("Invalid data length."), std::string::npos);

    com::Variant flat = twoDimensional();
    com::Variant number(int32_t{5});
    // One value is an array of the wrong shape and the other is no array at all; both get the same
    // error code and text.
    for (VARIANT* bad : {flat.ptr(), number.ptr()}) {
        EXPECT_EQ(request->GetParametersByID(bad), E_INVALIDARG);
        EXPECT_NE(errorText().find("Input is not of SafeArray type."), std::string::npos);
        EXPECT_EQ(request->SetDataByAddress(1, 2, bad), E_INVALIDARG);
    }
    EXPECT_EQ(request->SetDataByAddress(1, 2, nullptr), E_POINTER);
    EXPECT_EQ(request->put_Timeout(-1), E_INVALIDARG);
    EXPECT_EQ(request->put_ReqDataLength(0), E_INVALIDARG);
    EXPECT_NE(errorText().find("DataLength should be greater than zero."), std::string::npos);
}

TEST(VornRequest, RecordsOneInstructionAtATime) {
    // One object serves all three instructions, so each record must show the latest instruction in
    // place of the one before.
    auto request = com::make<CVornRequest>();
    com::Variant parameters = bytes({0, 0, 0x10, 0x01});
    ASSERT_EQ(request->GetParametersByID(parameters.ptr()), S_OK);
    tagQzVornRequestDataStruct record{};
    ASSERT_EQ(request->get_VornData(&record), S_OK);
    EXPECT_EQ(record.instruction, VORN_GET_PARAMETERS_BY_ID);
    EXPECT_EQ(record.data.vt, VT_ARRAY | VT_UI1);
    // The variant in the filled record belongs to the caller and must be cleared before the record
    // is filled again, or its array would leak.
    VariantClear(&record.data);

    com::Variant none = com::Variant::null();
    ASSERT_EQ(request->ExecuteOperation(0x12345, none.ptr()), S_OK);
    ASSERT_EQ(request->get_VornData(&record), S_OK);
    EXPECT_EQ(record.instruction, VORN_EXECUTE_OPERATION);
    EXPECT_EQ(record.operationID, 0x12345u);
    EXPECT_EQ(record.data.vt, VT_NULL);  // sent without argument bytes
    VariantClear(&record.data);

    ASSERT_EQ(request->GetDataByAddress(0x8000, 16), S_OK);
    ASSERT_EQ(request->get_VornData(&record), S_OK);
    EXPECT_EQ(record.instruction, VORN_GET_DATA_BY_ADDRESS);
    EXPECT_EQ(record.Address, 0x8000u);
    EXPECT_EQ(record.length, 16u);
    VariantClear(&record.data);
}

TEST(VornRequest, DescribesResponseCodes) {
    const std::pair<uint16_t, const char*> table[] = {
        {0, "operation successfully completed."},
        {0xFFF4, "Client is not authorized to perform the operation."},
        {0xFFFA, "Unrecognized paramter ID."},
        {0xFFFD, "Server application is in a state unable to perform the command."},
        {0xFFFF, "Command not implemented yet."},
        {0x1234, "The response code is not recognized."},
    };
    auto request = com::make<CVornRequest>();
    for (const auto& [code, text] : table) {
        tagQzVornRequestDataStruct record{};
        // The record is read first and written back with only the response code changed, so the
        // other fields keep valid values.
        request->get_VornData(&record);
        record.ResponseCode = code;
        ASSERT_EQ(request->put_VornData(&record), S_OK);
        VariantClear(&record.data);
        com::Bstr description;
        ASSERT_EQ(request->get_ResponseCodeDescription(description.out()), S_OK);
        EXPECT_EQ(description.ansi(), text) << code;
    }
}

// An asynchronous request in process: ReqStatus answers at once, ReqData waits for completion.
TEST(VornRequest, AsynchronousReadsWaitForCompletion) {
    auto request = com::make<CVornRequest>();
    // -1 is VARIANT_TRUE, the COM form of a true boolean.
    request->put_Asynchronous(-1);
    ASSERT_EQ(request->put_ReqStatus(REQUEST_PROCESSING), S_OK);
    tagRequestStatusEnum status{};
    EXPECT_EQ(request->get_ReqStatus(&status), S_OK);
    EXPECT_EQ(status, REQUEST_PROCESSING);

    std::atomic<bool> completed{false};
    // The launch policy matters: a deferred call would not start until get(), and wait_for would
    // then report `deferred` and not `timeout`.
    auto reader = std::async(std::launch::async, [&] {
        com::Variant data;
        const HRESULT hr = request->get_ReqData(data.out());
        // `completed` is read after get_ReqData returns, so it is true only if the read really
        // lasted until the completion.
        return std::make_pair(hr, completed.load());
    });
    // The reader is parked on the completion; the layers complete through the base request.
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    com::Variant answer = bytes({1, 2, 3});
    request->baseRequest()->put_ReqData(answer.get());
    request->baseRequest()->put_ReqStatus(REQUEST_SUCCESS);
    // Set before setCompletion releases the reader; in the other order the reader could return and
    // still see false.
    completed = true;
    request->setCompletion();
    const auto [hr, afterCompletion] = reader.get();
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(afterCompletion);
}

}  // namespace
}  // namespace brastle
