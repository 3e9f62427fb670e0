// A node's module memory and commands through the tool's real device control: new-protocol
// reads and writes by name, by name and offset, of a name's address and by address, a name
// the module lacks, and commands that move the module.
#include <gtest/gtest.h>

#include "bus_fixture.h"

namespace ecmsim::testing {
namespace {

constexpr int32_t kName = 0x1234;
constexpr uint32_t kNameAt = 0x00400010;
constexpr uint32_t kAreaAt = 0x00500000;

class EcmsimMfpBus : public BusTest {
  protected:
    EcmsimMfpBus() {
        node_.model().addName(kName, kNameAt);
        node_.model().setMemory(kNameAt, {1, 2, 3, 4, 5, 6});
        node_.model().setMemory(kAreaAt, Bytes(4, 0));
        start();
    }
};

TEST_F(EcmsimMfpBus, ReadsByNameOffsetAddressAndAName) {
    struct Case {
        const char* what;
        tagMfpReadTypeEnum type;
        int32_t target;
        int32_t offset;
        int32_t length;
        Bytes expected;
    } const cases[] = {
        {"name", MFP_GET_DATA_BY_NTN, kName, 0, 2, {1, 2}},
        {"name and offset", MFP_GET_DATA_BY_NTN_OFFSET, kName, 3, 3, {4, 5, 6}},
        {"address", MFP_GET_DATA_BY_ADDR, int32_t(kNameAt + 1), 0, 2, {2, 3}},
        // Beyond what the module holds: 0xFF, as erased memory.
        {"address past the data", MFP_GET_DATA_BY_ADDR, int32_t(kNameAt + 5), 0, 2, {6, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto request = read(c.type, c.target, c.offset, c.length);
        ASSERT_EQ(process(request.get()), S_OK) << errorText();
        EXPECT_EQ(statusOf(request.get()), REQUEST_SUCCESS);
        EXPECT_EQ(bytesOf(request.get()), c.expected);
    }
}

TEST_F(EcmsimMfpBus, WritesByNameOffsetAndAddressReachTheModel) {
    ASSERT_EQ(process(write(MFP_WRITE_DATA_BY_NTN, kName, 0, {0xA1, 0xA2}).get()), S_OK)
        << errorText();
    ASSERT_EQ(process(write(MFP_WRITE_BY_NTN_OFFSET, kName, 4, {0xB5}).get()), S_OK) << errorText();
    // The last byte falls outside the module's memory.
    ASSERT_EQ(process(write(MFP_WRITE_DATA_BY_ADDR, kAreaAt + 1, 0, {7, 8, 9, 10}).get()), S_OK)
        << errorText();
    binding_->withNode([](EcmNode& node) {
        EXPECT_EQ(node.model().memory(kNameAt, 6), (Bytes{0xA1, 0xA2, 3, 4, 0xB5, 6}));
        EXPECT_EQ(node.model().memory(kAreaAt, 5), (Bytes{0, 7, 8, 9, 0xFF}));
    });
}

TEST_F(EcmsimMfpBus, ANameTheModuleLacksIsRefused) {
    auto request = read(MFP_GET_DATA_BY_NTN, 0x0777, 0, 2);
    process(request.get());
    EXPECT_NE(statusOf(request.get()), REQUEST_SUCCESS);
}

TEST_F(EcmsimMfpBus, CommandsRunOnTheModel) {
    node_.model().setRunLocation(moduledouble::kRunLocationApplication);
    node_.model().setStatusWord(moduledouble::kStatusMemoryValid);
    ASSERT_EQ(process(command(MFP_PREPARE_CAL_DOWNLOAD).get()), S_OK) << errorText();
    auto boot = command(MFP_RUN_BOOT_LOADER);
    ASSERT_EQ(process(boot.get()), S_OK) << errorText();
    EXPECT_EQ(statusOf(boot.get()), REQUEST_SUCCESS);
    EXPECT_EQ(binding_->withNode([](EcmNode& n) { return n.model().runLocation(); }),
              moduledouble::kRunLocationBootLoader);
    ASSERT_EQ(process(command(MFP_RUN_DEF_CODE_AND_DATA).get()), S_OK) << errorText();
    binding_->withNode([](EcmNode& n) {
        EXPECT_EQ(n.model().runLocation(), moduledouble::kRunLocationApplication);
        EXPECT_EQ(n.model().statusWord(), moduledouble::kStatusValidProgram);
        // The service codes of commands 21, 11 and 7 as the node answered them.
        EXPECT_EQ(n.log().mfpCodes, (std::vector<uint8_t>{24, 11, 7}));
    });
}

}  // namespace
}  // namespace ecmsim::testing
