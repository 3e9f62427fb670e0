// The request objects, made by ProgID through the build tree's registry store as clients make
// them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/error_info.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "device/brastle_classes.h"
#include "device/mfp_request.h"
#include "kernel/assign_msg_group.h"
#include "testsupport/install_root.h"
#include "testsupport/thread_error.h"

namespace {

// Fixture for tests that drive each request object purely through its COM interfaces: put a
// property, read it back, then compare the HRESULT and the error text left on the thread. Error
// information is state shared by all calls on the thread, so the constructor clears it and the
// helpers below take it off as they read it. A text must therefore be read right after the call
// that raised it, before another failing call replaces it.
class BrastleRequests : public ::testing::Test {
  protected:
    BrastleRequests() { SetErrorInfo(0, nullptr); }

    // The first record of the error the last call left: its raise text.
    static std::string raisedText() {
        // Taking the error removes it from the thread, so a second call without a new failure in
        // between returns an empty string. The text comes from the front record of the chain, and
        // an empty chain also gives an empty string instead of reading past its end.
        const testsupport::ThreadError error = testsupport::takeThreadError();
        return error.chain.empty() ? std::string() : error.chain.front().description;
    }
    // Also takes the error off the thread, so the text can't be read afterwards.
    static bool errorInfoLeft() { return testsupport::takeThreadError().present; }

    static com::Variant byteArray(std::vector<uint8_t> bytes) {
        com::Variant v;
        // EXPECT, not ASSERT, because a fatal assertion can't be used in a function that returns a
        // value.
        EXPECT_EQ(com::byteArrayVariant(bytes, v.ptr()), S_OK);
        return v;
    }

