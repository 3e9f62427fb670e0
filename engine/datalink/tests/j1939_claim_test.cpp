/*
 * Runs the J1939 address claim against the bus in memory, once for each of the two builds. A test
 * opens ports with a claim callback, plays the other nodes by injecting frames, and moves the
 * clock forward by hand. What the library did is then read from two places: the claim frames it
 * sent, and the codes the callback collected in order. Both lists grow through a test, so the
 * connect's own claim is part of later counts. Adapters that own their address are covered as
 * well, where reports come without a claim frame.
 */
#include "datalink/wnx_status.h"
#include "link/j1939_stack.h"
#include "link_stack_fixture.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"

namespace datalink::tests {
namespace {

// Read as a number, the lower NAME wins an address, so eight zero bytes beat the port's NAME and
// eight 0xFF bytes lose to it.
const Bytes kNoName(8, 0x00);
const Bytes kHighName(8, 0xFF);
// The requested group goes low byte first: 00 EE 00 asks for group 0x00EE00, the address claim.
const Bytes kRequestForClaim{0x00, 0xEE, 0x00};

// Ports claiming their source addresses over the bus, in either build.
class J1939Claim : public LinkStackTest, public ::testing::WithParamInterface<testing::Build> {
  protected:
    J1939Claim() : LinkStackTest(GetParam()) {}

    bool wnx() const { return GetParam() == testing::Build::Wnx; }
    // How long an uncontested claim holds the port after its message left, timer grace included.
    uint64_t holdMs() const { return wnx() ? 1305 : 305; }

    // The callback is a plain function pointer, so the fixture travels as user data. The clock is
    // read here, at the moment of the report, because tests compare it with the time of the claim.
    static void onClaim(int32_t code, uint8_t address, void* userData) {
        auto* self = static_cast<J1939Claim*>(userData);
        self->reports.push_back({code, address, self->clock.now()});
    }
    wnxDeviceOptions options(uint8_t source, uint32_t flags = 0) {
        wnxDeviceOptions o = j1939Options(source, 0x00, flags);
        o.claimCallback = onClaim;
        o.claimUserData = this;
        return o;
    }
    // Byte 2 of a frame address is the PDU format, and 0xEE marks a claim. Byte 0 is the source,
    // that is, the address being claimed.
    std::vector<loopbus::Frame> claims() {
        std::vector<loopbus::Frame> out;
        for (const loopbus::Frame& f : sent())
            if (f.address[2] == 0xEE) out.push_back(f);
        return out;
    }
    std::vector<int32_t> codes() const {
        std::vector<int32_t> out;
        for (const ClaimReport& r : reports) out.push_back(r.code);
        return out;
    }

