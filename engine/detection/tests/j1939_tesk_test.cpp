// The J1939 reader behind a Tesk_II adapter (the Dearborn stand-in, played by the test): the
// component identification is asked three times before it gives up, and reads other than the
// ECM_ID's run with the adapter's longer timeout and more retries.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "configuration.h"
#include "device/mfp_request.h"
#include "dpa/control.h"
#include "j1939_device.h"
#include "j1939_simulator_fixture.h"
#include "scryden_component.h"
#include "testsupport/outside_library.h"
#include "testsupport/thread_error.h"

namespace detection::test {
namespace {

constexpr char kTeskLink[] =
    "<wnxDeviceConfiguration><protocol><J1939><Tesk_II><Port_Number>1</Port_Number></Tesk_II>"
    "</J1939></protocol><sourceDestinationAddress><sourceAddress>F9</sourceAddress>"
    "<destinationAddress>00</destinationAddress></sourceDestinationAddress>"
    "</wnxDeviceConfiguration>";

// The adapter: completes every transmission and answers the module at 00's ECM_ID request with
// "VK"; nothing else. It counts the requests for PGN FEEB. While `fastForward` is set it also
// moves the clock on quickly, so that a read's retries run out without real time passing.
class TeskAdapter : public testsupport::OutsideLibrary {
  public:
    explicit TeskAdapter(base::ManualClock& clock)
        : testsupport::OutsideLibrary("dpam07.dll"), clock_(clock) {
        bind(reset_, "dpaReset");
        bind(complete_, "dpaComplete");
        bind(transmitCount_, "dpaTransmitCount");
        bind(transmit_, "dpaTransmit");
        bind(receive_, "dpaReceive");
        reset_("Dearborn,6.2,3.1,9.2");
        thread_ = std::thread([this] { run(); });
    }
    ~TeskAdapter() {
        done_ = true;
        thread_.join();
    }

    std::atomic<int> componentRequests{0};
    std::atomic<bool> fastForward{false};
    std::atomic<bool> answerEcmId{true};

  private:
    void run() {
        int32_t seen = 0;
        while (!done_) {
            complete_();
            const int32_t count = transmitCount_();
            for (; seen < count; ++seen) {
                uint32_t identifier = 0;
                uint8_t mode = 0, reused = 0, data[64] = {};
                transmit_(seen, &identifier, &mode, &reused, data, int32_t(sizeof data));
                const uint8_t format = uint8_t(identifier >> 16);
                if (format == 0xEF && data[0] == 0x43 && data[1] == 0 && data[2] == 0) {
                    if (!answerEcmId) continue;
                    const uint8_t answer[8] = {0x44, 0, 0, 2, 'V', 'K', 0xFF, 0xFF};
                    receive_(0x18EFF900, 0xF9, answer, 8, 0);
                } else if (format == 0xEA && data[0] == 0xEB && data[1] == 0xFE) {
                    ++componentRequests;
                }
            }
            if (fastForward) clock_.advance(200);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    base::ManualClock& clock_;
    decltype(&dpaReset) reset_;
    decltype(&dpaComplete) complete_;
    decltype(&dpaTransmitCount) transmitCount_;
    decltype(&dpaTransmit) transmit_;
    decltype(&dpaReceive) receive_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class DetectionJ1939Tesk : public J1939SimulatorTest {
  protected:
    std::unique_ptr<CJ1939Device> reader() {
        configuration_.emplace(new CConfiguration(device_.as<IUnknown>().get(), kTeskLink, "",
                                                  detectXml("DeviceAddress")));
        (*configuration_)->SetLocalAddress("F9");
        return std::make_unique<CJ1939Device>(0, *configuration_->get(), true, nullptr, nullptr);
    }

    TeskAdapter adapter_{clock_};
    NetworkRegistration networks_;
    std::optional<ConfigurationRef> configuration_;
};

TEST_F(DetectionJ1939Tesk, SilenceGetsThreeComponentIdentificationRequests) {
    auto device = reader();
    std::string make, model, serial, unit;
    adapter_.fastForward = true;
    const Failure failure =
        thrownBy([&] { device->GetComponentIdentification(make, model, serial, unit); });
    adapter_.fastForward = false;
    EXPECT_EQ(failure.hr, HRESULT(0x800410DC));
    EXPECT_EQ(adapter_.componentRequests.load(), 3);
}

// Also after an ECM_ID read that failed: the identifier stays unknown and the read that follows
// still gets the adapter's settings.
TEST_F(DetectionJ1939Tesk, ReadsAfterTheEcmIdRunWithTheAdaptersTimeoutAndRetries) {
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered);
        adapter_.answerEcmId = answered;
        auto device = reader();
        adapter_.fastForward = !answered;
        std::string identifier;
        const Failure ecmId = thrownBy([&] { identifier = device->GetModuleIdentifier(); });
        adapter_.fastForward = false;
        EXPECT_EQ(ecmId.hr == S_OK, answered);
        if (answered) {
            EXPECT_EQ(identifier, "VK");
        }

        com::Ptr<IQzMfpReadRequest> request =
            com::create<IQzMfpReadRequest>("Halvard.MfpReadRequest");
        request->put_ReadType(MFP_GET_DATA_BY_ADDR);
        request->put_Address(0x1234);
        request->put_ReqDataLength(2);
        adapter_.fastForward = true;
        com::Variant out;
        const Failure failure =
            thrownBy([&] { device->IssueReadRequest(request.as<IQzRequest>().get(), out.out()); });
        adapter_.fastForward = false;
        EXPECT_NE(failure.hr, S_OK);
        int32_t timeout = 0;
        int16_t retries = 0;
        request->get_Timeout(&timeout);
        request->get_Retries(&retries);
        EXPECT_EQ(timeout, CJ1939Device::kTeskIITimeoutMs);
        EXPECT_EQ(retries, CJ1939Device::kTeskIIRetries);
    }
}

}  // namespace
}  // namespace detection::test
