/*
 * Tests when latConnect shares an open link, opens another or refuses the connection, in both
 * library builds. The fixture installs a counting adapter row at HAL types 2, 3 and 12 and test
 * link stacks for two protocols. A test can then compare the handles it got with the adapter
 * connects, stacks and ports behind them. The tests read a handle as two halves: the low 16 bits
 * tell the link entry, the high 16 bits the attachment to it. Connects are balanced by
 * disconnects, after which the counts must fall back.
 */
#include <cstring>
#include <string>

#include "adapters/hal.h"
#include "core_fixture.h"
#include "datalink/testing/test_link_stack.h"
#include "datalink/wnx_link.h"
#include "datalink/wnx_status.h"
#include "kernel/service.h"
#include "testing/scoped_row.h"

namespace datalink::tests {
namespace {

// Counts the connections an adapter row makes and answers its information call.
struct CountingAdapter {
    // Static because the row holds plain function pointers with no object behind them. The counts
    // therefore carry over from test to test unless the fixture's constructor zeroes them.
    static inline std::atomic<int> connects{0};
    static inline std::atomic<int> disconnects{0};
    static wnxStatus connect(int32_t, uint16_t, uint32_t, int32_t, uint16_t, wnxDeviceOptions*,
                             void** adapter, wnxDlaInfo*) {
        // The information block is left unwritten, so whatever a caller finds there came from the
        // library. The counter's address merely serves as an adapter pointer; disconnect and
        // getInfo ignore it.
        ++connects;
        *adapter = &connects;
        return 0;
    }
    static void disconnect(void*) { ++disconnects; }
    static wnxStatus getInfo(void*, wnxDlaInfo* info) {
        // Seven bytes are the six letters and the terminating zero, so the field reads as a string
        // whatever it held before.
        std::memcpy(info->driverId, "shared", 7);
        return 0;
    }
    static HalOps row() {
        // Value-initialised so that the operations not assigned below hold no stray pointers.
        HalOps ops{};
        ops.connect = connect;
        ops.disconnect = disconnect;
        ops.getInfo = getInfo;
        return ops;
    }
};

class WnxLinkTable : public ::testing::TestWithParam<testing::Build> {
  protected:
    WnxLinkTable() {
        CountingAdapter::connects = 0;
        CountingAdapter::disconnects = 0;
    }
    // A fatal failure in SetUp keeps the test body from running, so no test works on a library
    // that did not start.
    void SetUp() override { ASSERT_TRUE(library.started()); }

    struct Link {
        wnxStatus status;
        LAT_HANDLE handle;
        wnxDlaInfo info;
    };
    // The defaults describe one base connection, and a test changes just the argument it is about.
    // The parameters are not in latConnect's order, where irq comes before type.
    Link connect(int32_t type = 3, uint16_t channel = 0, int32_t protocol = WNX_J1939_11,
                 int32_t dlaBaud = 250, uint16_t irq = 5, int32_t pcBaud = 9600) {
        Link link{};
        // With 0x55 in every byte, a field that reads zero afterwards must have been written by
        // the call.
        std::memset(&link.info, 0x55, sizeof link.info);
        link.status = latConnect(&link.handle, 1, irq, type, channel, protocol, dlaBaud, pcBaud,
                                 nullptr, &link.info);
        return link;
    }

