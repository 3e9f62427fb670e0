// J1939 devices opened through the flat API on a bus in memory: the claimed address, the
// process shared by devices on one link and remote node, and the address events.

#include "api/device.h"
#include "datalink/wnx_status.h"
#include "protocols/j1939_process.h"
#include "req_engine_fixture.h"

namespace datalink::tests {
namespace {

class ReqEngineDevices : public ReqEngineDeviceTest {
  protected:
    wnxStatus open(WNX_DEVICE* device, uint8_t remote, int32_t linkProtocol = WNX_J1939_11,
                   wnxDeviceOptions* options = nullptr, uint8_t* local = nullptr,
                   uint16_t piggyback = 0) {
        uint8_t ownLocal = 249;
        return openDevice(device, linkProtocol, local ? local : &ownLocal, remote, options, 1, 3,
                          piggyback);
    }
    static void onClaim(int32_t code, uint8_t address, void* userData) {
        auto* self = static_cast<ReqEngineDevices*>(userData);
        const Device* device = self->devices.empty() ? nullptr : devLookup(self->devices[0]);
        self->seen.push_back({code, address, device ? device->localAddress : uint8_t(0)});
    }

    struct Seen {
        int32_t code;
        uint8_t address;
        uint8_t deviceLocal;  // the device record's byte when the caller heard of it
    };
    std::vector<Seen> seen;
};

TEST_F(ReqEngineDevices, AJ1939DeviceClaimsItsAddressAndTheCallerKeepsItsOptions) {
    wnxDeviceOptions options{};
    ASSERT_EQ(wnxSetDefaultDeviceOptions(WNX_J1939_11, 3, &options), 0);
    options.claimCallback = onClaim;
    options.claimUserData = this;
    uint8_t local = 249;
    WNX_DEVICE device = 0;
    ASSERT_EQ(open(&device, 0x00, WNX_J1939_11, &options, &local), 0);
    EXPECT_EQ(local, 249);
    EXPECT_EQ(options.localAddress, 249);
    EXPECT_EQ(devLookup(device)->localAddress, 249);
    // The caller's own callback, user data, flags and shared link come back.
    // (The record is packed: its fields are copied before they are compared.)
    const wnxAddressClaimCallback callback = options.claimCallback;
    void* const userData = options.claimUserData;
    const uint32_t flags = options.j1939Flags, piggybackLink = options.piggybackLink;
    EXPECT_EQ(callback, &onClaim);
    EXPECT_EQ(userData, this);
    EXPECT_EQ(flags & 0xC, 0u);
    EXPECT_EQ(piggybackLink, 0u);
    ASSERT_NE(generic(device), nullptr);
    EXPECT_EQ(generic(device)->getMaxFrameData(), 8);
    EXPECT_NE(generic(device)->getProcess(3), nullptr);
    EXPECT_EQ(generic(device)->getProcess(7), generic(device)->getProcess(3));
    EXPECT_EQ(devGetProcessTable(devLookup(device)), generic(device));
    const Device unopened;
    EXPECT_EQ(devGetProcessTable(&unopened), nullptr);
    EXPECT_EQ(devGetProcessTable(nullptr), nullptr);

    // Another node with a lower NAME takes the address: under way leaves the byte, the
    // failure sets 254; the caller hears both after the device.
    seen.clear();
    inject(j1939(249, 255, 0xEE), Bytes(8, 0x00));
    runFor(3000);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].code, 100);
    EXPECT_EQ(seen[0].deviceLocal, 249);
    EXPECT_EQ(seen[1].code, wnx::kNoAddressClaimed);
    EXPECT_EQ(seen[1].deviceLocal, 254);
}

TEST_F(ReqEngineDevices, DevicesOnOneLinkAndRemoteShareAProcessThatOutlivesItsCreator) {
    WNX_DEVICE first = 0, second = 0, third = 0;
    ASSERT_EQ(open(&first, 0x00), 0);
    // The second and third share the first one's port and claimer.
    ASSERT_EQ(open(&second, 0x00, WNX_J1939_11, nullptr, nullptr, first), 0);
    ASSERT_EQ(open(&third, 0x17, WNX_J1939_11, nullptr, nullptr, first), 0);
    GenericProcess* shared = generic(first)->getProcess(3);
    EXPECT_EQ(generic(second)->getProcess(3), shared);
    EXPECT_EQ(generic(second)->getProcess(7), shared);
    EXPECT_NE(generic(third)->getProcess(3), shared);

    // A filled entry keeps its process.
    EXPECT_EQ(generic(second)->setProcess(generic(third)->getProcess(3), 3), 0);
    EXPECT_EQ(generic(second)->getProcess(3), shared);

    close(first);
    bus.clearFrames();
    start(make(second, 3, {0x5A}, 0));
    runFor(20);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(addressOf(sent()[0]), j1939(249, 0x00, 0xEF));
    EXPECT_EQ(sent()[0].data[0], 0x5A);
}

TEST_F(ReqEngineDevices, LinkProtocolsWithoutMachineryAreRefused) {
    for (int32_t protocol : {1, 3, 4, 5, 6, 7}) {
        WNX_DEVICE device = 0;
        EXPECT_EQ(open(&device, 0x00, protocol), wnx::kInvalidInstructionProtocol) << protocol;
    }
}

TEST_F(ReqEngineDevices, AMessageLongerThanTheTransportCarriesIsRefused) {
    WNX_DEVICE device = 0;
    ASSERT_EQ(open(&device, 0x00), 0);
    wnxTmbHandle mailbox = 0;
    auto quiet = [](uint32_t, wnxStatus, void*) { return int32_t(0); };
    ASSERT_EQ(tmbCreate(&mailbox, devLookup(device)->linkHandle, quiet, nullptr, 1, 1701, 1, 1),
              0);
    const std::vector<uint8_t> data(1701, 0x11);
    const uint8_t address[7] = {249, 0x00, 0xEF, 0x18, 0, 0, 0};
    EXPECT_EQ(tmbInsertMessage(mailbox, address, data.data(), 1701), wnx::kAnswerTooShort);
    EXPECT_EQ(tmbInsertMessage(mailbox, address, data.data(), 1700), 0);
    tmbDestroy(mailbox);
}

}  // namespace
}  // namespace datalink::tests
