// A secured module on device control's own device, connected by a secured session to the
// simulated secured module (outside/vornmodule) on the PEAK stand-in's net: the harness-key
// read the detection makes and the end of the session when the module goes. The clock is
// manual and kept moving while frames travel.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "commlib/byte_array_variant.h"
#include "commlib/symbolic_tree_cache.h"
#include "commlib/system_imp.h"
#include "device/vorn_request.h"
#include "device/wnx_device.h"
#include "kernel/dictionary.h"
#include "module_fixture.h"
#include "secured_fixtures.h"
#include "testsupport/clock_pump.h"
#include "testsupport/clock_scope.h"
#include "vornmodule/peak_bus.h"
#include "vornmodule/vorn_module.h"

namespace commlib_api_test {
namespace {

constexpr char kSecuredNet[] = "CommlibSecuredNet";

class CommlibSecuredDevice : public ModuleTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(registerSecuredModuleComponents());
        // Device control's own device and Vorn request, and its session's context.
        ASSERT_EQ(testsupport::registerComponent("libbrastle.so"), S_OK);
        ASSERT_EQ(testsupport::registerComponent("libdictionary.so"), S_OK);
        tvlCacheSymbolicTree::instance().releaseAll();
        writeArchive(folder_.path() / "productioncfgfile.qzc",
                     {{"prod.cfg", configFile45({{"SPEED", 12, 2}})}});
        open();
        module_ = std::make_unique<vornmodule::VornModule>(
            vornmodule::ModuleOptions{kSecuredNet, 0x00, 0xF9});
        device_ = com::create<IQzWnxDevice>("Halvard.WnxDevice");
        ASSERT_EQ(device_->Open(com::Bstr(
                      std::string("<wnxDeviceConfiguration><protocol><J1939><PeakSys><Net_Name>") +
                      kSecuredNet +
                      "</Net_Name></PeakSys></J1939></protocol><sourceDestinationAddress>"
                      "<sourceAddress>F9</sourceAddress><destinationAddress>00</destinationAddress>"
                      "</sourceDestinationAddress></wnxDeviceConfiguration>")),
                  S_OK);
        com::Ptr<IQzDictionary> context = com::create<IQzDictionary>("Halvard.Dictionary");
        com::Variant key(int32_t{0x5A});
        const uint8_t tool[] = {0x06, 0xE8};
        tvlByteArrayVariant toolBytes(2, tool);
        ASSERT_EQ(context->Add(key.ptr(), toolBytes.variant()), S_OK);
        ASSERT_EQ(device_.as<IQzVornSession>()->Connect(
                      context.get(),
                      com::Bstr("<VornSessionConfiguration><EncryptionLevel>1</EncryptionLevel>"
                                "</VornSessionConfiguration>")),
                  S_OK);
    }
    void TearDown() override {
        ModuleTest::TearDown();
        tvlCacheSymbolicTree::instance().releaseAll();
        device_ = nullptr;
        module_.reset();
    }

    testsupport::ManualClockScope clock_{5000};
    testsupport::ClockPump pump_{clock_};
    vornmodule::testing::PeakBus bus_;
    std::unique_ptr<vornmodule::VornModule> module_;
    com::Ptr<IQzWnxDevice> device_;
};

TEST_F(CommlibSecuredDevice, TheHarnessInstanceIsReadByItsParameterIdentifier) {
    module_->expect(vornmodule::Expectation(vornmodule::kGetParametersByID,
                                            vornmodule::Bytes{0x01, 0x01, 0x00, 0x29, 0x25})
                        .finalPositive({0x00, 0x03}));
    EXPECT_EQ(tvlLocalSystem::getHarnessForWend45(device_.get()), 3u);
    const std::vector<vornmodule::Instruction> sent = module_->observed().instructions;
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].opcode, vornmodule::kGetParametersByID);
}

TEST_F(CommlibSecuredDevice, DestroyingTheModuleClosesTheSessionAndTheDevice) {
    tvlModule* m = nullptr;
    ASSERT_EQ(system_->addModuleWithSessionInfo(20, 0x00, "P1", device_.get(), _SessionInitStruct{},
                                                0, &m),
              TVL_NO_ERROR);
    EXPECT_EQ(module_->observed().closes, 0u);
    system_->clearModules();
    // The close is confirmed once it is on the bus; the module counts it on its own thread.
    EXPECT_TRUE(module_->waitFor([](const vornmodule::Observed& o) { return o.closes > 0; }));
    EXPECT_EQ(module_->observed().closes, 1u);
    tagDeviceStateEnum state = BRASTLE_OPEN;
    ASSERT_EQ(device_->get_State(&state), S_OK);
    EXPECT_NE(state, BRASTLE_OPEN);
}

}  // namespace
}  // namespace commlib_api_test
