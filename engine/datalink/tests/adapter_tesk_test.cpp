// The Tesk J1708 family over the port library stand-ins (outside/tesk): the MIDs the library is
// told to listen to, the polling worker that suspends itself without receivers, sends, and the
// modem row that connects but takes no client.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "adapters/hal.h"
#include "datalink/testing/clock_driver.h"
#include "datalink/testing/library_scope.h"
#include "datalink/wnx_link.h"
#include "datalink/wnx_status.h"
#include "delivery_gate.h"
#include "kernel/service.h"
#include "link/link_stack.h"
#include "tesk/control.h"
#include "testsupport/outside_library.h"
#include "win/library.h"

namespace datalink::tests {
namespace {

using Bytes = std::vector<uint8_t>;

struct PortLibrary : testsupport::OutsideLibrary {
    explicit PortLibrary(const char* name) : testsupport::OutsideLibrary(name) {
        bind(reset, "teskReset");
        bind(inject, "teskInject");
        bind(queued, "teskQueued");
        bind(midListInto, "teskMidList");
        bind(sentInto, "teskSent");
        bind(port, "teskPort");
        // reset is itself one of the pointers bound above, so this call has to come after the
        // bindings.
        reset();
    }
    // 256 bytes leave room for every one-byte MID value. The count the library returns becomes the
    // length of the result, so an empty list comes back as empty Bytes.
    Bytes midList() const {
        uint8_t b[256];
        return Bytes(b, b + midListInto(b, sizeof b));
    }
    // A negative count becomes an empty result, so a caller cannot tell a refused index from a
    // frame without bytes.
    Bytes sent(int32_t index) const {
        uint8_t b[64];
        const int32_t n = sentInto(index, b, sizeof b);
        return n < 0 ? Bytes{} : Bytes(b, b + n);
    }
    // The first byte is the MID and the rest is the data, as the frames in the tests below show.
    void message(const Bytes& b) { inject(b.data(), int32_t(b.size())); }
    decltype(&teskReset) reset;
    decltype(&teskInject) inject;
    decltype(&teskQueued) queued;
    decltype(&teskMidList) midListInto;
    decltype(&teskSent) sentInto;
    decltype(&teskPort) port;
};

// The worker writes here while the test thread reads. The frames need the mutex; the atomic count
// lets a test poll for progress without taking it.
struct TeskReceived {
    std::mutex mutex;
    std::vector<Bytes> frames;  // MID, then the data
    std::atomic<uint32_t> count{0};
};

// Puts the frame together again from the two parts the driver hands over: the MID comes from
// address[1] and the data follows without it. For {7, 0x11, 0x22} on the bus, address[1] is 7 and
// length is 2, and the stored frame is again {7, 0x11, 0x22}.
void onTeskReceive(void* userData, int32_t, uint32_t, const uint8_t* address, const uint8_t* data,
                   uint16_t length) {
    auto* r = static_cast<TeskReceived*>(userData);
    Bytes b{address[1]};
    b.insert(b.end(), data, data + length);
    {
        std::lock_guard lock(r->mutex);
        r->frames.push_back(std::move(b));
    }
    // Raised only after the frame is stored, so a test that has seen count reach 1 can rely on
    // frames[0] being there.
    ++r->count;
}

// Holds one adapter, one client and the receivers made on it. TearDown runs before the members are
// destroyed, so received, which each receiver points to, outlives the receivers.
class AdapterTesk : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(svcAcquire(), 0); }
    // Takes things down in the reverse order of their making: receivers, then the client they
    // belong to, then the adapter, and last the service reference taken in SetUp. The null checks
    // cover tests that stop before a client or an adapter exists.
    void TearDown() override {
        for (HalReceiver* r : receivers) halDestroyReceiver(r);
        if (client) halCloseClient(client);
        if (adapter) halDisconnect(adapter);
        svcRelease();
    }
    // Stores the result in the single adapter member. A test that connects a second time has to
    // disconnect the first adapter itself, or TearDown loses sight of it.
    wnxStatus connect(int32_t type = kAdapterTesk, int32_t port = 2) {
        return halConnect(type, port, 0, 0, 0, 0, &options, &adapter, &info);
    }
    wnxStatus open(int32_t protocol = WNX_J1708) {
        return halOpenClient(adapter, nullptr, nullptr, 0, 0, protocol, &client);
    }
    // Passes the same all-zero record for both filters, so the tests differ only in kind. EXPECT
    // is used because ASSERT cannot return from a function with a result.
    HalReceiver* receiver(int32_t kind, bool enable = true) {
        HalReceiver* r = nullptr;
        const uint8_t filter[10] = {};
        HalCreationRecord creation{};
        EXPECT_EQ(halCreateReceiver(client, &received, onTeskReceive, kind, filter, filter,
                                    &creation, &r),
                  0);
        if (enable) halEnableReceiver(r);
        receivers.push_back(r);
        return r;
    }

