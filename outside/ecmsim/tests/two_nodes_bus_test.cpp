// Two Wend 4.5 modules on one net, each with its own device on its own thread: module
// detection on a tool device it opens itself finds both by their address claims and reads each
// one's numbers over a secured session of its own.
#include <gtest/gtest.h>

#include <map>

#include "bus_fixture.h"
#include "cipher_setting.h"
#include "detection/scryden.h"
#include "ecmsim/wend45.h"

namespace ecmsim::testing {
namespace {

TEST(EcmsimBusThreads, DetectionFindsTwoModulesAndTheirNumbers) {
    testsupport::BuildRootScope root;
    testsupport::ManualClockScope clock{5000};
    testsupport::ClockPump pump{clock};
    vornmodule::testing::PeakBus bus;
    EcmNode first{{0x00}}, second{{0x01}};
    makeWend45(first, {"TWF", 11111111, 22222222}, brastle::readCipherSetting());
    makeWend45(second, {"TWF", 33333333, 44444444}, brastle::readCipherSetting());
    PeakBinding firstOnBus(first, kNet), secondOnBus(second, kNet);

    auto device = com::create<IQzWnxDevice>("Halvard.WnxDevice");
    auto scryden = com::create<IQzScryden>("Halvard.Scryden");
    ASSERT_TRUE(device && scryden);
    com::Ptr<IQzCollection> found;
    const HRESULT hr =
        scryden->Detect(device.as<IUnknown>().get(), com::Bstr(peakLink()),
                        com::Bstr(kDetectAddresses), com::Bstr(kSession), found.put());
    ASSERT_TRUE(SUCCEEDED(hr) || (hr & 0xFFFF) == 1460) << errorText();
    ASSERT_TRUE(found);
    int32_t count = 0;
    found->get_Count(&count);
    std::map<int32_t, std::pair<int32_t, int32_t>> numbers;  // address -> serial, part
    for (int32_t i = 0; i < count; ++i) {
        com::Variant item;
        ASSERT_EQ(found->get_Item(com::Variant(i).get(), item.out()), S_OK);
        auto info = com::Ptr<IDispatch>(item.get().pdispVal).as<IQzDeviceInfo>();
        int32_t address = -1, serial = 0, part = 0;
        info->get_Address(&address);
        EXPECT_EQ(info->get_ModuleSerialNumber(&serial), S_OK) << errorText();
        EXPECT_EQ(info->get_ModulePartNumber(&part), S_OK) << errorText();
        numbers[address] = {serial, part};
    }
    const std::map<int32_t, std::pair<int32_t, int32_t>> expected = {{0, {22222222, 11111111}},
                                                                     {1, {44444444, 33333333}}};
    EXPECT_EQ(numbers, expected);
    found = nullptr;
    device->Close();
}

}  // namespace
}  // namespace ecmsim::testing