    // Members are built before the constructor body and destroyed after the test, so the scope
    // covers every creation by ProgID in a test.
    testsupport::BuildRootScope root_;
};

// What a fresh request reports. Length, wnxStatus, group and dataType start at values that differ
// from the expected defaults, so a getter that succeeds without writing its result still fails the
// test.
struct Defaults {
    int32_t timeout = 0;
    int16_t retries = 0;
    tagRequestTypeEnum type{};
    tagReqProtocolEnum protocol{};
    tagRequestStatusEnum status{};
    int32_t length = -1, wnxStatus = -1, group = 0;
    VARTYPE dataType = 0xFFFF;
};
// Reads the values through the common interface, whatever the kind of request. The getters'
// results aren't checked here; a getter that fails shows up as a wrong value in the caller's
// comparison.
Defaults defaultsOf(IQzRequest* request) {
    Defaults d;
    request->get_Timeout(&d.timeout);
    request->get_Retries(&d.retries);
    request->get_ReqType(&d.type);
    request->get_ReqProtocol(&d.protocol);
    request->get_ReqStatus(&d.status);
    request->get_ReqDataLength(&d.length);
    request->get_WnxStatus(&d.wnxStatus);
    // The message group belongs to a second interface of the same object, so it is reached by
    // QueryInterface.
    com::Ptr<IQzAssignMsgGroup> group;
    EXPECT_EQ(request->QueryInterface(iidOf<IQzAssignMsgGroup>(), group.putVoid()), S_OK);
    group->get_Group(&d.group);
    com::Variant data;
    request->get_ReqData(data.ptr());
    d.dataType = data.vt();
    return d;
}

TEST_F(BrastleRequests, NewRequestsReadTheirDefaults) {
    struct Case {
        const char* progId;
        tagRequestTypeEnum type;
    };
    // ProgIDs with and without the version suffix are mixed, so both forms have to resolve. The
    // type is the one default that differs between the kinds.
    for (const Case& c : {Case{"Halvard.Request", BRASTLE_UNKNOWN},
                          Case{"Halvard.Request.1", BRASTLE_UNKNOWN},
                          Case{"Halvard.MfpReadRequest", BRASTLE_READ},
                          Case{"Halvard.MfpWriteRequest.1", BRASTLE_WRITE},
                          Case{"Halvard.MfpCommandRequest", BRASTLE_COMMAND}}) {
        // Names the ProgID in every failure message of this pass, since the checks below are the
        // same for all rows.
        SCOPED_TRACE(c.progId);
        com::Ptr<IQzRequest> request;
        ASSERT_EQ(com::createInstance(c.progId, request), S_OK);
        const Defaults d = defaultsOf(request.get());
        EXPECT_EQ(d.timeout, 0);
        EXPECT_EQ(d.retries, 0);
        EXPECT_EQ(d.type, c.type);
        EXPECT_EQ(d.protocol, REQUEST_MFP);
        EXPECT_EQ(d.status, REQUEST_NEED_PROCESS);
        EXPECT_EQ(d.length, 0);
        EXPECT_EQ(d.wnxStatus, 0);
        EXPECT_EQ(d.group, -1);
        EXPECT_EQ(d.dataType, VT_EMPTY);
    }
    auto plain = com::create<IQzRequest2>("Halvard.Request");
    // Starts at 1 so that the expected 0 has to come from the getter.
    int32_t asynchronous = 1;
    plain->get_Asynchronous(&asynchronous);
    EXPECT_EQ(asynchronous, 0);

    auto read = com::create<IQzMfpReadRequest>("Halvard.MfpReadRequest");
    // One variable serves several getters. It goes from 0 to -1 and back to 0, so each expected
    // value differs from what the variable held before the call.
    int32_t value = 0;
    tagMfpReadTypeEnum readType{};
    tagMfpInstProtocolEnum protocol{};
    read->get_ReadName(&value);
    EXPECT_EQ(value, -1);
    read->get_Address(&value);
    EXPECT_EQ(value, 0);
    read->get_ReadType(&readType);
    EXPECT_EQ(readType, MFP_GET_DATA_BY_NTN);
    read->get_MfpInstProtocol(&protocol);
    EXPECT_EQ(protocol, BRASTLE_DEFAULT_INSTRUCTION_PROTOCOL);

    auto write = com::create<IQzMfpWriteRequest>("Halvard.MfpWriteRequest");
    tagMfpWriteMethodEnum method{};
    write->get_WriteMethod(&method);
    EXPECT_EQ(method, MFP_WRITE_AUTOMATIC);
    // The variable still holds 0 from the read request's address, so -1 proves that this getter
    // wrote it.
    write->get_WriteName(&value);
    EXPECT_EQ(value, -1);

    auto command = com::create<IQzMfpCommandRequest>("Halvard.MfpCommandRequest");
    tagMfpCommandEnum number{};
    command->get_Command(&number);
    EXPECT_EQ(number, MFP_STOP_BROADCAST);
}

// The range checks of the generic request and of the Mfp requests in front of it; a refused
// put keeps the old value.
TEST_F(BrastleRequests, RefusedPutsKeepTheOldValue) {
    for (const char* progId : {"Halvard.Request", "Halvard.MfpReadRequest"}) {
        SCOPED_TRACE(progId);
        // The two kinds refuse the same values with the same codes but word some of the texts
        // differently; this flag picks the wording.
        const bool mfp = std::string(progId) != "Halvard.Request";
        auto request = com::create<IQzRequest>(progId);

        // The largest int16_t is accepted, so the check has a lower bound and no upper bound
        // inside the type.
        EXPECT_EQ(request->put_Retries(32767), S_OK);
        EXPECT_EQ(request->put_Retries(-1), E_INVALIDARG);
        EXPECT_EQ(raisedText(), mfp ? "Retries should not be negative value."
                                    : "Retries should not be negative.");
        int16_t retries = 0;
        request->get_Retries(&retries);
        EXPECT_EQ(retries, 32767);

        EXPECT_EQ(request->put_Timeout(-5), E_INVALIDARG);
        EXPECT_EQ(raisedText(), mfp ? "Timeout should not be negative value."
                                    : "Timeout should not be negative.");

        // 237 is the highest status accepted. The refused values are the first one above it, one
        // below zero and one far above.
        EXPECT_EQ(request->put_WnxStatus(237), S_OK);
        for (int32_t bad : {238, -1, 300}) {
            EXPECT_EQ(request->put_WnxStatus(bad), E_INVALIDARG) << bad;
            EXPECT_EQ(raisedText(), "The value supplied falls out of range.");
        }
        // Reads the status after three refused puts: 237 must have survived all of them.
        int32_t status = 0;
        request->get_WnxStatus(&status);
        EXPECT_EQ(status, 237);
        // The description follows the stored status and begins with its number in brackets.
        request->put_WnxStatus(22);
        com::Bstr text;
        ASSERT_EQ(request->get_WnxStatusDescription(text.out()), S_OK);
        EXPECT_EQ(text.ansi(), "(22) WNX failed to transmit data to the datalink.");

        // A plain VT_I4 value has no array flag, which is enough to be refused.
        com::Variant integer{int32_t(5)};
        EXPECT_EQ(request->put_ReqData(*integer.ptr()), E_INVALIDARG);
        EXPECT_EQ(raisedText(), mfp ? "VARIANT newVal is  not a valid array."
                                    : "Input is not of SafeArray type.");

        // A null result pointer is answered with an error code and a text, not with a crash.
        EXPECT_EQ(request->get_Timeout(nullptr), E_POINTER);
        EXPECT_EQ(raisedText(), "The pointer supplied for the return value was empty.");
        EXPECT_EQ(request->get_ReqData(nullptr), E_POINTER);
    }
}

TEST_F(BrastleRequests, ReqDataTakesAnyArrayAndHandsOutIndependentCopies) {
    auto request = com::create<IQzRequest>("Halvard.Request");
    // Three 32-bit integers: the request takes an array of another element type than bytes.
    com::Variant ints;
    ints.ptr()->vt = VT_ARRAY | VT_I4;
    ints.ptr()->parray = SafeArrayCreateVector(VT_I4, 0, 3);
    EXPECT_EQ(request->put_ReqData(*ints.ptr()), S_OK);

    // This put replaces the integer array stored above.
    com::Variant bytes = byteArray({1, 2, 3});
    ASSERT_EQ(request->put_ReqData(*bytes.ptr()), S_OK);
    com::Variant out;
    ASSERT_EQ(request->get_ReqData(out.ptr()), S_OK);
    uint8_t* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(out.ptr()->parray, reinterpret_cast<void**>(&data)), S_OK);
    // Writes into the array that was handed out. The next get must still return 1, 2, 3, which
    // fails if the request shares its stored array with the caller.
    data[0] = 99;
    // Ends the access begun above. An array that is still locked can't be destroyed, so the
    // variant could not free it.
    SafeArrayUnaccessData(out.ptr()->parray);
    com::Variant again;
    ASSERT_EQ(request->get_ReqData(again.ptr()), S_OK);
    std::vector<uint8_t> stored;
    com::variantToBytes(*again.ptr(), stored);
    EXPECT_EQ(stored, (std::vector<uint8_t>{1, 2, 3}));

