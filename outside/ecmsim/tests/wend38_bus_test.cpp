// A Wend 3.8 module running its application against the tool's module detection: found over
// the new protocol alone as product TQM with its numbers; through its boot loader and back it
// is itself again, at a valid program.
#include <gtest/gtest.h>

#include <tuple>

#include "bus_fixture.h"
#include "cipher_setting.h"
#include "ecmsim/wend38.h"
#include "ecmsim/wend45.h"

namespace ecmsim::testing {
namespace {

const Wend45Identity kWend38{"TWF", 45678901, 56789012, 0x8000, 0x2000};

class EcmsimWend38Bus : public BusTest {
  protected:
    EcmsimWend38Bus() {
        makeWend45(node_, kWend38, brastle::readCipherSetting());
        runWend38Application(node_, kWend38);
        start();
    }

    void expectDetectedAsTheApplication() {
        auto info = detectFirst();
        ASSERT_TRUE(info);
        int32_t part = 0, serial = 0;
        com::Bstr product, identifier;
        ASSERT_EQ(info->get_ModuleSerialNumber(&serial), S_OK) << errorText();
        ASSERT_EQ(info->get_ModulePartNumber(&part), S_OK) << errorText();
        ASSERT_EQ(info->get_ProductIdentifier(product.out()), S_OK) << errorText();
        ASSERT_EQ(info->get_ModuleIdentifier(identifier.out()), S_OK) << errorText();
        EXPECT_EQ(product.ansi(), "TQM");
        EXPECT_EQ(identifier.ansi(), "VK");
        EXPECT_EQ(serial, int32_t(kWend38.serialNumber));
        EXPECT_EQ(part, int32_t(kWend38.partNumber));
        // The application speaks the new protocol: no secured session was opened.
        EXPECT_EQ(
            binding_->withNode([](EcmNode& n) { return n.securedModule()->observed().opens; }), 0u);
    }
};

TEST_F(EcmsimWend38Bus, DetectionFindsItsProductAndNumbersWithoutTheSecuredSession) {
    expectDetectedAsTheApplication();
}

TEST_F(EcmsimWend38Bus, AfterItsBootLoaderItRunsItsApplicationAtAValidProgram) {
    const auto state = [](EcmNode& n) {
        const auto& model = n.model();
        return std::tuple(model.memory(*model.nameAddress(moduledouble::kIdentifierEntry), 2),
                          model.runLocation(), model.statusWord());
    };
    binding_->withNode([&](EcmNode& n) {
        n.model().runCommand(MFP_RUN_BOOT_LOADER);
        EXPECT_EQ(state(n), std::tuple(Bytes{'W', '4'}, uint32_t(kWend45BootLoader),
                                       uint32_t(moduledouble::kStatusValidProgram)));
        // As the last block's check leaves it.
        n.model().setStatusWord(moduledouble::kStatusMemoryValid);
        n.model().runCommand(MFP_RUN_DEF_CODE_AND_DATA);
        EXPECT_EQ(state(n), std::tuple(Bytes{'V', 'K'}, uint32_t(kWend45Application),
                                       uint32_t(moduledouble::kStatusValidProgram)));
        return 0;
    });
    expectDetectedAsTheApplication();
}

}  // namespace
}  // namespace ecmsim::testing
