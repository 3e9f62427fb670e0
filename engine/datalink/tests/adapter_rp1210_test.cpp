// The RP1210 adapter driver over the vendor stand-in (outside/rp1210vendor): what reaches the
// vendor library for connects, filters, sends and the address claim, what comes back from its
// reads, and where the answers become the library's statuses.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "adapters/hal.h"
#include "datalink/testing/clock_driver.h"
#include "datalink/testing/library_scope.h"
#include "datalink/wnx_status.h"
#include "delivery_gate.h"
#include "kernel/service.h"
#include "link/link_stack.h"
#include "testsupport/install_root.h"
#include "testsupport/outside_library.h"
#include "win/install_root.h"
#include "win/library.h"

namespace datalink::tests {
namespace {

using Bytes = std::vector<uint8_t>;

// The stand-in's control surface, bound by name from the copy the driver loads.
struct Vendor : testsupport::OutsideLibrary {
    explicit Vendor(const char* name) : testsupport::OutsideLibrary(name) {
        bind(reset, "vendorReset");
        bind(queue, "vendorQueueMessage");
        bind(setSendAnswer, "vendorSetSendAnswer");
        bind(setProtectAnswer, "vendorSetProtectAnswer");
        bind(setHardwareStatus, "vendorSetHardwareStatus");
        bind(lastAppPacketizing, "vendorLastAppPacketizing");
        bind(commandCount, "vendorCommandCount");
        bind(lastCommandInto, "vendorLastCommand");
        bind(sentCount, "vendorSentCount");
        bind(sentInto, "vendorSentMessage");
        bind(strayReads, "vendorStrayReads");
        reset();
    }
    Bytes lastCommand(int16_t command) const {
        uint8_t b[64];
        const int16_t n = lastCommandInto(command, b, sizeof b);
        return n < 0 ? Bytes{} : Bytes(b, b + n);
    }
    Bytes sent(int32_t index) const {
        uint8_t b[2048];
        const int16_t n = sentInto(index, b, sizeof b);
        return n < 0 ? Bytes{} : Bytes(b, b + n);
    }

    void (*reset)();
    void (*queue)(int16_t, const uint8_t*, int16_t);
    void (*setSendAnswer)(int16_t, int32_t);
    void (*setProtectAnswer)(int16_t);
    void (*setHardwareStatus)(const uint8_t*);
    int16_t (*lastAppPacketizing)();
    int32_t (*commandCount)(int16_t);
    int16_t (*lastCommandInto)(int16_t, uint8_t*, int16_t);
    int32_t (*sentCount)();
    int16_t (*sentInto)(int32_t, uint8_t*, int16_t);
    int32_t (*strayReads)();
};

struct Rp1210Received {
    std::mutex mutex;
    std::vector<std::pair<uint32_t, Bytes>> frames;  // (time, frame address + data)
    std::atomic<uint32_t> count{0};
};

void onRp1210Receive(void* userData, int32_t, uint32_t time, const uint8_t* address,
                     const uint8_t* data, uint16_t length) {
    auto* r = static_cast<Rp1210Received*>(userData);
    // A receiver may read the whole frame address, as the link stacks do; the bytes past the
    // fourth are unused here.
    EXPECT_EQ(Bytes(address + 4, address + kFrameAddressSize), Bytes(3));
    Bytes bytes(address, address + 4);
    bytes.insert(bytes.end(), data, data + length);
    {
        std::lock_guard lock(r->mutex);
        r->frames.emplace_back(time, std::move(bytes));
    }
    ++r->count;
}

std::atomic<uint32_t> completions{0};
void onComplete(void*, int32_t status) {
    if (status == 0) ++completions;
}

// A J1939 frame address: source, PDU specific, PDU format, priority.
std::array<uint8_t, 4> rp1210J1939(uint8_t source, uint8_t ps, uint8_t pf, uint8_t priority = 6) {
    return {source, ps, pf, uint8_t(priority << 2)};
}

const uint8_t kName[8] = {1, 2, 3, 4, 5, 6, 7, 8};

class AdapterRp1210 : public ::testing::Test {
  protected:
    explicit AdapterRp1210(testing::Build build = testing::Build::Brastle) : library(build) {}
    void SetUp() override {
        std::filesystem::create_directories(win::windowsDirectory());
        ASSERT_EQ(svcAcquire(), 0);
    }
    void TearDown() override {
        for (HalReceiver* r : receivers) halDestroyReceiver(r);
        if (client) halCloseClient(client);
        if (adapter) halDisconnect(adapter);
        svcRelease();
    }

