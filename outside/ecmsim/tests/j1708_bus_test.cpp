// A J1708 node as a client of the RP1210A vendor stand-in, reached by a tool-side device on the
// same vendor library with the old protocol (2-byte addresses, CRC in long messages): reads and
// writes of items and addresses in both message forms, plain and restricted commands (the
// latter only under the module's password and the access-key settings), and the secure write
// through the module's buffer.
#include <gtest/gtest.h>

#include "bus_fixture.h"

namespace ecmsim::testing {
namespace {

constexpr int32_t kOldItem = 0x0102;
constexpr uint32_t kOldItemAt = 0x1200;
constexpr uint32_t kOldArea = 0x3000;
constexpr char kOldPassword[] = "K7x2Q9";

NodeOptions j1708Node() {
    NodeOptions options;
    options.link = moduledouble::Link::J1708;
    options.oldMfp.password = kOldPassword;
    return options;
}

class EcmsimRp1210J1708Bus : public BusTest {
  protected:
    EcmsimRp1210J1708Bus() : BusTest(j1708Node()) {
        node_.model().addName(kOldItem, kOldItemAt);
        node_.model().setMemory(kOldItemAt, Bytes(32, 0));
        node_.model().fillPattern(kOldItemAt, 32);
        node_.model().setMemory(kOldArea, Bytes(48, 0));
    }
    // The old protocol takes no automatic write method: plain writes go to memory as they are.
    com::Ptr<IQzRequest> writeAs(tagMfpWriteMethodEnum method, tagMfpWriteTypeEnum type,
                                 int32_t target, const Bytes& data) {
        auto request = write(type, target, 0, data);
        request.as<IQzMfpWriteRequest>()->put_WriteMethod(method);
        return request;
    }
    Bytes memory(uint32_t at, uint32_t length) {
        return binding_->withNode([&](EcmNode& n) { return n.model().memory(at, length); });
    }
};

TEST_F(EcmsimRp1210J1708Bus, ReadsAndWritesInBothForms) {
    startOnRp1210(kOldPassword);
    struct Case {
        const char* what;
        tagMfpReadTypeEnum type;
        int32_t target;
        int32_t offset;
        int32_t length;
        uint32_t at;
    } const reads[] = {
        {"item, short form", MFP_GET_DATA_BY_NTN, kOldItem, 0, 4, kOldItemAt},
        {"item, long form with CRC", MFP_GET_DATA_BY_NTN, kOldItem, 0, 20, kOldItemAt},
        {"item's address plus offset", MFP_GET_DATA_BY_NTN_OFFSET, kOldItem, 6, 3, kOldItemAt + 6},
        {"address, long form", MFP_GET_DATA_BY_ADDR, int32_t(kOldItemAt + 3), 0, 17,
         kOldItemAt + 3},
    };
    for (const Case& c : reads) {
        SCOPED_TRACE(c.what);
        auto request = read(c.type, c.target, c.offset, c.length);
        ASSERT_EQ(process(request.get()), S_OK) << errorText();
        EXPECT_EQ(statusOf(request.get()), REQUEST_SUCCESS);
        EXPECT_EQ(bytesOf(request.get()), memory(c.at, uint32_t(c.length)));
    }

    Bytes longData(24);
    for (size_t i = 0; i < longData.size(); ++i) longData[i] = uint8_t(0xC0 + i);
    ASSERT_EQ(
        process(writeAs(MFP_WRITE_DEVELOP_MEM, MFP_WRITE_DATA_BY_ADDR, kOldArea, longData).get()),
        S_OK)
        << errorText();
    ASSERT_EQ(
        process(
            writeAs(MFP_WRITE_DEVELOP_MEM, MFP_WRITE_DATA_BY_NTN, kOldItem, {0xA1, 0xA2}).get()),
        S_OK)
        << errorText();
    EXPECT_EQ(memory(kOldArea, 24), longData);
    EXPECT_EQ(memory(kOldItemAt, 2), (Bytes{0xA1, 0xA2}));

    auto missing = read(MFP_GET_DATA_BY_NTN, 0x0777, 0, 2);
    process(missing.get());
    EXPECT_NE(statusOf(missing.get()), REQUEST_SUCCESS);
}

TEST_F(EcmsimRp1210J1708Bus, ARestrictedCommandRunsOnlyUnderTheModulesPassword) {
    node_.model().setRunLocation(moduledouble::kRunLocationApplication);
    startOnRp1210("WRONG1");
    // A plain command needs no key.
    ASSERT_EQ(process(command(MFP_STOP_BROADCAST).get()), S_OK) << errorText();
    EXPECT_TRUE(binding_->withNode([](EcmNode& n) { return n.model().broadcastStopped(); }));

    auto refused = command(MFP_RUN_BOOT_LOADER);
    process(refused.get());
    EXPECT_NE(statusOf(refused.get()), REQUEST_SUCCESS);
    EXPECT_EQ(binding_->withNode([](EcmNode& n) { return n.model().runLocation(); }),
              moduledouble::kRunLocationApplication);

    device_->Close();
    openDevice(rp1210DeviceConfiguration(kVendorLibrary, false, 0), kOldPassword);
    auto accepted = command(MFP_RUN_BOOT_LOADER);
    ASSERT_EQ(process(accepted.get()), S_OK) << errorText();
    EXPECT_EQ(statusOf(accepted.get()), REQUEST_SUCCESS);
    EXPECT_EQ(binding_->withNode([](EcmNode& n) { return n.model().runLocation(); }),
              moduledouble::kRunLocationBootLoader);
}

TEST_F(EcmsimRp1210J1708Bus, ASecureWriteReachesEveryByteThroughTheBuffer) {
    constexpr uint32_t kBufferAt = 0x9000;
    // The module's copy registers: buffer address and size, target and word count.
    node_.model().setNamedValue(0x404E, kBufferAt, 2);
    node_.model().setNamedValue(0x4054, 16, 2);
    node_.model().setNamedValue(0x404C, 0, 2);
    node_.model().setNamedValue(0x4050, 0, 2);
    node_.model().setMemory(kBufferAt, Bytes(16, 0));
    startOnRp1210(kOldPassword);
    // An odd target against the even buffer: each chunk starts one byte low.
    Bytes data(37);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(0x40 + i);
    auto secure = writeAs(MFP_WRITE_SECURE_DATA, MFP_WRITE_DATA_BY_ADDR, kOldArea + 1, data);
    ASSERT_EQ(process(secure.get()), S_OK) << errorText();
    EXPECT_EQ(statusOf(secure.get()), REQUEST_SUCCESS);
    Bytes expected{0};
    expected.insert(expected.end(), data.begin(), data.end());
    expected.push_back(0);
    EXPECT_EQ(memory(kOldArea, uint32_t(expected.size())), expected);
}

}  // namespace
}  // namespace ecmsim::testing