    testing::ClockDriver clock;
    testing::LibraryScope library;
    PortLibrary j1708{"WNXJ1708.dll"};
    wnxDeviceOptions options{};
    wnxDlaInfo info{};
    HalAdapter* adapter = nullptr;
    HalClient* client = nullptr;
    std::vector<HalReceiver*> receivers;
    TeskReceived received;
};

TEST_F(AdapterTesk, ConnectReadsTheVersionAndInformationNeedsAReadyClient) {
    EXPECT_EQ(connect(kAdapterTesk, 9), wnx::kInvalidComPort);
    ASSERT_EQ(connect(), 0);
    EXPECT_STREQ(info.driverId, "412");
    EXPECT_STREQ(info.versionText1, "TeskDLA");
    EXPECT_EQ(halGetInfo(adapter, &info), wnx::kTransmitFailed);  // no client yet
    EXPECT_EQ(open(WNX_J1939_11), wnx::kProtocolsIncompatible);
    ASSERT_EQ(open(), 0);
    char port[8];
    j1708.port(port, sizeof port);
    EXPECT_STREQ(port, "1");  // COM index of PC port 2
    EXPECT_EQ(halGetInfo(adapter, &info), 0);
    // The same record held "412" after the connect, so this also shows that halGetInfo filled it
    // anew.
    EXPECT_STREQ(info.driverId, "TeskDLA");
}

// The two messages that must be dropped go in before the good one. Had either been delivered, it
// would be frames[0], and the comparison at the end would fail.
TEST_F(AdapterTesk, MidListFollowsTheReceiversAndBareMidsAreDropped) {
    ASSERT_EQ(connect(), 0);
    ASSERT_EQ(open(), 0);
    receiver(1);
    EXPECT_EQ(j1708.midList(), (Bytes{6, 7}));
    j1708.message({0x80, 1});  // another MID: the library drops it
    j1708.message({6});        // a bare MID
    j1708.message({7, 0x11, 0x22});
    clock.waitFor([&] { return received.count.load() == 1; });
    // The second receiver widens the list instead of adding to it: {6, 7} becomes the empty list.
    receiver(0);
    EXPECT_EQ(j1708.midList(), Bytes{});  // every MID
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.frames[0], (Bytes{7, 0x11, 0x22}));
}

// The first message goes in after the disable, and the wait for an empty queue shows that the
// worker has taken it. The second then stays queued until the enable. Finding {0x80, 2} as the
// first frame proves that the earlier message reached no receiver.
TEST_F(AdapterTesk, TheWorkerSuspendsWithoutReceiversAndAnEnableResumesIt) {
    ASSERT_EQ(connect(), 0);
    ASSERT_EQ(open(), 0);
    HalReceiver* r = receiver(0);
    halDisableReceiver(r);
    j1708.message({0x80, 1});
    clock.waitFor([&] { return j1708.queued() == 0; });
    j1708.message({0x80, 2});
    EXPECT_EQ(j1708.queued(), 1);  // nobody polls
    halEnableReceiver(r);
    clock.waitFor([&] { return received.count.load() == 1; });
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.frames[0], (Bytes{0x80, 2}));
}

TEST_F(AdapterTesk, SendsGoOutWithTheirMid) {
    ASSERT_EQ(connect(), 0);
    ASSERT_EQ(open(), 0);
    const uint8_t address[2] = {6, 0x80};
    const uint8_t data[3] = {0xC2, 1, 2};
    HalToken pending = 0;
    uint16_t sent = 0;
    ASSERT_EQ(halSend(client, nullptr, nullptr, address, data, 3, 0, 0, &pending, &sent), 0);
    // The MID in front comes from address[1]; address[0], here 6, does not appear in the frame.
    EXPECT_EQ(j1708.sent(0), (Bytes{0x80, 0xC2, 1, 2}));
    // No token is handed out, so the caller has no completion to wait for.
    EXPECT_EQ(pending, 0u);
}