    // Ports opened in one test all report here, so two ports that lose their address together give
    // the code 100 twice.
    std::vector<ClaimReport> reports;
};

TEST_P(J1939Claim, APortClaimsItsAddressOnceAndIsHeldUntilTheClaimStands) {
    wnxDeviceOptions o = options(249);
    // The connect call itself moves the clock on while the claim is held, so the difference around
    // it is the hold.
    const uint64_t before = clock.now();
    LAT_HANDLE link = 0;
    ASSERT_EQ(connect(1, o, &link), 0);
    const uint64_t took = clock.now() - before;
    EXPECT_GE(took, holdMs());
    EXPECT_LE(took, holdMs() + 5);
    EXPECT_EQ(o.localAddress, 249);
    const auto c = claims();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(addressOf(c[0]), j1939(249, 255, 0xEE, 6));
    // The NAME: function 129, manufacturer 10, arbitrary address capable only in the Wnx build
    // (249 is one of its candidates).
    ASSERT_EQ(c[0].data.size(), 8u);
    // Manufacturer 10 is split over two bytes: its low three bits (010) are the top of byte 2,
    // giving 0x40, and the rest (10 >> 3 = 1) fills byte 3.
    EXPECT_EQ(c[0].data[2] & 0xE0, 0x40);
    EXPECT_EQ(c[0].data[3], 0x01);
    EXPECT_EQ(c[0].data[5], 129);
    EXPECT_EQ(c[0].data[7], wnx() ? 0x80 : 0x00);

    // Remote and owned start at 1, so the zeros expected below prove that the call wrote them.
    uint8_t local = 0, remote = 1;
    uint16_t owned = 1;
    uint32_t claimer = 0;
    EXPECT_EQ(latGetAddress(link, &local, &remote, &owned, &claimer), 0);
    EXPECT_EQ(local, 249);
    EXPECT_EQ(remote, 0x00);
    EXPECT_EQ(owned, 0);
    EXPECT_NE(claimer, 0u);
}

TEST_P(J1939Claim, ALowerNameTakesTheAddress) {
    wnxDeviceOptions o = options(249);
    LAT_HANDLE link = 0;
    ASSERT_EQ(connect(1, o, &link), 0);
    inject(j1939(249, 255, 0xEE), kNoName);
    runFor(3000);
    if (wnx()) {
        // Arbitrary address capable: it moves on to the next candidate.
        ASSERT_EQ(codes(), (std::vector<int32_t>{100, 0}));
        EXPECT_EQ(reports[1].address, 250);
        ASSERT_EQ(claims().size(), 2u);
        EXPECT_EQ(claims()[1].address[0], 250);
    } else {
        EXPECT_EQ(codes(), (std::vector<int32_t>{100, 101}));
        EXPECT_EQ(claims().size(), 1u);
        EXPECT_EQ(latGetAddress(link, nullptr, nullptr, nullptr, nullptr), wnx::kNoAddressClaimed);
    }
}

TEST_P(J1939Claim, AHigherNameIsAnsweredWithTheClaimAndTheAddressStands) {
    wnxDeviceOptions o = options(249);
    ASSERT_EQ(connect(1, o), 0);
    // Connect returned one hold after the claim left, give or take the 5 ms allowed above, so this
    // is close to its start.
    const uint64_t claimed = clock.now() - holdMs();  // when the first claim began
    inject(j1939(249, 255, 0xEE), kHighName);
    ASSERT_TRUE(runUntil([&] { return !reports.empty(); }, 3000));
    ASSERT_EQ(claims().size(), 2u);
    EXPECT_EQ(claims()[1].data, claims()[0].data);
    EXPECT_EQ(codes(), (std::vector<int32_t>{0}));
    // Held again as long as had passed since the claim began (plus the grace), unless that
    // was longer than the hold itself.
    const uint64_t elapsed = reports[0].at - claimed;
    // The bound works out as 2 * 305 - 55 = 555 ms for Brastle and 2 * 1305 - 55 - 1250 = 1305 ms,
    // one full hold, for Wnx.
    EXPECT_GE(elapsed, 2 * holdMs() - 55 - (wnx() ? 1250 : 0));
}

TEST_P(J1939Claim, RequestsForTheClaimReachTheirClaimersOnly) {
    wnxDeviceOptions a = options(249), b = options(250);
    ASSERT_EQ(connect(1, a), 0);
    ASSERT_EQ(connect(1, b), 0);
    ASSERT_EQ(claims().size(), 2u);
    struct Case {
        const char* what;
        Bytes frameAddress;
        Bytes data;
        size_t newClaims;
    };
    const Case cases[] = {
        {"to everybody", j1939(0x10, 255, 0xEA), kRequestForClaim, 2},
        {"to 250", j1939(0x10, 250, 0xEA), kRequestForClaim, 1},
        {"another group", j1939(0x10, 255, 0xEA), {0x00, 0xEF, 0x00}, 0},
        {"two bytes", j1939(0x10, 255, 0xEA), {0x00, 0xEE}, 0},
        {"a claim of seven bytes", j1939(249, 255, 0xEE), Bytes(7, 0x00), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = claims().size();
        inject(c.frameAddress, c.data);
        // Longer than the hold of either build, 305 or 1305 ms.
        runFor(2000);
        EXPECT_EQ(claims().size() - before, c.newClaims);
    }
}

// A claim answering a request that fails to leave gives the address up, as one whose time ran
// out does: the next message claims it again.
TEST_P(J1939Claim, AClaimThatFailsToLeaveLeavesTheAddressFreeForTheNextClaim) {
    wnxDeviceOptions o = options(249, kJ1939StampSource);  // a message asks for the address
    LAT_HANDLE link = 0;
    ASSERT_EQ(connect(1, o, &link), 0);
    Completions done;
    void* transmitter = openTransmitter(link, &done);
    // Set only after the connect, so that the first claim completes normally. From here the
    // answering claim stays pending until the test fails it by hand.
    row.deferCompletions = true;
    inject(j1939(0x10, 255, 0xEA), kRequestForClaim);
    ASSERT_TRUE(runUntil([&] { return claims().size() == 2; }, 2000));
    ASSERT_TRUE(row.completeOldest(wnx::kTransmitFailed));
    // Must be off again before the next claim, which has to complete by itself to end with code 0.
    row.deferCompletions = false;
    runFor(100);
    EXPECT_EQ(codes(), (std::vector<int32_t>{wnx::kTransmitFailed}));
    const Bytes data(8, 0x11);
    // The message is refused, not queued, but it starts the new claim that the reports below show.
    EXPECT_EQ(ops(link).transmit(transmitter, j1939(249, 0x00, 0xEF).data(), data.data(), 8, 0, 0),
              wnx::kAddressChanging);
    runFor(3000);
    EXPECT_EQ(codes(), (std::vector<int32_t>{wnx::kTransmitFailed, 100, 0}));
    uint8_t local = 0;
    EXPECT_EQ(latGetAddress(link, &local, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(claims().size(), 3u);
    EXPECT_EQ(claims()[2].address[0], local);
    // The Wnx NAME may move on to another candidate.
    if (!wnx()) {
        EXPECT_EQ(local, 249);
    }
}

TEST_P(J1939Claim, ASecondUnsharedPortForTheSameAddressFindsNone) {
    wnxDeviceOptions a = options(0x20), b = options(0x20);
    ASSERT_EQ(connect(1, a), 0);
    EXPECT_EQ(connect(1, b), wnx::kNoAddressClaimed);
}

TEST_P(J1939Claim, AnAdapterThatOwnsItsAddressClaimsForEveryPort) {
    // Capabilities and address are set before connecting, because the connect already returns the
    // adapter's 0x80 in place of the 249 asked for.
    row.setCapabilities(WNX_J1939_11, testing::LoopCapabilities{1, 0, 0, 0, 0, 0});
    row.adapterAddress = 0x80;
    wnxDeviceOptions a = options(249), b = options(249);
    LAT_HANDLE la = 0;
    ASSERT_EQ(connect(1, a, &la), 0);
    ASSERT_EQ(connect(1, b), 0);
    EXPECT_EQ(a.localAddress, 0x80);
    uint8_t local = 0;
    uint16_t owned = 0;
    EXPECT_EQ(latGetAddress(la, &local, nullptr, &owned, nullptr), 0);
    EXPECT_EQ(local, 0x80);
    EXPECT_EQ(owned, 1);

    // One event of the adapter reaches both ports. Until a second event brings an address, reading
    // the address fails with kAddressChanging.
    row.adapterEvent(wnx::kTransmitFailed, 0);
    runFor(10);
    EXPECT_EQ(codes(), (std::vector<int32_t>{100, 100}));
    EXPECT_EQ(latGetAddress(la, &local, nullptr, nullptr, nullptr), wnx::kAddressChanging);
    row.adapterEvent(0, 0x81);
    runFor(10);
    EXPECT_EQ(codes(), (std::vector<int32_t>{100, 100, 0, 0}));
    EXPECT_EQ(reports.back().address, 0x81);
    EXPECT_EQ(latGetAddress(la, &local, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(local, 0x81);
    EXPECT_TRUE(claims().empty());  // the library never claims for such an adapter
}

TEST_P(J1939Claim, TheSimulatorsAdapterOwnsItsAddressWhenTheScriptSaysSo) {
    testsupport::TempFolder folder;
    testsupport::writeFile(folder / "simhal.txt", "F j1939_netMgnt\nD 80 F9\nI EF\nU 33\n");
    // The options keep only a pointer to the characters, so this string has to outlive the
    // connect.
    const std::string script = (folder / "simhal.txt").string();
    wnxDeviceOptions o = options(0x20);
    o.dlaType = WNX_LINK_SIMULATOR;
    o.name = script.c_str();
    const uint64_t before = clock.now();
    LAT_HANDLE link = 0;
    ASSERT_EQ(connect(1, o, &link), 0);
    // Far below the shorter hold of 305 ms, which shows that no claim was waited for.
    EXPECT_LT(clock.now() - before, 50u);  // nothing to claim
    uint8_t local = 0;
    uint16_t owned = 0;
    EXPECT_EQ(latGetAddress(link, &local, nullptr, &owned, nullptr), 0);
    EXPECT_EQ(local, 249);
    EXPECT_EQ(owned, 1);

    // A frame the script answers with a new address of the adapter.
    Completions done;
    void* transmitter = openTransmitter(link, &done);
    const Bytes frame = j1939(249, 0x80, 0xEF), data{1};  // to the script's device
    ASSERT_EQ(ops(link).transmit(transmitter, frame.data(), data.data(), 1, 0, 0), 0);
    // The change is reported in two steps, 100 for the loss of 249 and then 0 with 0x33, so the
    // wait is for both.
    ASSERT_TRUE(runUntil([&] { return codes().size() >= 2; }, 3000));
    EXPECT_EQ(codes(), (std::vector<int32_t>{100, 0}));
    EXPECT_EQ(reports[1].address, 0x33);
    EXPECT_EQ(latGetAddress(link, &local, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(local, 0x33);
}

INSTANTIATE_TEST_SUITE_P(J1939, J1939Claim,
                         ::testing::Values(testing::Build::Brastle, testing::Build::Wnx),
                         [](const auto& info) {
                             // The build's name becomes the suffix of each test name, so a failure
                             // shows which build it belongs to.
                             return info.param == testing::Build::Wnx ? "Wnx" : "Brastle";
                         });

}  // namespace
}  // namespace datalink::tests
