// Module detection across threads on the J1939 link simulator: Cancel from a second thread
// during presence detection and during identification, and two components on two threads
// sharing the process's one J1939 network.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "j1939_simulator_fixture.h"
#include "testsupport/thread_error.h"

namespace detection::test {
namespace {

class DetectionJ1939Threads : public J1939SimulatorTest {};

// Cancel once the first ECM_ID request is out: Detect ends with E_ABORT and hands out nothing;
// the next Detect starts with every cancel flag cleared.
TEST_F(DetectionJ1939Threads, CancelFromASecondThreadAbortsAndTheNextDetectIsClean) {
    com::Ptr<IQzCollection> devices;
    EXPECT_EQ(detectCancelledAt(106, simulatorLink("j1939_modules.sim"),
                                detectXml("ECMIdentification", criterion("TSK")), devices),
              E_ABORT);
    EXPECT_FALSE(devices);
    testsupport::takeThreadError();

    ASSERT_EQ(detect(simulatorLink("j1939_claims.sim"), detectXml("DeviceAddress"), devices), S_OK)
        << testsupport::takeThreadError().description;
    EXPECT_EQ(addressesOf(devices.get()), (std::vector<int32_t>{0, 1, 39}));
}

// Cancel once the first module is identified, while the second one's product identifier is
// still on its way: Detect ends with E_ABORT and hands out nothing.
TEST_F(DetectionJ1939Threads, CancelDuringIdentificationAborts) {
    com::Ptr<IQzCollection> devices;
    EXPECT_EQ(detectCancelledAt(104, simulatorLink("j1939_identification.sim"),
                                detectXml("ECMIdentification", criterion("TQM") + criterion("TSK")),
                                devices),
              E_ABORT);
    EXPECT_FALSE(devices);
    testsupport::takeThreadError();
}

// Two components made and dropped on two threads use the one network: each detection finds
// the modules, whichever component was made first or dropped last.
TEST_F(DetectionJ1939Threads, TwoComponentsShareTheNetwork) {
    std::mutex oneDetectionAtATime;
    auto run = [&](std::vector<int32_t>& found) {
        com::Ptr<IQzScryden> scryden = com::create<IQzScryden>("Halvard.Scryden");
        com::Ptr<IQzWnxDevice> device = com::create<IQzWnxDevice>("Halvard.WnxDevice");
        std::lock_guard guard(oneDetectionAtATime);
        com::Ptr<IQzCollection> devices;
        const HRESULT hr = scryden->Detect(
            device.as<IUnknown>().get(), com::Bstr(simulatorLink("j1939_claims.sim")).get(),
            com::Bstr(detectXml("DeviceAddress")).get(), nullptr, devices.put());
        EXPECT_EQ(hr, S_OK) << testsupport::takeThreadError().description;
        found = addressesOf(devices.get());
    };
    std::vector<int32_t> first, second;
    std::thread a([&] { run(first); });
    std::thread b([&] { run(second); });
    a.join();
    b.join();
    EXPECT_EQ(first, (std::vector<int32_t>{0, 1, 39}));
    EXPECT_EQ(second, (std::vector<int32_t>{0, 1, 39}));
}

}  // namespace
}  // namespace detection::test
