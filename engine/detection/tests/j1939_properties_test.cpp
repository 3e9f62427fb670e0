// The component information of a J1939 module: one component identification fills make,
// model, serial and unit number, and later properties ask the module nothing more.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "configuration.h"
#include "device_info.h"
#include "j1939_device.h"
#include "j1939_simulator_fixture.h"
#include "scryden_component.h"

namespace detection::test {
namespace {

class DetectionPropertiesJ1939 : public J1939SimulatorTest {
  protected:
    std::unique_ptr<CJ1939Device> moduleAt(uint32_t address) {
        return std::make_unique<CJ1939Device>(address, *configuration_.get(), true, nullptr,
                                              nullptr);
    }
    ConfigurationRef makeConfiguration() {
        ConfigurationRef made{new CConfiguration(device_.as<IUnknown>().get(),
                                                 simulatorLink("j1939_device.sim"), "",
                                                 detectXml("DeviceAddress"))};
        made->SetLocalAddress("F9");
        return made;
    }

    NetworkRegistration networks_;
    ConfigurationRef configuration_ = makeConfiguration();
};

TEST_F(DetectionPropertiesJ1939, MakeRunsComponentIdentificationOnceForAllFourTexts) {
    com::Ptr<CDeviceInfo> info = com::make<CDeviceInfo>();
    info->SetDevice(moduleAt(0), 0x01400000, 0, false);
    com::Bstr make, model;
    ASSERT_EQ(info->get_Make(make.out()), S_OK) << testsupport::takeThreadError().description;
    EXPECT_EQ(make.ansi(), "MAKE");
    // The module at 01 refuses component identification: Model must not ask it.
    info->SetDevice(moduleAt(1), 0x01400000, 0, false);
    ASSERT_EQ(info->get_Model(model.out()), S_OK) << testsupport::takeThreadError().description;
    EXPECT_EQ(model.ansi(), "MODEL");
}

}  // namespace
}  // namespace detection::test
