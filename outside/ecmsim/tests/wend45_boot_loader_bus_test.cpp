// A Wend 4.5 module in its boot loader against the tool's module detection: found over the new
// protocol alone, as the boot loader of its product, with the numbers it had in its
// application and its boot loader's version.
#include <gtest/gtest.h>

#include "bus_fixture.h"
#include "cipher_setting.h"
#include "com/variant.h"
#include "ecmsim/wend45.h"

namespace ecmsim::testing {
namespace {

const Wend45Identity kBooting{"TWF", 45678901, 56789012, 0x00800000, 0x100};

class EcmsimWend45BootLoaderBus : public BusTest {
  protected:
    EcmsimWend45BootLoaderBus() {
        makeWend45(node_, kBooting, brastle::readCipherSetting());
        start();
    }
};

TEST_F(EcmsimWend45BootLoaderBus, DetectionIdentifiesTheBootLoaderAndReadsItsNumbers) {
    // As the run-boot-loader command does; detection is the first the bus carries.
    binding_->withNode([](EcmNode& n) { return n.model().runCommand(MFP_RUN_BOOT_LOADER); });
    auto info = detectFirst();
    ASSERT_TRUE(info);
    int32_t part = 0, serial = 0;
    com::Bstr product, identifier;
    QzRunLocationEnum location{};
    ASSERT_EQ(info->get_ModuleSerialNumber(&serial), S_OK) << errorText();
    ASSERT_EQ(info->get_ModulePartNumber(&part), S_OK) << errorText();
    ASSERT_EQ(info->get_ProductIdentifier(product.out()), S_OK) << errorText();
    ASSERT_EQ(info->get_ModuleIdentifier(identifier.out()), S_OK) << errorText();
    ASSERT_EQ(info->get_RunLocation(&location), S_OK) << errorText();
    EXPECT_EQ(serial, int32_t(kBooting.serialNumber));
    EXPECT_EQ(part, int32_t(kBooting.partNumber));
    EXPECT_EQ(product.ansi(), "TWF");
    EXPECT_EQ(identifier.ansi(), kBooting.bootLoaderEcmId);
    EXPECT_EQ(location, PYXEL_RL_ROM_BOOT_LOADER);
    // Its version is the boot loader's, 02.00.00.00 as a word: the library takes it as a
    // 32-bit integer, so an erased location (0xFFFFFFFF) would leave the module unlisted.
    com::Variant version;
    ASSERT_EQ(info->get_Version(version.out()), S_OK) << errorText();
    ASSERT_EQ(version.vt(), VT_UI4);
    EXPECT_EQ(version.get().ulVal, 0x02000000u);
    // Nothing went over the secured session: the boot loader has none.
    EXPECT_EQ(binding_->withNode([](EcmNode& n) { return n.securedModule()->observed().opens; }),
              0u);
}

}  // namespace
}  // namespace ecmsim::testing
