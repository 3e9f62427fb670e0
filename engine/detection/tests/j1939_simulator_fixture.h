// What the J1939 detection tests on the link simulator share: "Halvard.Scryden" and a
// "Halvard.WnxDevice" made by ProgID, the data-link XML naming a script of tests/data, and a
// recorder of the detection's messages. The clock is manual and kept moving at the pace of real
// time: device control sleeps through the address-claim time and the detection waits on its own
// event for replies, waits that no library thread can tell the clock to end.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "caldata/collection.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "detection/scryden.h"
#include "detection_fixtures.h"
#include "device/wnx_device.h"
#include "kernel/msg_constants.h"
#include "kernel_testsupport/message_recorder.h"
#include "testsupport/build_paths.h"
#include "testsupport/clock_pump.h"
#include "testsupport/clock_scope.h"

namespace detection::test {

using kernel::testsupport::SeenMessage;

// The data-link configuration of a J1939 device on the simulator running `script`.
inline std::string simulatorLink(const std::string& script, const std::string& destination = "00") {
    return "<wnxDeviceConfiguration><protocol><J1939><LinkSimulator><ScriptingFileName>" +
           testsupport::testDataDir() + "/" + script +
           "</ScriptingFileName></LinkSimulator></J1939></protocol>"
           "<sourceDestinationAddress><sourceAddress>F9</sourceAddress><destinationAddress>" +
           destination +
           "</destinationAddress></sourceDestinationAddress></wnxDeviceConfiguration>";
}

// A detect configuration of `type` whose address claims are collected for 300 ms.
inline std::string detectXml(const std::string& type, const std::string& criteria = "") {
    return "<Scryden><Type>" + type + "</Type><Timeout type=\"DeviceAddress\">300</Timeout>" +
           criteria + "</Scryden>";
}

inline std::string criterion(const std::string& product, const std::string& addresses = "") {
    return "<Criteria><ProductIdentifier value=\"" + product + "\"/>" + addresses + "</Criteria>";
}

// The addresses of a collection of device-information objects, in order.
inline std::vector<int32_t> addressesOf(IQzCollection* devices) {
    std::vector<int32_t> out;
    int32_t count = 0;
    if (!devices || FAILED(devices->get_Count(&count))) return out;
    for (int32_t i = 0; i < count; ++i) {
        com::Variant item;
        devices->get_Item(com::Variant(i).get(), item.out());
        int32_t address = -1;
        if (item.vt() == VT_DISPATCH && item.get().pdispVal)
            com::Ptr<IDispatch>(item.get().pdispVal).as<IQzDeviceInfo>()->get_Address(&address);
        out.push_back(address);
    }
    return out;
}

// The lDeviceAddress parameter of a message; -1 when it has none.
inline int32_t addressOf(const SeenMessage& message) {
    for (const auto& [name, value] : message.parameters)
        if (name == "lDeviceAddress" && value.vt() == VT_I4) return value.get().lVal;
    return -1;
}

class J1939SimulatorTest : public DetectionTest {
  protected:
    J1939SimulatorTest() {
        scryden_ = com::create<IQzScryden>("Halvard.Scryden");
        device_ = com::create<IQzWnxDevice>("Halvard.WnxDevice");
    }
    ~J1939SimulatorTest() override {
        if (device_) device_->Close();
    }

    HRESULT detect(const std::string& link, const std::string& detect,
                   com::Ptr<IQzCollection>& devices, const char* session = nullptr) {
        com::Bstr linkText(link), detectText(detect);
        com::Bstr sessionText = session ? com::Bstr(session) : com::Bstr();
        return scryden_->Detect(device_.as<IUnknown>().get(), linkText.get(), detectText.get(),
                                sessionText.get(), devices.put());
    }
    // Detect with Cancel called from a second thread once message `cancelAt` is posted; the
    // messages are recorded from the start.
    HRESULT detectCancelledAt(int32_t cancelAt, const std::string& link, const std::string& detect,
                              com::Ptr<IQzCollection>& devices) {
        startRecording();
        std::thread canceller([this, cancelAt] {
            recorder_->waitForIdentifier(cancelAt);
            EXPECT_EQ(scryden_->Cancel(), S_OK);
        });
        const HRESULT hr = this->detect(link, detect, devices);
        canceller.join();
        return hr;
    }
    // Records the detection's messages from now on (those recorded before are dropped).
    void startRecording() {
        recorder_.reset();
        recorder_.emplace(kernel::testsupport::RecorderOptions{.originator = MSG_ORIG_SCRYDEN,
                                                               .keepObjects = false});
    }
    // The messages recorded up to the first `last`.
    std::vector<SeenMessage> messagesUpTo(int32_t last) {
        return recorder_->waitForIdentifier(last);
    }
    static std::vector<int32_t> addressesWith(const std::vector<SeenMessage>& seen,
                                              int32_t identifier) {
        std::vector<int32_t> out;
        for (const SeenMessage& m : seen)
            if (m.identifier == identifier) out.push_back(addressOf(m));
        return out;
    }
    static bool has(const std::vector<SeenMessage>& seen, int32_t identifier) {
        for (const SeenMessage& m : seen)
            if (m.identifier == identifier) return true;
        return false;
    }

    testsupport::ManualClockScope clock_{5000};
    testsupport::ClockPump pump_{clock_};
    std::optional<kernel::testsupport::MessageRecorder> recorder_;
    com::Ptr<IQzScryden> scryden_;
    com::Ptr<IQzWnxDevice> device_;
};

}  // namespace detection::test
