// The registered WnxDevice class on the data-link library itself: a J1939 device on the link
// simulator, whose script's ECM answers a read by name at once, alone and in a request set. The
// read blocks until the answer is in, so the test waits for the simulator, not for the clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_array_variant.h"
#include "caldata/sets_of_requests.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/error_info.h"
#include "com/variant.h"
#include "device/mfp_request.h"
#include "device/wnx_device.h"
#include "testsupport/install_root.h"
#include "wnx_device_fixture.h"

namespace brastle {
namespace {

using testing::errorText;

std::string simulatedEcm() {
    return "<wnxDeviceConfiguration><protocol><J1939><LinkSimulator><ScriptingFileName>" +
           testsupport::testDataDir() +
           "/j1939_ecm.sim</ScriptingFileName></LinkSimulator></J1939></protocol>"
           "<sourceDestinationAddress><sourceAddress>F9</sourceAddress>"
           "<destinationAddress>80</destinationAddress></sourceDestinationAddress>"
           "</wnxDeviceConfiguration>";
}

TEST(BrastleWnxDeviceSimulator, ReadsTwoBytesByNameFromTheSimulatedEcm) {
    testsupport::BuildRootScope root;
    com::Ptr<IQzWnxDevice> device = com::create<IQzWnxDevice>("Halvard.WnxDevice");
    ASSERT_TRUE(device);
    ASSERT_EQ(device->Open(com::Bstr(simulatedEcm())), S_OK) << errorText();

    com::Ptr<IQzMfpReadRequest> request = com::create<IQzMfpReadRequest>("Halvard.MfpReadRequest");
    ASSERT_TRUE(request);
    request->put_ReadName(0x1234);
    request->put_ReadType(MFP_GET_DATA_BY_NTN);
    request->put_ReqDataLength(2);
    // Long enough for a loaded machine: the ECM answers at once.
    request->put_Timeout(10000);
    CByteArrayVariant buffer(2, nullptr);
    request->put_ReqData(*buffer.variant());
    ASSERT_EQ(device->Process(request.get()), S_OK) << errorText();

    tagRequestStatusEnum status{};
    request->get_ReqStatus(&status);
    EXPECT_EQ(status, REQUEST_SUCCESS);
    int32_t length = 0;
    request->get_ReadLength(&length);
    EXPECT_EQ(length, 2);
    com::Variant data;
    request->get_ReqData(data.out());
    uint8_t got[2] = {};
    ASSERT_TRUE(CByteArrayVariant(data.get()).copyTo(2, got));
    EXPECT_EQ(got[0], 0x12);
    EXPECT_EQ(got[1], 0x34);
    EXPECT_EQ(device->Close(), S_OK) << errorText();
}

// The same read as the one item of a request set: the set runs as one library set, and the
// item and its request get the answer.
TEST(BrastleWnxDeviceSimulator, ReadsTwoBytesByNameInASet) {
    testsupport::BuildRootScope root;
    com::Ptr<IQzWnxDevice> device = com::create<IQzWnxDevice>("Halvard.WnxDevice");
    ASSERT_TRUE(device);
    ASSERT_EQ(device->Open(com::Bstr(simulatedEcm())), S_OK) << errorText();

    com::Ptr<IQzMfpReadRequest> request = com::create<IQzMfpReadRequest>("Halvard.MfpReadRequest");
    request->put_ReadName(0x1234);
    request->put_ReadType(MFP_GET_DATA_BY_NTN);
    request->put_ReqDataLength(2);
    request->put_Timeout(10000);
    com::Ptr<IQzSetItem> item = com::create<IQzSetItem>("Halvard.QzSetItem");
    com::Ptr<IQzCollection> items = com::create<IQzCollection>("Halvard.QzCollection");
    com::Ptr<IQzSetRequest> set = com::create<IQzSetRequest>("Halvard.QzSetRequest");
    ASSERT_TRUE(item && items && set);
    item->put_request(request.get());
    items->Add(com::Variant(item.as<IDispatch>().get()).get());
    set->put_Requests(items.get());
    ASSERT_EQ(device->Process(set.as<IQzRequest>().get()), S_OK) << errorText();

    HRESULT result = E_FAIL;
    item->get_Result(&result);
    EXPECT_EQ(result, S_OK);
    tagRequestStatusEnum status{};
    request->get_ReqStatus(&status);
    EXPECT_EQ(status, REQUEST_SUCCESS);
    com::Variant data;
    request->get_ReqData(data.out());
    uint8_t got[2] = {};
    ASSERT_TRUE(CByteArrayVariant(data.get()).copyTo(2, got));
    EXPECT_EQ(got[0], 0x12);
    EXPECT_EQ(got[1], 0x34);
    // The library set kept by the set request names the device: it goes first.
    set = nullptr;
    items = nullptr;
    item = nullptr;
    EXPECT_EQ(device->Close(), S_OK) << errorText();
}

}  // namespace
}  // namespace brastle