    // A by-reference array is stored as what it refers to.
    com::Variant byRef;
    byRef.ptr()->vt = VT_BYREF | VT_ARRAY | VT_UI1;
    // Points at the array pointer inside the other variant, which keeps ownership. The type read
    // back has lost VT_BYREF, so the request doesn't hold a pointer into the caller's variant.
    byRef.ptr()->pparray = &bytes.ptr()->parray;
    ASSERT_EQ(request->put_ReqData(*byRef.ptr()), S_OK);
    ASSERT_EQ(request->get_ReqData(again.ptr()), S_OK);
    EXPECT_EQ(again.vt(), VT_ARRAY | VT_UI1);
    byRef.ptr()->vt = VT_EMPTY;  // owns nothing

    // The array flag without an array.
    VARIANT empty{};
    empty.vt = VT_ARRAY | VT_UI1;
    EXPECT_EQ(request->put_ReqData(empty), E_INVALIDARG);
    // The by-reference form hides the null one level deeper: the pointer to the array pointer is
    // valid, but what it points at is null.
    SAFEARRAY* none = nullptr;
    empty.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    empty.pparray = &none;
    EXPECT_EQ(request->put_ReqData(empty), E_INVALIDARG);
}

TEST_F(BrastleRequests, DataLengthRulesDependOnTheKind) {
    // Zero is the case that splits the kinds: read and write requests refuse it, the generic and
    // command requests take it. A negative length is refused by all four, with a text that matches
    // the kind's own lower limit.
    struct Case {
        const char* progId;
        int32_t zeroResult;
        const char* negativeText;
    };
    for (const Case& c :
         {Case{"Halvard.Request", S_OK, "DataLength should be no less than zero."},
          Case{"Halvard.MfpReadRequest", E_INVALIDARG, "DataLength should be greater than zero."},
          Case{"Halvard.MfpWriteRequest", E_INVALIDARG, "DataLength should be greater than zero."},
          Case{"Halvard.MfpCommandRequest", S_OK, "DataLength should be no less than zero."}}) {
        SCOPED_TRACE(c.progId);
        auto request = com::create<IQzRequest>(c.progId);
        ASSERT_EQ(request->put_ReqDataLength(4), S_OK);
        EXPECT_EQ(request->put_ReqDataLength(0), c.zeroResult);
        // For two of the kinds the zero above was refused. Clearing the thread's error makes sure
        // the text read next belongs to the -1.
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(request->put_ReqDataLength(-1), E_INVALIDARG);
        EXPECT_EQ(raisedText(), c.negativeText);
    }
}

