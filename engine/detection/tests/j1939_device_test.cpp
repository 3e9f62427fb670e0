// The J1939 module reader on the link simulator: its own device control opened on the module's
// address, the ECM_ID read (also through the address of name 0), component identification
// (answer, refusal, silence) and the open configuration it builds.
#include "j1939_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "configuration.h"
#include "j1939_simulator_fixture.h"
#include "scryden_component.h"
#include "testsupport/thread_error.h"

namespace detection::test {
namespace {

class DetectionJ1939Device : public J1939SimulatorTest {
  protected:
    // A reader that owns its device control, for a module at `address` of `script`.
    std::unique_ptr<CJ1939Device> reader(uint32_t address,
                                         const std::string& script = "j1939_device.sim",
                                         const std::string& link = "") {
        configuration_.emplace(new CConfiguration(device_.as<IUnknown>().get(),
                                                  link.empty() ? simulatorLink(script) : link, "",
                                                  detectXml("DeviceAddress")));
        (*configuration_)->SetLocalAddress("F9");
        return std::make_unique<CJ1939Device>(address, *configuration_->get(), true, nullptr,
                                              nullptr);
    }

    NetworkRegistration networks_;
    std::optional<ConfigurationRef> configuration_;
};

// Name 0 refused as not supported (status 48): the identifier is read at the address of name 0.
TEST_F(DetectionJ1939Device, AnEcmIdReadRefusedAsNotSupportedGoesThroughTheAddressOfName0) {
    auto device = reader(0);
    std::string identifier;
    const Failure failure = thrownBy([&] { identifier = device->GetModuleIdentifier(); });
    EXPECT_EQ(failure.hr, S_OK) << (failure.chain.empty() ? "" : failure.chain.front());
    EXPECT_EQ(identifier, "VK");
}

TEST_F(DetectionJ1939Device, ComponentIdentificationTakesTheFieldsOrFails) {
    struct Row {
        uint32_t address;
        HRESULT hr;
        const char* text;
        const char* make;
        const char* model;
        const char* unit;
    } rows[] = {
        {0, S_OK, "", "MAKE", "MODEL", "12"},
        {1, HRESULT(0x800410DC), "Component Identification Failed.", "", "", ""},
        {2, HRESULT(0x800410DC), "Timed out while waiting for Component Identification response.",
         "", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        startRecording();
        auto device = reader(row.address);
        std::string make, model, serial = "kept", unit;
        const Failure failure =
            thrownBy([&] { device->GetComponentIdentification(make, model, serial, unit); });
        EXPECT_EQ(failure.hr, row.hr);
        if (row.hr == S_OK) {
            EXPECT_EQ(make, row.make);
            EXPECT_EQ(model, row.model);
            EXPECT_EQ(serial, "");  // the empty field leaves the cleared text
            EXPECT_EQ(unit, row.unit);
        } else {
            EXPECT_NE(std::find(failure.chain.begin(), failure.chain.end(), row.text),
                      failure.chain.end());
        }
        if (row.address == 1) {
            EXPECT_EQ(addressesWith(messagesUpTo(3), 3), std::vector<int32_t>{1});
        }
    }
}

TEST_F(DetectionJ1939Device, TheOpenConfigurationNamesTheModuleAndTheTool) {
    struct Row {
        const char* what;
        std::string link;
    } rows[] = {
        {"addresses given", simulatorLink("j1939_device.sim", "80")},
        {"no addresses",
         "<wnxDeviceConfiguration><protocol><J1939><LinkSimulator/></J1939>"
         "</protocol></wnxDeviceConfiguration>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto device = reader(0x0F, "", row.link);
        const std::string xml = device->GetDeviceOpenConfiguration();
        EXPECT_NE(xml.find("<destinationAddress>0F</destinationAddress>"), std::string::npos)
            << xml;
        EXPECT_NE(xml.find("<sourceAddress>F9</sourceAddress>"), std::string::npos) << xml;
    }
}

}  // namespace
}  // namespace detection::test
