// The library request record built from request objects.
#include <gtest/gtest.h>

#include "com/activation.h"
#include "device/mfp_request.h"
#include "mfp_requests.h"
#include "request_object.h"
#include "wnx_request.h"

namespace brastle {
namespace {

// A read by name keeps the two parts apart: the name goes into params.read.name unchanged and the
// offset alone becomes params.read.address, so 0x4000 with offset 6 gives name 0x4000 and address
// 6.
TEST(BrastleWnxRequest, ReadByNameWithOffset) {
    auto read = com::make<CMfpReadRequest>();
    read->put_ReadName(0x4000);
    read->put_ReadOffset(6);
    read->put_ReadType(MFP_GET_DATA_BY_NTN_OFFSET);
    read->put_ReqDataLength(4);
    read->put_Timeout(2500);
    read->put_Retries(2);
    read->put_MfpInstProtocol(BRASTLE_MFPJ1708_32);
    read->put_ReqStatus(REQUEST_SUCCESS);

    // Building the record also writes to the request: the status set to REQUEST_SUCCESS above
    // reads REQUEST_NEED_PROCESS afterwards, which the last check relies on.
    const CWnxRequest record(read.get(), 0x21);
    EXPECT_EQ(record.type, BRASTLE_READ);
    EXPECT_EQ(record.params.read.length, 4u);
    EXPECT_EQ(record.params.read.readType, 3u);
    EXPECT_EQ(record.params.read.name, 0x4000u);
    EXPECT_EQ(record.params.read.address, 6u);
    for (uint8_t b : record.params.read.reserved) EXPECT_EQ(b, 0);
    // The unary plus hands EXPECT_EQ a promoted temporary instead of a reference to the field, and
    // makes a byte-sized value print as a number.
    EXPECT_EQ(+record.link.device, 0x21);
    EXPECT_EQ(+record.link.timeoutMs, 2500u);
    // Retries pass through as they are: 2 retries become 2 tries, with no extra one for the first
    // attempt.
    EXPECT_EQ(+record.link.tries, 2);
    EXPECT_EQ(+record.link.instructionProtocol, 2);
    tagRequestStatusEnum status{};
    read->get_ReqStatus(&status);
    EXPECT_EQ(status, REQUEST_NEED_PROCESS);
}

// Without a name, address and offset are summed (0xC000 + 4 = 0xC004) and the name field holds
// 0xFFFFFFFF as its "no name" value.
TEST(BrastleWnxRequest, ReadByAddressAddsTheOffset) {
    auto read = com::make<CMfpReadRequest>();
    read->put_Address(0xC000);
    read->put_ReadOffset(4);
    const CWnxRequest record(read.get(), 1);
    EXPECT_EQ(record.params.read.name, 0xFFFFFFFFu);
    EXPECT_EQ(record.params.read.address, 0xC004u);
    EXPECT_EQ(+record.link.instructionProtocol, 3);  // the unresolved default
}

// Method and type are translated, not copied: method 0 becomes 5 and type 7 becomes 4. As with a
// named read, the offset 2 lands in the address field.
TEST(BrastleWnxRequest, WriteMapsTypeAndMethod) {
    auto write = com::make<CMfpWriteRequest>();
    write->put_WriteName(0x10);
    write->put_WriteOffset(2);
    write->put_WriteMethod(tagMfpWriteMethodEnum(0));
    write->put_WriteType(tagMfpWriteTypeEnum(7));
    write->put_ReqDataLength(8);
    const CWnxRequest record(write.get(), 1);
    EXPECT_EQ(record.type, BRASTLE_WRITE);
    EXPECT_EQ(record.params.write.writeMethod, 5u);
    EXPECT_EQ(record.params.write.writeType, 4u);
    EXPECT_EQ(record.params.write.address, 2u);
    EXPECT_EQ(record.params.write.length, 8u);
}

// Each table is probed with listed numbers and with numbers outside it, which must fall back to a
// fixed answer instead of failing.
TEST(BrastleWnxRequest, NumbersOfTheTables) {
    struct Case {
        int32_t com, library;
    };
    // The last four cases (24, 0, -1, 33) have no entry and give 11, the same number that 12 maps
    // to.
    for (Case c : {Case{32, 27}, Case{28, 41}, Case{31, 44}, Case{12, 11}, Case{8, 7},
                   Case{15, 14}, Case{1, 0}, Case{23, 22}, Case{25, 24}, Case{27, 26},
                   Case{24, 11}, Case{0, 11}, Case{-1, 11}, Case{33, 11}})
        EXPECT_EQ(libraryCommand(c.com), c.library) << c.com;
    // Here 0 and 9 fall back to 4, which is also the answer for 4 itself.
    for (Case c : {Case{1, 1}, Case{2, 3}, Case{3, 2}, Case{4, 4}, Case{5, 0}, Case{0, 4},
                   Case{9, 4}})
        EXPECT_EQ(int32_t(libraryAccessType(c.com)), c.library) << c.com;
    // Numbers 1 to 4 move down by one; 0 and 5 fall back to 3.
    for (Case c : {Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{4, 3}, Case{5, 3}, Case{0, 3}})
        EXPECT_EQ(libraryInstructionProtocol(c.com), c.library) << c.com;
}

TEST(BrastleWnxRequest, CommandGivesItsNumberAndDataLength) {
    auto command = com::make<CMfpCommandRequest>();
    command->put_Command(MFP_SHUTDOWN_ENGINE);
    command->put_ReqDataLength(3);
    command->put_MfpInstProtocol(BRASTLE_MFPJ1939);
    const CWnxRequest record(command.get(), 1);
    EXPECT_EQ(record.type, BRASTLE_COMMAND);
    EXPECT_EQ(record.params.command, 41);
    EXPECT_EQ(record.commandDataLength, 3);
    EXPECT_EQ(+record.link.instructionProtocol, 3);
}

TEST(BrastleWnxRequest, RequestsWithoutTheirKindAreUnknown) {
    // A plain request that says read offers no Mfp interface.
    auto plain = com::make<CRequest>();
    plain->put_ReqType(BRASTLE_READ);
    EXPECT_EQ(CWnxRequest(plain.get(), 1).type, BRASTLE_UNKNOWN);
    // Another protocol is never read further, and its status stays.
    plain->put_ReqProtocol(REQUEST_VORN);
    plain->put_ReqStatus(REQUEST_SUCCESS);
    plain->put_Timeout(100);
    // The link settings are filled in even when the type stays unknown, so the timeout of 100
    // still arrives.
    const CWnxRequest vorn(plain.get(), 1);
    EXPECT_EQ(vorn.type, BRASTLE_UNKNOWN);
    EXPECT_EQ(+vorn.link.timeoutMs, 100u);
    tagRequestStatusEnum status{};
    plain->get_ReqStatus(&status);
    EXPECT_EQ(status, REQUEST_SUCCESS);
}

// The record must hold a reference of its own, since callers may drop theirs while it is in use.
TEST(BrastleWnxRequest, KeepsTheRequestAliveUntilDestroyed) {
    com::Ptr<IQzRequest> request = com::make<CMfpReadRequest>();
    IQzRequest* raw = request.get();
    auto record = std::make_unique<CWnxRequest>(raw, 1);
    // Drops the test's reference; from here on the record's reference alone keeps the object
    // valid.
    request = nullptr;
    // Starts at -1 so that the 0 checked below proves get_Timeout wrote a value.
    int32_t timeout = -1;
    EXPECT_EQ(record->request->get_Timeout(&timeout), S_OK);
    EXPECT_EQ(timeout, 0);
    record.reset();
}

}  // namespace
}  // namespace brastle