    // The order of the members matters: they are destroyed in reverse, so the rows go before the
    // library ends and the clock goes last. adapterRow precedes the scoped rows because they are
    // given its address.
    testing::ClockDriver clock;
    testing::LibraryScope library{GetParam()};
    const HalOps adapterRow = CountingAdapter::row();
    testing::ScopedRow<HalTable> type3{halTable(), 3, &adapterRow};
    testing::ScopedRow<HalTable> type2{halTable(), 2, &adapterRow};
    testing::ScopedRow<HalTable> type12{halTable(), 12, &adapterRow};
    testing::TestLinkStackRow j1939{WNX_J1939_11};
    testing::TestLinkStackRow j1708{WNX_J1708};
};

TEST_P(WnxLinkTable, EqualConnectionsShareOneLinkEntryAndTheSecondGetsTheAdapterInformation) {
    Link first = connect();
    ASSERT_EQ(first.status, 0);
    EXPECT_EQ(int32_t(first.info.connectStatus), 0);
    EXPECT_EQ(first.info.driverId[0], 0);  // cleared before the connect, which wrote nothing
    Link second = connect();
    ASSERT_EQ(second.status, 0);
    // Equal low halves and different high halves mean one entry with two attachments.
    EXPECT_EQ(second.handle & 0xFFFF, first.handle & 0xFFFF);
    EXPECT_NE(second.handle >> 16, first.handle >> 16);
    EXPECT_STREQ(second.info.driverId, "shared");
    // Sharing saves the adapter connect and the stack, but each attachment still gets its own
    // port: 1 connect, 1 stack, 2 ports.
    EXPECT_EQ(CountingAdapter::connects, 1);
    EXPECT_EQ(j1939.stacks, 1);
    EXPECT_EQ(j1939.ports, 2);

    wnxDeviceInfoRecord info;
    ASSERT_EQ(latGetInfo(second.handle, &info), 0);
    EXPECT_EQ(uint32_t(info.linkHandle), second.handle);
    EXPECT_EQ(int32_t(info.dlaBaud), 250);
    EXPECT_EQ(int(info.irq), 5);
    EXPECT_EQ(int(info.localAddress), 0x80);
    EXPECT_STREQ(info.driverId, "shared");
    // Both start at values other than the expected 0x80 and 0x00, so a call that wrote nothing
    // would not pass.
    uint8_t local = 0, remote = 0xFF;
    EXPECT_EQ(latGetAddress(first.handle, &local, &remote, nullptr, nullptr), 0);
    EXPECT_EQ(local, 0x80);
    EXPECT_EQ(remote, 0x00);

    EXPECT_EQ(latDisconnect(first.handle), 0);
    // The second attachment still needs the stack; only the last disconnect closes it and the
    // adapter connection.
    EXPECT_EQ(j1939.stacks, 1);
    EXPECT_EQ(latDisconnect(second.handle), 0);
    EXPECT_EQ(j1939.stacks, 0);
    EXPECT_EQ(CountingAdapter::disconnects, 1);
    EXPECT_EQ(svcUserCount(), 0);
    // The handle was valid a moment ago, but a disconnected one must not be accepted twice.
    EXPECT_EQ(latDisconnect(second.handle), wnx::kInvalidLinkHandle);
}

TEST_P(WnxLinkTable, AnotherLinkOnTheSameAdapterOrAConflictWithIt) {
    Link base = connect();
    ASSERT_EQ(base.status, 0);
    struct Case {
        const char* what;
        Link link;
        wnxStatus status;
    };
    // The connections are made while the array is initialised, from top to bottom. Base and the
    // two accepted links are therefore all open when the conflicting calls are tried, and the loop
    // only compares results.
    Case cases[] = {
        {"other channel", connect(3, 1), 0},
        {"other protocol", connect(3, 0, WNX_J1708), 0},
        {"other adapter baud", connect(3, 0, WNX_J1939_11, 500), wnx::kLinkBaudConflict},
        {"other PC baud", connect(3, 0, WNX_J1939_11, 250, 5, 19200), wnx::kLinkPcBaudConflict},
        {"other IRQ", connect(3, 0, WNX_J1939_11, 250, 7), wnx::kLinkIrqConflict},
        {"other adapter type", connect(4), wnx::kLinkAdapterConflict},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.link.status, c.status) << c.what;
        if (c.status != 0) {
            EXPECT_EQ(c.link.handle, 0u) << c.what;
            continue;
        }
        EXPECT_NE(c.link.handle & 0xFFFF, base.handle & 0xFFFF) << c.what;
        EXPECT_EQ(latDisconnect(c.link.handle), 0);
    }
    // The other channel and the other protocol got entries of their own but run over base's
    // adapter connection, and the refused calls added no connect.
    EXPECT_EQ(CountingAdapter::connects, 1);
    EXPECT_EQ(latDisconnect(base.handle), 0);
    // The adapter is let go with the last link on it, so the loop's disconnects did not count
    // here.
    EXPECT_EQ(CountingAdapter::disconnects, 1);
}

TEST_P(WnxLinkTable, UsbAdaptersAreNeverSharedAndRp1210OnlyInTheBrastleBuild) {
    // The same arguments twice would share one entry on type 3; on type 12 they must give two
    // entries and two adapter connects.
    Link a = connect(12), b = connect(12);
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_NE(a.handle & 0xFFFF, b.handle & 0xFFFF);
    EXPECT_EQ(CountingAdapter::connects, 2);
    latDisconnect(a.handle);
    latDisconnect(b.handle);

    Link c = connect(2), d = connect(2);
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(d.status, 0);
    const bool shared = (c.handle & 0xFFFF) == (d.handle & 0xFFFF);
    EXPECT_EQ(shared, GetParam() == testing::Build::Brastle);
    latDisconnect(c.handle);
    latDisconnect(d.handle);
    // Type 2 makes one connect when shared and two when not, so the totals depend on the build and
    // are compared with each other instead of a fixed number.
    EXPECT_EQ(CountingAdapter::disconnects, CountingAdapter::connects);
}

TEST_P(WnxLinkTable, AProtocolWithoutStackFailsWith60AfterItsTries) {
    const uint64_t before = clock.now();
    // The fixture installs no stack row for this protocol, so the adapter connects first and has
    // to be disconnected again when the stack cannot be opened.
    Link link = connect(3, 0, WNX_J1850_CHRYS);
    EXPECT_EQ(link.status, wnx::kInvalidInstructionProtocol);
    EXPECT_EQ(link.handle, 0u);
    if (GetParam() == testing::Build::Brastle)
        EXPECT_GE(clock.now() - before, 2000u);
    else
        EXPECT_LT(clock.now() - before, 1000u);
    // One connect even in the build that spends 2000 or more on the clock: the adapter is not
    // connected anew for another try.
    EXPECT_EQ(CountingAdapter::connects, 1);
    EXPECT_EQ(CountingAdapter::disconnects, 1);
    EXPECT_EQ(svcUserCount(), 0);

    // Here the row exists but its open fails, which makes the tries countable: two in the Brastle
    // build, one in the other.
    j1939.openStackStatus = wnx::kBadData;
    EXPECT_EQ(connect().status, wnx::kBadData);
    EXPECT_EQ(j1939.stackOpens, GetParam() == testing::Build::Brastle ? 2u : 1u);
    j1939.openStackStatus = 0;
    // The stack now opens and the port fails, so the error path must close the stack as well as
    // the adapter.
    j1939.openPortStatus = wnx::kNoMemory;
    EXPECT_EQ(connect().status, wnx::kNoMemory);
    EXPECT_EQ(j1939.stacks, 0);
    EXPECT_EQ(CountingAdapter::disconnects, CountingAdapter::connects);
}

TEST_P(WnxLinkTable, GetDlaInfoLeavesNoLinkBehind) {
    wnxDlaInfo info;
    ASSERT_EQ(wnxGetDLAInfo(1, 5, 0, 0, 3, WNX_J1939_11, 0, 9600, 250, nullptr, &info), 0);
    EXPECT_EQ(j1939.stacks, 0);
    EXPECT_EQ(j1939.ports, 0);
    // One disconnect shows that the call did reach the adapter and undid its own connect before
    // returning.
    EXPECT_EQ(CountingAdapter::disconnects, 1);
    EXPECT_EQ(svcUserCount(), 0);
}

TEST_P(WnxLinkTable, UnknownHandlesAreRefused) {
    Link link = connect();
    ASSERT_EQ(link.status, 0);
    // Each flips one bit in one half of a good handle. For example, 0x00020003 would become
    // 0x00030003 (same entry, other attachment) and 0x00020002 (other entry, same attachment).
    const LAT_HANDLE otherAttachment = link.handle ^ 0x10000;
    const LAT_HANDLE otherEntry = link.handle ^ 0x1;
    for (LAT_HANDLE bad : {LAT_HANDLE(0), otherAttachment, otherEntry}) {
        wnxDeviceInfoRecord info;
        uint8_t a, b;
        EXPECT_EQ(latGetInfo(bad, &info), wnx::kInvalidLinkHandle);
        EXPECT_EQ(latGetAddress(bad, &a, &b, nullptr, nullptr), wnx::kInvalidLinkHandle);
        EXPECT_EQ(latDisconnect(bad), wnx::kInvalidLinkHandle);
        wnxTmbHandle tmb;
        wnxRmbHandle rmb;
        auto callback = [](uint32_t, wnxStatus, void*) -> int32_t { return 0; };
        // The mailbox calls report a bad link with their own status, not with kInvalidLinkHandle.
        EXPECT_EQ(tmbCreate(&tmb, bad, callback, nullptr, 4, 8, 0, 0), wnx::kInvalidMailboxLink);
        EXPECT_EQ(rmbCreate(&rmb, bad, callback, nullptr, 4, 0, 8, nullptr),
                  wnx::kInvalidMailboxLink);
    }
    // The refused calls must not have disturbed the real attachment.
    EXPECT_EQ(latDisconnect(link.handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Builds, WnxLinkTable,
                         ::testing::Values(testing::Build::Brastle, testing::Build::Wnx),
                         [](const auto& info) {
                             return info.param == testing::Build::Wnx ? "Wnx" : "Brastle";
                         });

}  // namespace
}  // namespace datalink::tests
