// The J1939 reader against a simulated secured module (ECM_ID "XX") on the PEAK stand-in: an
// owned device control connects the session once, with the tool context of the session XML;
// the caller's open device control is used as it is, never connected or closed; a detection of
// "All" keeps the module on its "XX" alone.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "configuration.h"
#include "j1939_device.h"
#include "j1939_simulator_fixture.h"
#include "pyxel_globals.h"
#include "scryden_component.h"
#include "testsupport/thread_error.h"
#include "vornmodule/peak_bus.h"
#include "vornmodule/vorn_module.h"

namespace detection::test {
namespace {

constexpr char kNet[] = "DetectionNet";

// The tool context (parameter 5A = 06 E8) and the encryption level.
constexpr char kSession[] =
    "<Session><SessionContextData><Parameter><ParamID>5A</ParamID><ParamData>06E8</ParamData>"
    "</Parameter></SessionContextData><VornSessionConfiguration><EncryptionLevel>1"
    "</EncryptionLevel></VornSessionConfiguration></Session>";

std::string peakLink() {
    return std::string("<wnxDeviceConfiguration><protocol><J1939><PeakSys><Net_Name>") + kNet +
           "</Net_Name></PeakSys></J1939></protocol><sourceDestinationAddress>"
           "<sourceAddress>F9</sourceAddress><destinationAddress>00</destinationAddress>"
           "</sourceDestinationAddress></wnxDeviceConfiguration>";
}

class DetectionJ1939Vorn : public J1939SimulatorTest {
  protected:
    DetectionJ1939Vorn() {
        module_ =
            std::make_unique<vornmodule::VornModule>(vornmodule::ModuleOptions{kNet, 0x00, 0xF9});
        vornmodule::Handshake handshake;
        handshake.remoteContext = vornmodule::defaultContext(300);
        module_->setHandshake(handshake);
    }
    ~DetectionJ1939Vorn() override {
        if (device_) device_->Close();
        module_.reset();
    }

    std::unique_ptr<CJ1939Device> reader(bool ownsDevice) {
        configuration_.emplace(new CConfiguration(device_.as<IUnknown>().get(), peakLink(),
                                                  kSession, detectXml("DeviceAddress")));
        (*configuration_)->SetLocalAddress("F9");
        IUnknown* control = ownsDevice ? nullptr : device_.as<IUnknown>().get();
        return std::make_unique<CJ1939Device>(0, *configuration_->get(), ownsDevice, control,
                                              control);
    }

    vornmodule::testing::PeakBus bus_;
    std::unique_ptr<vornmodule::VornModule> module_;
    NetworkRegistration networks_;
    std::optional<ConfigurationRef> configuration_;
};

TEST_F(DetectionJ1939Vorn, AnOwnedDeviceConnectsOnceAndReadsParametersById) {
    module_->expect(vornmodule::Expectation(vornmodule::kGetParametersByID)
                        .repeatedly()
                        .finalPositive({0xAA, 0xBB}));
    auto device = reader(true);
    for (int read = 0; read < 2; ++read) {
        SCOPED_TRACE(read);
        com::Variant out;
        const Failure failure = thrownBy([&] {
            device->ReadData(PARAMETER{0x01020304, 0, 2, 4}, out.out());
        });
        ASSERT_EQ(failure.hr, S_OK) << (failure.chain.empty() ? "" : failure.chain.back());
        EXPECT_EQ(ByteArrayToBytes(out.get()), (std::vector<uint8_t>{0xAA, 0xBB}));
    }
    const vornmodule::Observed seen = module_->observed();
    EXPECT_EQ(seen.nameZeroReads, 1u);
    EXPECT_EQ(seen.accepted, 1u);
    ASSERT_EQ(seen.toolContexts.size(), 1u);
    ASSERT_EQ(seen.instructions.size(), 2u);
    // Count 1, then the identifier most significant byte first.
    EXPECT_EQ(seen.instructions[0].arguments, (vornmodule::Bytes{0x01, 0x01, 0x02, 0x03, 0x04}));
    device.reset();
}

TEST_F(DetectionJ1939Vorn, TheCallersOpenDeviceIsNeitherConnectedNorClosed) {
    ASSERT_EQ(device_->Open(com::Bstr(peakLink())), S_OK)
        << testsupport::takeThreadError().description;
    auto device = reader(false);
    std::string identifier;
    const Failure failure = thrownBy([&] { identifier = device->GetModuleIdentifier(); });
    EXPECT_EQ(failure.hr, S_OK);
    EXPECT_EQ(identifier, "XX");
    device.reset();
    EXPECT_EQ(module_->observed().opens, 0u);
    tagDeviceStateEnum state{};
    EXPECT_EQ(device_->get_State(&state), S_OK);
    EXPECT_EQ(state, BRASTLE_OPEN);
}

// "All" keeps the secured module without asking its product: it reports "XX".
TEST_F(DetectionJ1939Vorn, AllKeepsTheModuleThatReportsXX) {
    startRecording();
    com::Ptr<IQzCollection> devices;
    ASSERT_EQ(detect(peakLink(), detectXml("All"), devices, kSession), S_OK)
        << testsupport::takeThreadError().description;
    EXPECT_EQ(addressesOf(devices.get()), std::vector<int32_t>{0});
    EXPECT_EQ(addressesWith(messagesUpTo(102), 104), std::vector<int32_t>{0});
}

}  // namespace
}  // namespace detection::test