TEST_F(BrastleRequests, MfpRequestsKeepTheirTypeAndProtocol) {
    auto read = com::create<IQzRequest>("Halvard.MfpReadRequest");
    // The refusal code is the same in all three cases here, but only the write request's protocol
    // put leaves a text with it. The other two are checked to leave no error information.
    EXPECT_EQ(read->put_ReqType(BRASTLE_WRITE), E_ACCESSDENIED);
    EXPECT_FALSE(errorInfoLeft());
    tagRequestTypeEnum type{};
    read->get_ReqType(&type);
    EXPECT_EQ(type, BRASTLE_READ);

    auto write = com::create<IQzRequest>("Halvard.MfpWriteRequest");
    EXPECT_EQ(write->put_ReqProtocol(REQUEST_VORN), E_ACCESSDENIED);
    EXPECT_EQ(raisedText(), "This method is not available to clients.");
    auto command = com::create<IQzRequest>("Halvard.MfpCommandRequest");
    EXPECT_EQ(command->put_ReqProtocol(REQUEST_VORN), E_ACCESSDENIED);
    EXPECT_FALSE(errorInfoLeft());
    tagReqProtocolEnum protocol{};
    command->get_ReqProtocol(&protocol);
    EXPECT_EQ(protocol, REQUEST_MFP);

    // The group reaches the contained request.
    com::Ptr<IQzAssignMsgGroup> group;
    // Asked of the command request itself, so the client needs no knowledge of the inner object.
    ASSERT_EQ(command->QueryInterface(iidOf<IQzAssignMsgGroup>(), group.putVoid()), S_OK);
    ASSERT_EQ(group->put_Group(17), S_OK);
    int32_t value = 0;
    group->get_Group(&value);
    EXPECT_EQ(value, 17);
    EXPECT_EQ(group->get_Group(nullptr), E_POINTER);
}

TEST_F(BrastleRequests, NameAndAddressExcludeEachOther) {
    auto read = com::create<IQzMfpReadRequest>("Halvard.MfpReadRequest");
    read->put_Address(0x1234);
    read->put_ReadName(0x4000);
    // Starts at 1 so that the 0 expected for the address has to come from the getter.
    int32_t value = 1;
    read->get_Address(&value);
    // Setting the name has put the address back to its default 0; further down, setting the
    // address puts the name back to -1. The last put wins, so the order of the two calls matters
    // to a client.
    EXPECT_EQ(value, 0);
    read->get_ReadName(&value);
    EXPECT_EQ(value, 0x4000);
    read->put_Address(0x20);
    read->get_ReadName(&value);
    EXPECT_EQ(value, -1);
    // Stored as given.
    read->put_ReadType(tagMfpReadTypeEnum(9));
    tagMfpReadTypeEnum readType{};
    read->get_ReadType(&readType);
    EXPECT_EQ(readType, 9);

    auto write = com::create<IQzMfpWriteRequest>("Halvard.MfpWriteRequest");
    // The write request follows the same rule with its own name property.
    write->put_Address(0x1234);
    write->put_WriteName(7);
    write->get_Address(&value);
    EXPECT_EQ(value, 0);
    write->put_Address(8);
    write->get_WriteName(&value);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(write->get_WriteName(nullptr), E_POINTER);
}

// Late binding: DISPIDs carry their interface in the upper 16 bits and reach the properties.
TEST_F(BrastleRequests, NamesAndInvokeReachEveryInterface) {
    // The same property can have a different id in another class: Timeout is 0x10001 in the
    // generic request but 0x30001 in the read request. For example, 0x10065 splits into interface
    // 1 and member 0x65.
    struct Case {
        const char* progId;
        const char16_t* name;
        DISPID expected;
    };
    for (const Case& c : {Case{"Halvard.Request", u"Timeout", 0x10001},
                          Case{"Halvard.Request", u"Group", 0x20001},
                          Case{"Halvard.Request", u"Asynchronous", 0x30001},
                          Case{"Halvard.MfpReadRequest", u"Timeout", 0x30001},
                          Case{"Halvard.MfpReadRequest", u"ReadName", 0x10065},
                          Case{"Halvard.MfpReadRequest", u"Group", 0x20001},
                          Case{"Halvard.MfpCommandRequest", u"Command", 0x10064}}) {
        SCOPED_TRACE(c.progId);
        auto request = com::create<IDispatch>(c.progId);
        // GetIDsOfNames takes non-const strings, hence the cast.
        LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
        DISPID id = 0;
        ASSERT_EQ(request->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        EXPECT_EQ(id, c.expected);

        com::Variant value{int32_t(12)};
        // COM marks the new value of a property put as a named argument with this reserved id.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS put{value.ptr(), &named, 1, 1};
        ASSERT_EQ(request->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr,
                                  nullptr),
                  S_OK);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        com::Variant got;
        ASSERT_EQ(request->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, got.ptr(), nullptr,
                                  nullptr),
                  S_OK);
        // The value comes back as a 32-bit integer for every row, the enumeration-typed Command
        // included.
        EXPECT_EQ(got.vt(), VT_I4);
        EXPECT_EQ(got.ptr()->lVal, 12);
        // Interface number 4 is above the three used in the rows, so the call must be refused
        // instead of reaching some other member.
        EXPECT_EQ(request->Invoke(0x40001, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, got.ptr(),
                                  nullptr, nullptr),
                  DISP_E_MEMBERNOTFOUND);
    }
}

}  // namespace
