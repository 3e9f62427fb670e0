// WnxDevice against the recording library double: opening, sharing, closing and single
// requests, with the messages the process's message manager delivers.
#include <gtest/gtest.h>

#include <string>

#include "brastle_messages.h"
#include "byte_array_variant.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/error_info.h"
#include "com/variant.h"
#include "mfp_requests.h"
#include "recording_wnx_api.h"
#include "testsupport/install_root.h"
#include "wnx_api.h"
#include "wnx_device.h"

namespace brastle {
namespace {

std::string simulator(const std::string& port = "", const std::string& local = "F9") {
    // A Tesk adapter on a port, or the J1939 link simulator.
    const std::string adapter =
        port.empty() ? "<LinkSimulator><ScriptingFileName>j1939.txt</ScriptingFileName>"
                       "</LinkSimulator>"
                     : "<Tesk_II><Port_Number>" + port + "</Port_Number></Tesk_II>";
    return "<wnxDeviceConfiguration><protocol><J1939>" + adapter +
           "</J1939></protocol><sourceDestinationAddress><sourceAddress>" + local +
           "</sourceAddress><destinationAddress>0</destinationAddress>"
           "</sourceDestinationAddress></wnxDeviceConfiguration>";
}

std::string errorText() {
    com::Ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return {};
    com::Bstr description;
    info->GetDescription(description.out());
    return description.utf8();
}

class BrastleWnxDevice : public ::testing::Test {
  protected:
    com::Ptr<CWnxDevice> device() { return com::make<CWnxDevice>(); }
    HRESULT open(const com::Ptr<CWnxDevice>& d, const std::string& xml) {
        return d->Open(com::Bstr(xml));
    }
    com::Ptr<CMfpReadRequest> read(int32_t length, uint32_t dataBytes) {
        auto request = com::make<CMfpReadRequest>();
        request->put_ReadName(0x10);
        request->put_ReadType(MFP_GET_DATA_BY_NTN);
        std::vector<uint8_t> zeros(dataBytes);
        CByteArrayVariant data(dataBytes, zeros.data());
        request->put_ReqData(*data.variant());
        request->put_ReqDataLength(length);
        return request;
    }

    testsupport::BuildRootScope root_;
    testing::RecordingWnxApi api_;
    WnxApiOverride override_{api_};
    testing::BrastleMessages messages_;
};

TEST_F(BrastleWnxDevice, OpenHandsTheLibraryTheConfiguredDevice) {
    auto d = device();
    ASSERT_EQ(open(d, simulator()), S_OK) << errorText();
    tagDeviceStateEnum state{};
    d->get_State(&state);
    EXPECT_EQ(state, BRASTLE_OPEN);
    const auto calls = api_.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1].name, "wnxOpenDevice");
    EXPECT_EQ(calls[1].args,
              "port=12 irq=0 pcPortAddr=0 pcMemAddr=0 dla=9 protocol=0 channel=0 pcBaud=5 "
              "dlaBaud=5 password=\"\" piggyback=0 local=249 remote=0 options={name=\"j1939.txt\" "
              "protocolString=null word=0 flags=6}");
    EXPECT_EQ(messages_.sink->identifiers(1), std::vector<int32_t>{MSG_PROG_OPENDEVSUCCESS});

    api_.clearCalls();
    EXPECT_EQ(open(d, simulator()), E_FAIL);
    EXPECT_NE(errorText().find("WnxDevice is open already!"), std::string::npos);
    EXPECT_TRUE(api_.calls().empty());
    EXPECT_EQ(d->Close(), S_OK);
}

TEST_F(BrastleWnxDevice, BadConfigurationsFailBeforeAnyLibraryCall) {
    auto d = device();
    api_.clearCalls();
    struct Row {
        std::string xml;
        const char* text;
    } rows[] = {
        {"not xml", "Failed to load the input XML string into a DOM!"},
        {"<c><protocol/></c>", "Fail to read xml configuration file correctly."},
        {"<c><protocol><J1939><Tesk_II><Port_Number>1</Port_Number></Tesk_II></J1939></protocol>"
         "<Optimizations><GetAddressesClaimed>true</GetAddressesClaimed></Optimizations></c>",
         "WnxDevice Module Detect Unable to Transmit Request for ACM!"},
        {"<c><protocol><J1939><Tesk_II><Port_Number>1</Port_Number></Tesk_II></J1939></protocol>"
         "<AutoReconnect>true</AutoReconnect></c>", "Failed to subscribe with AutoReconnect"},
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
    EXPECT_EQ(first->deviceHandle(), second->deviceHandle());
    EXPECT_EQ(CWnxDevice::openDeviceCount(), 1u);
    // The second object's own library device was closed again.
    EXPECT_EQ(api_.count("wnxCloseDevice"), 1u);

    EXPECT_EQ(first->Close(), S_OK);
    EXPECT_EQ(api_.count("wnxCloseDevice"), 1u);
    EXPECT_EQ(second->Close(), S_OK);
    EXPECT_EQ(api_.count("wnxCloseDevice"), 2u);
    EXPECT_EQ(CWnxDevice::openDeviceCount(), 0u);
    EXPECT_EQ(messages_.sink->identifiers(3),
              (std::vector<int32_t>{MSG_PROG_OPENDEVSUCCESS, MSG_PROG_OPENDEVSUCCESS,
                                    MSG_PROG_CLOSEDEVSUCCESS}));
}

// The device stays shared after the object that opened it is gone.
TEST_F(BrastleWnxDevice, ASharedDeviceOutlivesTheObjectThatOpenedIt) {
    auto second = device();
    {
        auto first = device();
        ASSERT_EQ(open(first, simulator()), S_OK);
        ASSERT_EQ(open(second, simulator()), S_OK);
    }
    auto third = device();
    api_.clearCalls();
    ASSERT_EQ(open(third, simulator()), S_OK);
    EXPECT_EQ(third->deviceHandle(), second->deviceHandle());
    EXPECT_NE(api_.calls()[0].args.find("piggyback=1"), std::string::npos);
    EXPECT_EQ(CWnxDevice::openDeviceCount(), 1u);
}

TEST_F(BrastleWnxDevice, EqualAddressesOnAnotherPortAreAnotherDevice) {
    auto first = device();
    auto second = device();
    ASSERT_EQ(open(first, simulator("1")), S_OK);
    ASSERT_EQ(open(second, simulator("2")), S_OK);
    EXPECT_NE(first->deviceHandle(), second->deviceHandle());
    EXPECT_EQ(CWnxDevice::openDeviceCount(), 2u);
    EXPECT_EQ(api_.count("wnxCloseDevice"), 0u);
}

TEST_F(BrastleWnxDevice, UnreadableDeviceInformationStillOpensWithoutATableEntry) {
    auto d = device();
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
        auto second = device();
        ASSERT_EQ(open(first, simulator()), S_OK);
    }
    EXPECT_EQ(api_.count("wnxInitialize"), 1u);
    EXPECT_EQ(api_.count("wnxTerminate"), 1u);
    EXPECT_EQ(api_.count("wnxCloseDevice"), 1u);
}

