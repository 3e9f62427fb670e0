// What the WnxDevice tests share: the build tree's root (requests and the kernel's components
// by ProgID), the recording library double in the library's place, the messages device control
// posts, and configurations of a J1939 device.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_array_variant.h"
#include "com/bstr.h"
#include "kernel_testsupport/message_recorder.h"
#include "mfp_requests.h"
#include "device_testsupport/recording_wnx_api.h"
#include "testsupport/install_root.h"
#include "testsupport/thread_error.h"
#include "thread_error_text.h"
#include "device/wnx_api.h"
#include "wnx_device.h"

namespace brastle::testing {

// A J1939 device on a Tesk adapter on `port`, or on the link simulator when no port is given.
inline std::string j1939Configuration(const std::string& port = "",
                                      const std::string& local = "F9") {
    const std::string adapter =
        port.empty() ? "<LinkSimulator><ScriptingFileName>j1939.txt</ScriptingFileName>"
                       "</LinkSimulator>"
                     : "<Tesk_II><Port_Number>" + port + "</Port_Number></Tesk_II>";
    return "<wnxDeviceConfiguration><protocol><J1939>" + adapter +
           "</J1939></protocol><sourceDestinationAddress><sourceAddress>" + local +
           "</sourceAddress><destinationAddress>0</destinationAddress>"
           "</sourceDestinationAddress></wnxDeviceConfiguration>";
}

class WnxDeviceFixture : public ::testing::Test {
  protected:
    com::Ptr<CWnxDevice> device() { return com::make<CWnxDevice>(); }
    HRESULT open(const com::Ptr<CWnxDevice>& d, const std::string& xml) {
        return d->Open(com::Bstr(xml));
    }
    // A read by name of `length` bytes into a zeroed array of `dataBytes`.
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
    RecordingWnxApi api_;
    WnxApiOverride override_{api_};
    // Device control's messages; the device they name is not kept past the test's double.
    kernel::testsupport::MessageRecorder messages_{
        {.originator = MSG_ORIG_BRASTLE, .keepObjects = false}};
};

}  // namespace brastle::testing