    wnxStatus connect(const char* name, uint32_t flags = 0, int32_t port = 12) {
        options.name = name;
        options.protocolString = "J1939";
        options.j1939Flags = flags;
        return halConnect(kAdapterRp1210, port, 0, 0, 0, 0, &options, &adapter, &info);
    }
    wnxStatus open(int32_t protocol = WNX_J1939_11) {
        return halOpenClient(adapter, nullptr, nullptr, 0, 5, protocol, &client);
    }
    HalReceiver* receiver(int32_t kind, Bytes first = Bytes(10), Bytes second = Bytes(10)) {
        first.resize(10);
        second.resize(10);
        HalReceiver* r = nullptr;
        HalCreationRecord creation{};
        EXPECT_EQ(halCreateReceiver(client, &received, onRp1210Receive, kind, first.data(),
                                    second.data(), &creation, &r),
                  0);
        receivers.push_back(r);
        return r;
    }
    wnxStatus send(const std::array<uint8_t, 4>& address, const Bytes& data) {
        HalToken pending = 9;
        uint16_t sent = 9;
        return halSend(client, nullptr, onComplete, address.data(), data.data(),
                       uint16_t(data.size()), 0, 0, &pending, &sent);
    }
    // An RP1210 J1939 message as the vendor's read gives it.
    static Bytes j1939Read(uint32_t stamp, uint8_t pgnLow, uint8_t pf, uint8_t source,
                           uint8_t destination, const Bytes& data) {
        Bytes b = {uint8_t(stamp >> 24),
                   uint8_t(stamp >> 16),
                   uint8_t(stamp >> 8),
                   uint8_t(stamp),
                   pgnLow,
                   pf,
                   0,
                   6,
                   source,
                   destination};
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
    void queue(const Bytes& b) { vendor.queue(0, b.data(), int16_t(b.size())); }

    // The reader calls a receiver while the mailbox above it switches or destroys it.
    void checkReceiverSwitchedOrDestroyedDuringACall() {
        ASSERT_EQ(connect("RP1210VENDOR.DLL"), 0);
        ASSERT_EQ(open(), 0);
        checkCallsUnderWay(clock, client, [&] {
            queue(j1939Read(4000, 0x00, 0xEF, 0x17, 0xF9, {1, 2, 3}));
        });
    }

    testsupport::TempRoot root{"rp1210"};
    testing::ClockDriver clock;
    testing::LibraryScope library;
    Vendor vendor{"RP1210VENDOR.DLL"};
    wnxDeviceOptions options{};
    wnxDlaInfo info{};
    HalAdapter* adapter = nullptr;
    HalClient* client = nullptr;
    std::vector<HalReceiver*> receivers;
    Rp1210Received received;
};

TEST_F(AdapterRp1210, ConnectChecksPortNameLibraryAndReportsTheVersion) {
    EXPECT_EQ(connect("RP1210VENDOR.DLL", 0, 3), wnx::kInvalidComPort);
    EXPECT_EQ(connect(nullptr), wnx::kNullData);
    EXPECT_EQ(connect("NOSUCHVENDOR.DLL"), wnx::kAdapterLibraryNotLoaded);
    EXPECT_EQ(connect("kavo_win"), wnx::kAdapterFunctionMissing);  // loads, exports no RP1210
    EXPECT_EQ(adapter, nullptr);

    ASSERT_EQ(connect("RP1210VENDOR.DLL"), 0);
    EXPECT_STREQ(info.driverId, "3.1/2.0");
    EXPECT_STREQ(info.hardwareId, "Unknown");
    EXPECT_STREQ(info.firmwareId, "Unknown");
    EXPECT_STREQ(info.versionText1, "X.X/2.0");
    EXPECT_EQ(open(WNX_USB_11), wnx::kHardwareIncompatible);
    EXPECT_EQ(client, nullptr);
}

TEST_F(AdapterRp1210, WithBothOptionBitsTheApplicationPacketizesAndClaimsAreFrames) {
    ASSERT_EQ(connect("RP1210VENDOR.DLL", 0x3), 0);
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(vendor.lastAppPacketizing(), 1);
    EXPECT_EQ(vendor.lastCommand(16), (Bytes{'0', 0}));
    EXPECT_EQ(send(rp1210J1939(0xF9, 0xFF, 0xEE), Bytes(kName, kName + 8)), 0);
    EXPECT_EQ(vendor.commandCount(19), 0);
    ASSERT_EQ(vendor.sentCount(), 1);
    Bytes expected = {0x00, 0xEE, 0x00, 6, 0xF9, 0xFF};
    expected.insert(expected.end(), kName, kName + 8);
    EXPECT_EQ(vendor.sent(0), expected);
    clock.waitFor([] { return completions.load() > 0; });
}

TEST_F(AdapterRp1210, TheVendorProtectsTheAddressAndAHigherNameSilencesTheNextClaim) {
    ASSERT_EQ(connect("RP1210VENDOR.DLL"), 0);
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(vendor.lastAppPacketizing(), 0);
    HalReceiver* r = receiver(0);
    halEnableReceiver(r);

    EXPECT_EQ(send(rp1210J1939(0x80, 0xFF, 0xEE), Bytes(kName, kName + 8)), 0);
    EXPECT_EQ(vendor.commandCount(19), 1);
    Bytes protect = {0x80};
    protect.insert(protect.end(), kName, kName + 8);
    protect.push_back(0);
    EXPECT_EQ(vendor.lastCommand(19), protect);
    EXPECT_EQ(vendor.sentCount(), 0);

    // A node with a higher NAME claims: our next claim vanishes, the one after goes out again.
    Bytes higher(kName, kName + 8);
    higher[7] = 0x09;
    queue(j1939Read(0, 0xFF, 0xEE, 0x80, 0xFF, higher));
    clock.waitFor([&] { return received.count.load() == 1; });
    EXPECT_EQ(send(rp1210J1939(0x80, 0xFF, 0xEE), Bytes(kName, kName + 8)), 0);
    EXPECT_EQ(vendor.commandCount(19), 1);
    EXPECT_EQ(send(rp1210J1939(0x80, 0xFF, 0xEE), Bytes(kName, kName + 8)), 0);
    EXPECT_EQ(vendor.commandCount(19), 2);

    // Address lost on a send: protected again, and the frame is retried later.
    vendor.setSendAnswer(153, 1);
    EXPECT_EQ(send(rp1210J1939(0x80, 0x00, 0xEF), Bytes{1, 2, 3}), wnx::kBusy);
    EXPECT_EQ(vendor.commandCount(19), 3);
}

TEST_F(AdapterRp1210, SendAnswersBecomeStatuses) {
    ASSERT_EQ(connect("RP1210VENDOR.DLL"), 0);
    ASSERT_EQ(open(), 0);
    struct Case {
        int16_t answer;
        wnxStatus status;
    } const cases[] = {{135, wnx::kBusy}, {137, wnx::kBusy}, {128, 173}, {162, 207},
                       {163, 208},        {164, 208},        {168, 208}, {200, 208}};
    for (const Case& c : cases) {
        vendor.setSendAnswer(c.answer, 1);
        EXPECT_EQ(send(rp1210J1939(0x80, 0x00, 0xEF), Bytes{1}), c.status) << c.answer;
    }
    // A proprietary-A frame to node 0x00 and a broadcast with its group extension.
    ASSERT_EQ(send(rp1210J1939(0x80, 0x00, 0xEF, 3), Bytes{7}), 0);
    ASSERT_EQ(send(rp1210J1939(0x80, 0x34, 0xFE), Bytes{8}), 0);
    EXPECT_EQ(vendor.sent(0), (Bytes{0x00, 0xEF, 0x00, 3, 0x80, 0x00, 7}));
    EXPECT_EQ(vendor.sent(1), (Bytes{0x34, 0xFE, 0x00, 6, 0x80, 0xFF, 8}));
}

TEST_F(AdapterRp1210, FiltersByKindAndOnePgnOnce) {
    ASSERT_EQ(connect("RP1210VENDOR.DLL"), 0);
    ASSERT_EQ(open(), 0);
    HalReceiver* a = receiver(1, {0x10, 0x20});
    EXPECT_EQ(
        halSetReceiveFilter(a, Bytes{0x10, 0x20, 0, 0, 0, 0, 0, 0, 0, 0}.data(), Bytes(10).data()),
        1);
    EXPECT_EQ(vendor.lastCommand(4), (Bytes{0x0D, 0x00, 0xEF, 0x00, 0, 0x10, 0x20}));
    const Bytes global = {0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes pgn = {0, 0xCA, 0xFE, 0, 0, 0, 0, 0, 0, 0};
    HalReceiver* b = receiver(4, global, pgn);
    HalReceiver* c = receiver(4, global, pgn);
    const int32_t before = vendor.commandCount(4);
    halEnableReceiver(b);
    halEnableReceiver(c);
    EXPECT_EQ(halSetReceiveFilter(c, global.data(), pgn.data()), 1);
    EXPECT_EQ(vendor.commandCount(4), before + 1);
    EXPECT_EQ(vendor.lastCommand(4), (Bytes{0x01, 0xCA, 0xFE, 0x00, 0, 0, 0}));
    HalReceiver* claims = receiver(4);
    halEnableReceiver(claims);
    EXPECT_EQ(vendor.lastCommand(4), (Bytes{0x01, 0x00, 0xEE, 0x00, 0, 0, 0}));
    halEnableReceiver(receiver(0));
    EXPECT_EQ(vendor.commandCount(3), 1);
}

TEST_F(AdapterRp1210, ReadsBecomeFramesAndShortOnesAreDropped) {
    std::ofstream(win::windowsDirectory() / "RP1210VENDOR.INI")
        << "[Other]\nx=1\n[Timing]\nTimestampWeight=250,3\n";
    ASSERT_EQ(connect("RP1210VENDOR.DLL"), 0);
    ASSERT_EQ(open(), 0);
    HalReceiver* r = receiver(0);
    halEnableReceiver(r);
    queue(Bytes(9, 0xAA));  // shorter than its header
    queue(j1939Read(4000, 0x00, 0xEF, 0x17, 0xF9, {1, 2, 3}));
    queue(j1939Read(8000, 0x34, 0xFE, 0x17, 0xFF, {}));
    clock.waitFor([&] { return received.count.load() == 2; });
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.frames[0].first, 1000u);
    EXPECT_EQ(received.frames[0].second, (Bytes{0x17, 0xF9, 0xEF, 6 << 2, 1, 2, 3}));
    EXPECT_EQ(received.frames[1].first, 2000u);
    EXPECT_EQ(received.frames[1].second, (Bytes{0x17, 0x34, 0xFE, 6 << 2}));
    EXPECT_EQ(vendor.strayReads(), 0);  // nothing read before the client identifier was known
}

TEST_F(AdapterRp1210, WithoutAWeightTheTimeStampIsScaledByOneHundred) {
    struct Case {
        const char* library;
        const char* ini;  // nullptr: no file
    } const cases[] = {{"RP1210VENDOR.DLL", nullptr},
                       {"RP1210VENDOR.DLL", "[A]\nOther=5\n"},
                       {"C:\\VENDOR\\RP1210VENDOR.DLL", "[A]\nTimestampWeight=250\n"}};
    for (const Case& c : cases) {
        const auto ini = win::windowsDirectory() / "RP1210VENDOR.INI";
        std::filesystem::remove(ini);
        if (c.ini) std::ofstream(ini) << c.ini;
        ASSERT_EQ(connect(c.library), 0) << c.library;
        ASSERT_EQ(open(), 0);
        HalReceiver* r = receiver(0);
        halEnableReceiver(r);
        queue(j1939Read(5000, 0x00, 0xEF, 0x17, 0xF9, {1}));
        clock.waitFor([&] { return received.count.load() == 1; });
        EXPECT_EQ(received.frames.back().first, 500u) << c.library;
        halDestroyReceiver(r);
        receivers.clear();
        halCloseClient(client);
        client = nullptr;
        halDisconnect(adapter);
        adapter = nullptr;
        vendor.reset();
        received.count = 0;
    }
}

TEST_F(AdapterRp1210, J1708ClientsPassAllOncePerConnect) {
    ASSERT_EQ(connect("RP1210VENDOR.DLL"), 0);
    ASSERT_EQ(open(WNX_J1708), 0);
    halCapabilities capabilities;
    halGetCapabilities(client, &capabilities);
    EXPECT_EQ(capabilities.linkOption, 1);
    HalReceiver* r = receiver(0);
    halEnableReceiver(r);
    EXPECT_EQ(halSetReceiveFilter(r, Bytes(10).data(), Bytes(10).data()), 1);
    EXPECT_EQ(vendor.commandCount(3), 1);
    const std::array<uint8_t, 4> address = {4, 0x80, 0, 0};
    ASSERT_EQ(send(address, Bytes{0xC2, 0x01}), 0);
    EXPECT_EQ(vendor.sent(0), (Bytes{4, 0x80, 0xC2, 0x01}));
    queue(Bytes{0, 0, 0, 0});  // shorter than its header
    queue(Bytes{0, 0, 0, 10, 0x80, 0xC2});
    clock.waitFor([&] { return received.count.load() == 1; });
    EXPECT_EQ(received.frames[0].second, (Bytes{0, 0x80, 0, 0, 0xC2}));
}

TEST_F(AdapterRp1210, Trevik32ReportsItsHardwareStatus) {
    Vendor trevik("Trevik32");
    uint8_t status[16] = {};
    status[12] = 4;
    status[13] = 2;
    status[14] = 1;
    status[15] = 0xFF;
    trevik.setHardwareStatus(status);
    ASSERT_EQ(connect("Trevik32"), 0);
    EXPECT_STREQ(info.hardwareId, "Unknown");
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(halGetInfo(adapter, &info), 0);
    EXPECT_STREQ(info.hardwareId, "1.-1");
    EXPECT_STREQ(info.firmwareId, "4.2");
}

// The Wnx build's driver, whose reads and time stamps differ.
class AdapterRp1210Wnx : public AdapterRp1210 {
  protected:
    AdapterRp1210Wnx() : AdapterRp1210(testing::Build::Wnx) {}
};

TEST_F(AdapterRp1210, AReceiverSwitchedOrDestroyedDuringACall) {
    checkReceiverSwitchedOrDestroyedDuringACall();
}

TEST_F(AdapterRp1210Wnx, AReceiverSwitchedOrDestroyedDuringACall) {
    checkReceiverSwitchedOrDestroyedDuringACall();
}

}  // namespace
}  // namespace datalink::tests
