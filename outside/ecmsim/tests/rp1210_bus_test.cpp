// A J1939 node as a client of the RP1210A vendor stand-in, reached by a tool-side device on the
// same vendor library (no transport emulation): the new protocol's reads, writes and commands
// travel as whole messages between the vendor's clients.
#include <gtest/gtest.h>

#include "bus_fixture.h"

namespace ecmsim::testing {
namespace {

constexpr int32_t kRpName = 0x1234;
constexpr uint32_t kRpNameAt = 0x00400010;

class EcmsimRp1210J1939Bus : public BusTest {
  protected:
    EcmsimRp1210J1939Bus() {
        node_.model().addName(kRpName, kRpNameAt);
        node_.model().setMemory(kRpNameAt, Bytes(40, 0));
        node_.model().fillPattern(kRpNameAt, 40);
        startOnRp1210();
    }
};

TEST_F(EcmsimRp1210J1939Bus, TheNewProtocolReachesTheNode) {
    // Longer than one frame: the vendor carries it whole.
    auto longRead = read(MFP_GET_DATA_BY_NTN, kRpName, 0, 40);
    ASSERT_EQ(process(longRead.get()), S_OK) << errorText();
    EXPECT_EQ(statusOf(longRead.get()), REQUEST_SUCCESS);
    EXPECT_EQ(bytesOf(longRead.get()),
              binding_->withNode([](EcmNode& n) { return n.model().memory(kRpNameAt, 40); }));

    const Bytes written{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA};
    ASSERT_EQ(process(write(MFP_WRITE_DATA_BY_ADDR, kRpNameAt + 2, 0, written).get()), S_OK)
        << errorText();
    auto back = read(MFP_GET_DATA_BY_NTN_OFFSET, kRpName, 2, 10);
    ASSERT_EQ(process(back.get()), S_OK) << errorText();
    EXPECT_EQ(bytesOf(back.get()), written);

    ASSERT_EQ(process(command(MFP_RUN_BOOT_LOADER).get()), S_OK) << errorText();
    EXPECT_EQ(binding_->withNode([](EcmNode& n) { return n.model().runLocation(); }),
              moduledouble::kRunLocationBootLoader);
}

}  // namespace
}  // namespace ecmsim::testing