TEST_F(AdapterTesk, TheModemRowConnectsButTakesNoClientAndTeskIIOpensByName) {
    ASSERT_EQ(connect(kAdapterModem), 0);
    EXPECT_EQ(open(), wnx::kTransmitFailed);
    EXPECT_EQ(client, nullptr);
    halDisconnect(adapter);
    // Cleared because TearDown disconnects whatever adapter is still set, and this one is already
    // gone.
    adapter = nullptr;

    PortLibrary modem("WNXMODEM.DLL");
    options.name = "ttyS7";
    ASSERT_EQ(connect(kAdapterTeskII, 20), 0);
    ASSERT_EQ(open(), 0);
    char port[8];
    modem.port(port, sizeof port);
    // Port number 20 was passed as well, so this shows that the name in the options takes
    // precedence over it.
    EXPECT_STREQ(port, "ttyS7");
}

// Messages keep arriving while a receive mailbox on the link is switched off and on, refiltered
// (same kind, then another kind, which makes a new receiver) and destroyed: these calls hold the
// mailbox's or the link's lock while they reach the port's receivers, and the worker delivers
// into the link and the mailbox meanwhile.
TEST(AdapterTeskMailbox, DeliveriesGoOnWhileTheMailboxIsSwitchedRefilteredAndDestroyed) {
    testing::ClockDriver clock;
    testing::LibraryScope library;
    PortLibrary j1708{"WNXJ1708.dll"};
    wnxDeviceOptions options{};
    ASSERT_EQ(wnxSetDefaultDeviceOptions(WNX_J1708, kAdapterTesk, &options), 0);
    LAT_HANDLE link = 0;
    ASSERT_EQ(latConnect(&link, 2, 0, kAdapterTesk, 1, WNX_J1708, 5, 2, &options, nullptr), 0);
    const auto ignore = [](uint32_t, wnxStatus, void*) -> int32_t { return 0; };
    const uint8_t open[10] = {};
    // Byte 1 is where the MID sits, as in onTeskReceive, so this mask and value select MID 0x80.
    // The array is declared outside the loop and keeps its last value from one round to the next.
    uint8_t mask[10] = {0, 0xFF};
    const uint8_t value[10] = {0, 0x80};
    for (int round = 0; round < 200; ++round) {
        wnxRmbHandle rmb = 0;
        ASSERT_EQ(rmbCreate(&rmb, link, ignore, nullptr, 4, 1, 255, nullptr), 0);
        ASSERT_EQ(rmbSetFilter(rmb, kFilterOpen, open, open), 0);
        ASSERT_EQ(rmbSetMode(rmb, WNX_RMB_KEEP_NEWEST), 0);
        for (uint8_t step = 0; step < 4; ++step) {
            // Injected just before the mailbox call, so that the delivery can overlap it. Nothing
            // checks what arrives; the test asks that each call succeeds and that none of them
            // hangs.
            j1708.message({0x80, uint8_t(round), step});
            switch (step) {
                case 0:
                    EXPECT_EQ(rmbSetMode(rmb, WNX_RMB_OFF), 0);
                    EXPECT_EQ(rmbSetMode(rmb, WNX_RMB_KEEP_NEWEST), 0);
                    break;
                case 1:
                    EXPECT_EQ(rmbSetFilter(rmb, kFilterMask, mask, value), 0);
                    break;
                case 2:
                    // The low four bits follow the round number, so the mask differs from the one
                    // set in step 1: 0xFF becomes 0xF0 in round 0, and 0xF0 becomes 0xF1 in round
                    // 1.
                    mask[1] = uint8_t(0xF0 | round);
                    EXPECT_EQ(rmbSetFilter(rmb, kFilterMask, mask, value), 0);
                    break;
                // Step 3, the last one, so each round ends without a mailbox and the next one
                // starts with a new handle.
                default:
                    EXPECT_EQ(rmbDestroy(rmb), 0);
                    break;
            }
        }
    }
    EXPECT_EQ(latDisconnect(link), 0);
}

// The worker calls a receiver while the mailbox above it switches or destroys it.
TEST_F(AdapterTesk, AReceiverSwitchedOrDestroyedDuringACall) {
    ASSERT_EQ(connect(), 0);
    ASSERT_EQ(open(), 0);
    // The shared helper takes the driver's part as a callable, here one injected message, so the
    // same scenario also serves the USB driver's test.
    checkCallsUnderWay(clock, client, [&] { j1708.message({0x80, 0x31, 0x32}); });
}

}  // namespace
}  // namespace datalink::tests
