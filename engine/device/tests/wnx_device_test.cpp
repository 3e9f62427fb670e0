// WnxDevice against the recording library double: opening, sharing, closing and single
// requests, with the messages the process's message manager delivers.
#include <gtest/gtest.h>

#include <string>

#include "byte_array_variant.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "kernel_testsupport/log_capture.h"
#include "mfp_requests.h"
#include "testsupport/install_root.h"
#include "wnx_device_fixture.h"

namespace brastle {
namespace {

using testing::errorText;
// Runs the device object against the recording library double and checks both sides: the HRESULT,
// error text and state a client sees, and the exact library calls and posted messages behind them.
// A device is opened from an XML configuration, handles requests through Process and is closed;
// objects whose configurations name the same device share one library handle, tracked in a table
// common to all objects. Tests often clear the call record after the setup, so that a following
// check covers one step alone. The final test works without the double and opens the registered
// class on the library itself.
std::string simulator(const std::string& port = "", const std::string& local = "F9") {
    return testing::j1939Configuration(port, local);
}

class BrastleWnxDevice : public testing::WnxDeviceFixture {};

TEST_F(BrastleWnxDevice, OpenHandsTheLibraryTheConfiguredDevice) {
    auto d = device();
    ASSERT_EQ(open(d, simulator()), S_OK) << errorText();
    tagDeviceStateEnum state{};
    d->get_State(&state);
    EXPECT_EQ(state, BRASTLE_OPEN);
    const auto calls = api_.calls();
    ASSERT_GE(calls.size(), 2u);
    // One call is recorded before the open, so the open is at index 1 here. Where a test clears
    // the record first, it is at index 0.
    EXPECT_EQ(calls[1].name, "wnxOpenDevice");
    // The source address F9 in the configuration is hexadecimal: 15 x 16 + 9 gives local=249.
    EXPECT_EQ(calls[1].args,
              "port=12 irq=0 pcPortAddr=0 pcMemAddr=0 dla=9 protocol=0 channel=0 pcBaud=5 "
              "dlaBaud=5 password=\"\" piggyback=0 local=249 remote=0 options={name=\"j1939.txt\" "
              "protocolString=null word=0 flags=6}");
    EXPECT_EQ(messages_.identifiers(1), std::vector<int32_t>{MSG_PROG_OPENDEVSUCCESS});

    // With the record cleared, the empty list below proves that the second open is refused without
    // asking the library.
    api_.clearCalls();
    EXPECT_EQ(open(d, simulator()), E_FAIL);
    EXPECT_NE(errorText().find("WnxDevice is open already!"), std::string::npos);
    EXPECT_TRUE(api_.calls().empty());
    EXPECT_EQ(d->Close(), S_OK);
}

TEST_F(BrastleWnxDevice, BadConfigurationsFailBeforeAnyLibraryCall) {
    auto d = device();
    api_.clearCalls();
    // The first text is not XML at all, while the second parses but lacks the expected elements,
    // so the two rows fail at different stages and with different messages. The same object is
    // used for both, as a failed open leaves it uninitialized and ready for another try.
    struct Row {
        std::string xml;
        const char* text;
    } rows[] = {
        {"not xml", "Failed to load the input XML string into a DOM!"},
        {"<c><protocol/></c>", "Fail to read xml configuration file correctly."},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(open(d, row.xml), E_FAIL) << row.xml;
        EXPECT_NE(errorText().find(row.text), std::string::npos) << row.xml;
    }
    EXPECT_TRUE(api_.calls().empty());
    tagDeviceStateEnum state{};
    d->get_State(&state);
    EXPECT_EQ(state, BRASTLE_UNINITIALIZE);
}

TEST_F(BrastleWnxDevice, TwoObjectsShareOneLibraryDeviceAndTheLastCloseClosesIt) {
    auto first = device();
    auto second = device();
    ASSERT_EQ(open(first, simulator()), S_OK);
    ASSERT_EQ(open(second, simulator()), S_OK);
    // Both opens reach the library. The second then turns out to name a device already in the
    // table, so its own handle is closed and it takes over the first one's; this is the single
    // wnxCloseDevice counted below.
    EXPECT_EQ(first->deviceHandle(), second->deviceHandle());
    EXPECT_EQ(CWnxDevice::openDeviceCount(), 1u);
    // The second object's own library device was closed again.
    EXPECT_EQ(api_.count("wnxCloseDevice"), 1u);

    // The first Close only gives up a share, so the count stays at 1. The second gives up the last
    // share and brings it to 2.
    EXPECT_EQ(first->Close(), S_OK);
    EXPECT_EQ(api_.count("wnxCloseDevice"), 1u);
    EXPECT_EQ(second->Close(), S_OK);
    EXPECT_EQ(api_.count("wnxCloseDevice"), 2u);
    EXPECT_EQ(CWnxDevice::openDeviceCount(), 0u);
    // Each object announces its open, but the close is announced once, for the Close that really
    // ended the library device.
    EXPECT_EQ(messages_.identifiers(3),
              (std::vector<int32_t>{MSG_PROG_OPENDEVSUCCESS, MSG_PROG_OPENDEVSUCCESS,
                                    MSG_PROG_CLOSEDEVSUCCESS}));
}

// The device stays shared after the object that opened it is gone.
TEST_F(BrastleWnxDevice, ASharedDeviceOutlivesTheObjectThatOpenedIt) {
    auto second = device();
    {
        // This object is released at the end of the block without a Close, while `second` still
        // holds its share.
        auto first = device();
        ASSERT_EQ(open(first, simulator()), S_OK);
        ASSERT_EQ(open(second, simulator()), S_OK);
    }
    auto third = device();
    api_.clearCalls();
    ASSERT_EQ(open(third, simulator()), S_OK);
    EXPECT_EQ(third->deviceHandle(), second->deviceHandle());
    // With a device already open, the library is asked with piggyback=1, where the very first open
    // passes piggyback=0.
    EXPECT_NE(api_.calls()[0].args.find("piggyback=1"), std::string::npos);
    EXPECT_EQ(CWnxDevice::openDeviceCount(), 1u);
}

TEST_F(BrastleWnxDevice, EqualAddressesOnAnotherPortAreAnotherDevice) {
    auto first = device();
    auto second = device();
    // Source and destination addresses are equal and only the port differs. That is enough for two
    // table entries, and no surplus handle has to be closed.
    ASSERT_EQ(open(first, simulator("1")), S_OK);
    ASSERT_EQ(open(second, simulator("2")), S_OK);
    EXPECT_NE(first->deviceHandle(), second->deviceHandle());
    EXPECT_EQ(CWnxDevice::openDeviceCount(), 2u);
    EXPECT_EQ(api_.count("wnxCloseDevice"), 0u);
}

TEST_F(BrastleWnxDevice, UnreadableDeviceInformationStillOpensWithoutATableEntry) {
    auto d = device();
    // The device information is what the table entry depends on. When it cannot be read the open
    // still succeeds, but the count stays at 0.
    api_.script("wnxGetDeviceInfo", 8);
    ASSERT_EQ(open(d, simulator()), S_OK);
    tagDeviceStateEnum state{};
    d->get_State(&state);
    EXPECT_EQ(state, BRASTLE_OPEN);
    EXPECT_EQ(CWnxDevice::openDeviceCount(), 0u);
}

TEST_F(BrastleWnxDevice, AFailedLibraryCloseKeepsTheDeviceOpenForTheNextClose) {
    auto d = device();
    ASSERT_EQ(open(d, simulator()), S_OK);
    // Only the next close is scripted to fail, so the second Close reaches the library again and
    // succeeds. Had the first one dropped the handle or the table entry, the library device could
    // no longer be closed.
    api_.script("wnxCloseDevice", 119);
    EXPECT_EQ(d->Close(), E_FAIL);
    EXPECT_NE(errorText().find("WnxDevice Close failed, WNX Status = 119"), std::string::npos);
    tagDeviceStateEnum state{};
    d->get_State(&state);
    EXPECT_EQ(state, BRASTLE_OPEN);
    EXPECT_EQ(d->Close(), S_OK);
    EXPECT_EQ(api_.count("wnxCloseDevice"), 2u);
    EXPECT_EQ(CWnxDevice::openDeviceCount(), 0u);
}

TEST_F(BrastleWnxDevice, TheLastReleaseStopsTheLibraryOnce) {
    {
        auto first = device();
        // This object is never opened. It shows that the start and stop of the library do not go
        // by opened devices: with two objects and one open, each happens once.
        auto second = device();
        ASSERT_EQ(open(first, simulator()), S_OK);
    }
    // Counted after the block, when both objects are gone. The close was never asked for by the
    // test; releasing the opened object made it.
    EXPECT_EQ(api_.count("wnxInitialize"), 1u);
    EXPECT_EQ(api_.count("wnxTerminate"), 1u);
    EXPECT_EQ(api_.count("wnxCloseDevice"), 1u);
}

TEST_F(BrastleWnxDevice, ReadsFillTheRequest) {
    auto d = device();
    ASSERT_EQ(open(d, simulator()), S_OK);
    // The scripted bytes differ from the zeros that read() puts in the request, so finding them
    // afterwards proves that the answer was copied in.
    api_.scriptReadData({0xAB, 0xCD});
    auto request = read(2, 2);
    ASSERT_EQ(d->Process(request.get()), S_OK) << errorText();
    tagRequestStatusEnum status{};
    request->get_ReqStatus(&status);
    EXPECT_EQ(status, REQUEST_SUCCESS);
    com::Variant data;
    request->get_ReqData(data.out());
    CByteArrayVariant bytes(data.get());
    uint8_t got[2] = {};
    ASSERT_TRUE(bytes.copyTo(2, got));
    EXPECT_EQ(got[0], 0xAB);
    EXPECT_EQ(got[1], 0xCD);
    // The read goes out with protocol=3, although the open of the same device passes protocol=0.
    EXPECT_NE(api_.calls().back().args.find("protocol=3"), std::string::npos);
}

// A lost connection is announced before the read's own failure; another failure is not.
TEST_F(BrastleWnxDevice, FailedReadsPostTheirMessages) {
    auto d = device();
    ASSERT_EQ(open(d, simulator()), S_OK);
    // Status 22 posts two messages, the lost connection and then the failed read; status 23 below
    // posts only the failed read. With the message of the open that makes the four awaited.
    api_.scriptRequest(22);
    EXPECT_EQ(d->Process(read(2, 2).get()), E_FAIL);
    EXPECT_NE(errorText().find("WnxDevice Read failed, WNX Status = 22"), std::string::npos);
    api_.scriptRequest(23);
    EXPECT_EQ(d->Process(read(2, 2).get()), E_FAIL);
    const auto received = messages_.waitFor(4);
    std::vector<int32_t> ids;
    for (const auto& r : received) ids.push_back(r.identifier);
    EXPECT_EQ(ids, (std::vector<int32_t>{MSG_PROG_OPENDEVSUCCESS, MSG_DIAG_CONNECTION_LOST,
                                         MSG_DIAG_DATAREADFAIL, MSG_DIAG_DATAREADFAIL}));
    EXPECT_EQ(received[1].parameterNames(), (std::vector<std::string>{"Brastle", "DeviceAddress"}));
    EXPECT_EQ(received[2].parameterNames(), std::vector<std::string>{"WNX_Status"});
    tagDeviceStateEnum state{};
    d->get_State(&state);
    // Even the lost connection leaves the state at open; a failed read does not close the device.
    EXPECT_EQ(state, BRASTLE_OPEN);
}

TEST_F(BrastleWnxDevice, RequestsThatCannotRunFailWithoutALibraryCall) {
    auto d = device();
    // The device has not been opened yet, so this request fails on the connection check.
    EXPECT_EQ(d->Process(read(2, 2).get()), E_FAIL);
    EXPECT_NE(errorText().find("WnxDevice is not Connected."), std::string::npos);
    ASSERT_EQ(open(d, simulator()), S_OK);
    api_.clearCalls();

    EXPECT_EQ(d->Process(nullptr), E_FAIL);
    EXPECT_NE(errorText().find("Request is empty."), std::string::npos);
    // The request asks for 4 bytes but its array holds 2, and it is refused before the library
    // could write past the end.
    EXPECT_EQ(d->Process(read(4, 2).get()), E_INVALIDARG);

    auto empty = com::make<CMfpReadRequest>();
    empty->put_ReadName(0x10);
    empty->put_ReqDataLength(2);
    EXPECT_EQ(d->Process(empty.get()), E_FAIL);
    EXPECT_NE(errorText().find("Error: No data buffer for the read Request."), std::string::npos);
    EXPECT_TRUE(api_.calls().empty());
    const auto received = messages_.waitFor(3);
    // Index 0 is the refusal before the open and index 2 the first one after it; the message of
    // the successful open lies between them.
    EXPECT_EQ(received[0].identifier, MSG_DIAG_OTHERERROR);  // before the open
    EXPECT_EQ(received[2].identifier, MSG_DIAG_OTHERERROR);
}

TEST_F(BrastleWnxDevice, ItsConfigurationHandsTheOptionWordToTheLibrary) {
    auto d = device();
    ASSERT_EQ(open(d, simulator()), S_OK);
    com::Ptr<IQzConfiguration> configuration = d.as<IQzConfiguration>();
    ASSERT_TRUE(configuration);
    api_.clearCalls();
    // The device is already open, so the new option word goes to the library at once, for this
    // device's handle. ENABLE for this entry gives options=0.
    EXPECT_EQ(configuration->put_Configuration(com::Bstr(
                  "<Configuration><Optimizations><Split2AvoidTransp>ENABLE</Split2AvoidTransp>"
                  "</Optimizations></Configuration>")),
              S_OK);
    ASSERT_EQ(api_.callNames(), std::vector<std::string>{"wnxChangeSingleInstOpt"});
    EXPECT_EQ(api_.calls()[0].args, "device=" + std::to_string(d->deviceHandle()) + " options=0");
}

TEST_F(BrastleWnxDevice, ACommandOfNoDataGoesWithoutData) {
    auto d = device();
    ASSERT_EQ(open(d, simulator()), S_OK);
    auto command = com::make<CMfpCommandRequest>();
    command->put_Command(MFP_STOP_BROADCAST);
    uint8_t bytes[4] = {1, 2, 3, 4};
    CByteArrayVariant data(4, bytes);
    command->put_ReqData(*data.variant());
    // The length decides, not the array: with 4 bytes attached and a length of 0, the library gets
    // a null data pointer.
    command->put_ReqDataLength(0);
    ASSERT_EQ(d->Process(command.get()), S_OK) << errorText();
    EXPECT_NE(api_.calls().back().args.find("length=0 data=null"), std::string::npos)
        << api_.calls().back().args;
}

TEST_F(BrastleWnxDevice, ACommandOfDataWithoutItsBytesFailsWithoutALibraryCall) {
    auto d = device();
    ASSERT_EQ(open(d, simulator()), S_OK);
    api_.clearCalls();
    auto command = com::make<CMfpCommandRequest>();
    command->put_Command(MFP_STOP_BROADCAST);
    // A length is set but no data, which is the reverse of the test above and is an error.
    command->put_ReqDataLength(2);
    EXPECT_EQ(d->Process(command.get()), E_FAIL);
    EXPECT_NE(errorText().find("Error: No data buffer for the command Request."),
              std::string::npos);
    // Data that is there but holds no bytes.
    com::Variant numbers = com::Variant::fromArray(SafeArrayCreateVector(VT_I4, 0, 2));
    ASSERT_EQ(command->put_ReqData(numbers.get()), S_OK);
    EXPECT_EQ(d->Process(command.get()), E_FAIL);
    EXPECT_NE(errorText().find("Error: No data buffer is empty."), std::string::npos)
        << errorText();
    EXPECT_TRUE(api_.calls().empty());
    tagDeviceStateEnum state{};
    d->get_State(&state);
    EXPECT_EQ(state, BRASTLE_OPEN);
}

TEST_F(BrastleWnxDevice, ThePasswordKeepsTheLowBytesOfSixCharacters) {
    auto d = device();
    // Six characters are always kept: "abc" is filled up with zeros, "abcdefgh" loses its last
    // two, and U+0141 keeps only its low byte 0x41, which is "A". The explicit lengths are needed
    // because a zero would otherwise end the string literal. All rows use one device, so a short
    // password must also wipe out the longer one before it.
    struct Row {
        std::u16string put;
        std::u16string got;
    } rows[] = {
        {u"abc", std::u16string(u"abc\0\0\0", 6)},
        {u"abcdefgh", u"abcdef"},
        {u"\u0141", std::u16string(u"A\0\0\0\0\0", 6)},
        {u"", std::u16string(6, u'\0')},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(d->put_Password(com::Bstr(row.put)), S_OK);
        com::Bstr got;
        ASSERT_EQ(d->get_Password(got.out()), S_OK);
        EXPECT_EQ(std::u16string(got.view()), row.got);
    }
    d->put_Password(com::Bstr(u"PASSWD"));
    // The capture must be in place before the open, since the open is what writes the password
    // field to the log.
    kernel::testsupport::LogCapture log;
    ASSERT_EQ(open(d, simulator()), S_OK);
    EXPECT_NE(api_.calls()[1].args.find("password=\"PASSWD\""), std::string::npos);
    // The library gets the password; the log does not.
    EXPECT_NE(log.text().find("password=******"), std::string::npos);
    EXPECT_EQ(log.text().find("PASSWD"), std::string::npos);
    EXPECT_EQ(d->get_Password(nullptr), E_POINTER);
    EXPECT_NE(errorText().find("The pointer supplied for the return value was empty."),
              std::string::npos);
}

TEST_F(BrastleWnxDevice, TheDeviceConfigurationIsTheRootLastOpened) {
    auto d = device();
    com::Bstr text;
    // Before any open there is no configuration to return, and this gives E_POINTER although the
    // pointer passed in is valid.
    EXPECT_EQ(d->get_DeviceConfiguration(text.out()), E_POINTER);
    EXPECT_NE(errorText().find("The pointer supplied was empty."), std::string::npos);
    ASSERT_EQ(open(d, simulator()), S_OK);
    ASSERT_EQ(d->get_DeviceConfiguration(text.out()), S_OK);
    EXPECT_EQ(text.ansi(), simulator());
}

// A client without the vtable (a script) reaches the device through IDispatch by name.
TEST_F(BrastleWnxDevice, ScriptClientsOpenReadAndCloseByName) {
    auto d = device();
    com::Ptr<IDispatch> dispatch = d.as<IQzWnxDevice>().as<IDispatch>();
    auto idOf = [&](const char16_t* name) {
        // GetIDsOfNames takes pointers to non-const characters, so the constness of the literal
        // has to be cast away.
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = -1;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << id;
        return id;
    };
    const char16_t* names[] = {u"Password", u"State", u"Open", u"Process",
                               u"Close", u"DeviceConfiguration", u"DeviceInfo"};
    // The ids follow the order of the list, starting at 1. The calls below rely on them: State is
    // 2, Open 3, Process 4 and Close 5.
    for (DISPID i = 0; i < 7; ++i) EXPECT_EQ(idOf(names[i]), i + 1);

    auto call = [&](DISPID id, uint16_t flags, std::vector<com::Variant> arguments) {
        // An empty vector has no element 0, so it must be passed as null. Invoke expects arguments
        // in reverse order, which does not show here because no call passes more than one.
        DISPPARAMS params{arguments.empty() ? nullptr : arguments[0].ptr(), nullptr,
                          uint32_t(arguments.size()), 0};
        com::Variant result;
        const HRESULT hr = dispatch->Invoke(id, IID_NULL, 0, flags, &params, result.ptr(),
                                            nullptr, nullptr);
        return std::make_pair(hr, std::move(result));
    };
    std::vector<com::Variant> configuration;
    configuration.emplace_back(simulator());
    EXPECT_EQ(call(3, DISPATCH_METHOD, std::move(configuration)).first, S_OK) << errorText();
    api_.scriptReadData({0x12, 0x34});
    auto request = read(2, 2);
    std::vector<com::Variant> argument;
    // The request travels as an IDispatch variant, the form in which a script would hold it, and
    // Process has to find the request interface from there.
    argument.emplace_back(request.as<IQzMfpReadRequest>().as<IDispatch>().get());
    EXPECT_EQ(call(4, DISPATCH_METHOD, std::move(argument)).first, S_OK) << errorText();
    tagRequestStatusEnum status{};
    request->get_ReqStatus(&status);
    EXPECT_EQ(status, REQUEST_SUCCESS);
    auto [hr, state] = call(2, DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(state.ptr()->lVal, BRASTLE_OPEN);
    EXPECT_EQ(call(5, DISPATCH_METHOD, {}).first, S_OK);
    EXPECT_EQ(api_.count("wnxCloseDevice"), 1u);
}

// The reopen that automatic reconnection drives: the configuration last opened, again; a
// device the client closed meanwhile stays closed.
TEST_F(BrastleWnxDevice, InternalOpenReopensWithTheSavedConfiguration) {
    auto d = device();
    EXPECT_EQ(d->GetSessionState(), BRASTLE_UNINITIALIZE);
    // The port differs from the simulator's default configuration, so it can serve as a mark for
    // recognising this configuration in the later open.
    ASSERT_EQ(open(d, simulator("3")), S_OK);
    EXPECT_EQ(d->GetSessionState(), BRASTLE_OPEN);
    ASSERT_EQ(d->Close(), S_OK);
    EXPECT_EQ(d->GetSessionState(), BRASTLE_CLOSE);
    api_.clearCalls();
    // Takes no configuration: the port=3 found in the call comes from the one kept since Open,
    // which Close did not discard. The library itself is still running because the object is
    // alive, so only the open and the information query are recorded.
    ASSERT_EQ(d->InternalOpen(), S_OK) << errorText();
    ASSERT_EQ(api_.callNames(),
              (std::vector<std::string>{"wnxOpenDevice", "wnxGetDeviceInfo"}));
    EXPECT_NE(api_.calls()[0].args.find("port=3 "), std::string::npos);
    EXPECT_EQ(d->GetSessionState(), BRASTLE_OPEN);
    EXPECT_EQ(d->InternalDisconnect(-1), S_OK);
    EXPECT_EQ(d->Close(), S_OK);
}

}  // namespace
}  // namespace brastle

namespace brastle {
namespace {

// The registered class runs inside libbrastle on the data-link library itself: a simulator
// script that does not exist fails the open with the library's status, and the device answers
// its aggregated configuration's interfaces.
TEST(BrastleWnxDeviceClass, CreatedByProgIdOpensThroughTheLibrary) {
    testsupport::BuildRootScope root;
    com::Ptr<IQzWnxDevice> device = com::create<IQzWnxDevice>("Halvard.WnxDevice");
    ASSERT_TRUE(device);
    EXPECT_TRUE(device.as<IQzConfiguration>());
    EXPECT_TRUE(device.as<IQzConfigurationData>());
    std::string configuration = simulator();
    // The 9 is the length of "j1939.txt", so exactly the script name is exchanged and the XML
    // around it stays intact.
    configuration.replace(configuration.find("j1939.txt"), 9, "/nonexistent/none.txt");
    EXPECT_EQ(device->Open(com::Bstr(configuration)), E_FAIL);
    const std::string text = errorText();
    // Only the text before the number is compared, as the status comes from the library itself and
    // is not scripted here.
    EXPECT_NE(text.find("WnxDevice Open failed, WNX Status = "), std::string::npos) << text;
    // Closing after a failed open is not an error.
    EXPECT_EQ(device->Close(), S_OK);
}

}  // namespace
}  // namespace brastle