TEST_F(BrastleWnxDevice, ReadsFillTheRequest) {
    auto d = device();
    ASSERT_EQ(open(d, simulator()), S_OK);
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
    EXPECT_NE(api_.calls().back().args.find("protocol=3"), std::string::npos);
}

// A lost connection is announced before the read's own failure; another failure is not.
TEST_F(BrastleWnxDevice, FailedReadsPostTheirMessages) {
    auto d = device();
    ASSERT_EQ(open(d, simulator()), S_OK);
    api_.scriptRequest(22);
    EXPECT_EQ(d->Process(read(2, 2).get()), E_FAIL);
    EXPECT_NE(errorText().find("WnxDevice Read failed, WNX Status = 22"), std::string::npos);
    api_.scriptRequest(23);
    EXPECT_EQ(d->Process(read(2, 2).get()), E_FAIL);
    const auto received = messages_.sink->waitFor(4);
    std::vector<int32_t> ids;
    for (const auto& r : received) ids.push_back(r.identifier);
    EXPECT_EQ(ids, (std::vector<int32_t>{MSG_PROG_OPENDEVSUCCESS, MSG_DIAG_CONNECTION_LOST,
                                         MSG_DIAG_DATAREADFAIL, MSG_DIAG_DATAREADFAIL}));
    EXPECT_EQ(received[1].parameters, (std::vector<std::string>{"Brastle", "DeviceAddress"}));
    EXPECT_EQ(received[2].parameters, std::vector<std::string>{"WNX_Status"});
    tagDeviceStateEnum state{};
    d->get_State(&state);
    EXPECT_EQ(state, BRASTLE_OPEN);
}

TEST_F(BrastleWnxDevice, RequestsThatCannotRunFailWithoutALibraryCall) {
    auto d = device();
    EXPECT_EQ(d->Process(read(2, 2).get()), E_FAIL);
    EXPECT_NE(errorText().find("WnxDevice is not Connected."), std::string::npos);
    ASSERT_EQ(open(d, simulator()), S_OK);
    api_.clearCalls();

    EXPECT_EQ(d->Process(nullptr), E_FAIL);
    EXPECT_NE(errorText().find("Request is empty."), std::string::npos);
    EXPECT_EQ(d->Process(read(4, 2).get()), E_INVALIDARG);

    auto empty = com::make<CMfpReadRequest>();
    empty->put_ReadName(0x10);
    empty->put_ReqDataLength(2);
    EXPECT_EQ(d->Process(empty.get()), E_FAIL);
    EXPECT_NE(errorText().find("Error: No data buffer for the read Request."), std::string::npos);
    EXPECT_TRUE(api_.calls().empty());
    const auto received = messages_.sink->waitFor(3);
    EXPECT_EQ(received[0].identifier, MSG_DIAG_OTHERERROR);  // before the open
    EXPECT_EQ(received[2].identifier, MSG_DIAG_OTHERERROR);
}

TEST_F(BrastleWnxDevice, ItsConfigurationHandsTheOptionWordToTheLibrary) {
    auto d = device();
    ASSERT_EQ(open(d, simulator()), S_OK);
    com::Ptr<IQzConfiguration> configuration = d.as<IQzConfiguration>();
    ASSERT_TRUE(configuration);
    api_.clearCalls();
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
    command->put_ReqDataLength(0);
    ASSERT_EQ(d->Process(command.get()), S_OK) << errorText();
    EXPECT_NE(api_.calls().back().args.find("length=0 data=null"), std::string::npos)
        << api_.calls().back().args;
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
    configuration.replace(configuration.find("j1939.txt"), 9, "/nonexistent/none.txt");
    EXPECT_EQ(device->Open(com::Bstr(configuration)), E_FAIL);
    const std::string text = errorText();
    EXPECT_NE(text.find("WnxDevice Open failed, WNX Status = "), std::string::npos) << text;
    EXPECT_EQ(device->Close(), S_OK);
}

}  // namespace
}  // namespace brastle
