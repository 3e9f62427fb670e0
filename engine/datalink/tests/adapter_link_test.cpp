// The outside-library adapters under the link stack: a link opened on each adapter type, a
// message from the outside library's network read back from a receive mailbox. The link stacks
// and the mailboxes copy and compare whole 7-byte frame addresses, so a driver that hands up
// less shows here (under AddressSanitizer) and in the bytes behind the MID.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "adapters/hal.h"
#include "api/link_table.h"
#include "cancard/bound_control.h"
#include "datalink/testing/clock_driver.h"
#include "datalink/testing/library_scope.h"
#include "datalink/wnx_link.h"
#include "datalink/wnx_status.h"
#include "dpa/control.h"
#include "link/link_stack.h"
#include "sorv32/control.h"
#include "tesk/control.h"
#include "testsupport/outside_library.h"

namespace datalink::tests {
namespace {

using Bytes = std::vector<uint8_t>;

int32_t ignore(uint32_t, wnxStatus, void*) {
    return 0;
}

struct Case {
    const char* name;
    int32_t dlaType;
    int32_t port;
    int32_t linkProtocol;
    const char* library;
    // Puts one message on the outside library's network.
    std::function<void(testsupport::OutsideLibrary&)> inject;
    Bytes frameAddress;
    Bytes data;
};

template <class F>
F* entry(testsupport::OutsideLibrary& library, const char* name) {
    F* f = nullptr;
    library.bind(f, name);
    return f;
}

const uint8_t kJ1708Message[4] = {0x80, 0x11, 0x22, 0x33};  // MID, data

// clang-format off
const Case kCases[] = {
    {"Tesk", kAdapterTesk, 2, WNX_J1708, "WNXJ1708.dll",
     [](testsupport::OutsideLibrary& l) {
         entry<decltype(teskInject)>(l, "teskInject")(kJ1708Message, 4);
     },
     {0, 0x80, 0, 0, 0, 0, 0}, {0x11, 0x22, 0x33}},
    {"Sorv", kAdapterSorv, 1, WNX_J1708, "Sorv32.dll",
     [](testsupport::OutsideLibrary& l) {
         const uint8_t withChecksum[5] = {0x80, 0x11, 0x22, 0x33, 0x00};
         entry<decltype(sorvInject)>(l, "sorvInject")(1, withChecksum, 5);
     },
     {0, 0x80, 0, 0, 0, 0, 0}, {0x11, 0x22, 0x33}},
    {"Dearborn", kAdapterDearborn, 3, WNX_J1708, "dpam07.dll",
     [](testsupport::OutsideLibrary& l) {
         entry<decltype(dpaReceive)>(l, "dpaReceive")(0, 0, kJ1708Message, 4, 0);
     },
     {0, 0x80, 0, 0, 0, 0, 0}, {0x11, 0x22, 0x33}},
    {"CanCard", kAdapterTovrix, 0, WNX_J1939_11, "tovrix.dll",
     [](testsupport::OutsideLibrary& l) {
         const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
         entry<decltype(cardQueue)>(l, "cardQueue")(1, 1, 0x18FEF117, data, 0);
     },
     {0x17, 0xF1, 0xFE, 0x18, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8}},
};
// clang-format on

class AdapterLink : public ::testing::TestWithParam<Case> {
  protected:
    void TearDown() override {
        if (rmb) {
            EXPECT_EQ(rmbDestroy(rmb), 0);
        }
        if (link) {
            EXPECT_EQ(latDisconnect(link), 0);
        }
    }

    testing::ClockDriver clock;
    testing::LibraryScope library;
    LAT_HANDLE link = 0;
    wnxRmbHandle rmb = 0;
};

TEST_P(AdapterLink, AMessageReachesAReceiveMailboxWithAWholeFrameAddress) {
    const Case& c = GetParam();
    testsupport::OutsideLibrary outside(c.library);
    if (c.dlaType == kAdapterDearborn)
        entry<decltype(dpaReset)>(outside, "dpaReset")("Dearborn,6.2,3.1,9.2");
    if (c.dlaType == kAdapterTovrix) {
        entry<decltype(cardReset)>(outside, "cardReset")();
        entry<decltype(cardCompleteSends)>(outside, "cardCompleteSends")(1);  // the claim's
    }
    if (c.dlaType == kAdapterTesk) entry<decltype(teskReset)>(outside, "teskReset")();
    if (c.dlaType == kAdapterSorv) entry<decltype(sorvReset)>(outside, "sorvReset")();

    wnxDeviceOptions options{};
    ASSERT_EQ(wnxSetDefaultDeviceOptions(c.linkProtocol, c.dlaType, &options), 0);
    if (c.dlaType == kAdapterDearborn) options.optionFlags = 1;
    ASSERT_EQ(latConnect(&link, c.port, 0, c.dlaType, 1, c.linkProtocol, 5, 2, &options, nullptr),
              0);
    ASSERT_EQ(rmbCreate(&rmb, link, ignore, nullptr, 4, 1, 255, nullptr), 0);
    const uint8_t open[10] = {};
    ASSERT_EQ(rmbSetFilter(rmb, kFilterOpen, open, open), 0);
    ASSERT_EQ(rmbSetMode(rmb, WNX_RMB_KEEP_OLDEST), 0);

    c.inject(outside);
    uint8_t address[7], data[255];
    std::memset(address, 0xEE, sizeof address);
    uint16_t length = 0;
    uint32_t stamp = 0;
    clock.waitFor([&] { return rmbGetMessage(rmb, address, data, &length, &stamp) == 0; });
    EXPECT_EQ(Bytes(address, address + 7), c.frameAddress);
    EXPECT_EQ(Bytes(data, data + length), c.data);
    if (c.dlaType == kAdapterSorv) entry<decltype(sorvSettle)>(outside, "sorvSettle")();
}

INSTANTIATE_TEST_SUITE_P(Adapters, AdapterLink, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A delivery that the adapter makes with its own lock released, held inside the receiver's
// callback: closing the J1708 receiver meanwhile waits for it, so that whatever the callback
// reaches (a mailbox) outlives it.
struct HeldDelivery {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool finished = false;
    std::atomic<bool> closed{false};
    bool closedDuringDelivery = false;

    static void onFrame(void* self, int32_t, uint32_t, const uint8_t*, const uint8_t*,
                        uint16_t) {
        auto* h = static_cast<HeldDelivery*>(self);
        std::unique_lock lock(h->mutex);
        if (h->entered) return;  // only the first delivery is held
        h->entered = true;
        h->changed.notify_all();
        h->changed.wait(lock, [h] { return h->released; });
        h->closedDuringDelivery = h->closed.load();
        h->finished = true;
        h->changed.notify_all();
    }
};

TEST(AdapterLinkClose, ClosingAJ1708ReceiverWaitsForADeliveryUnderWay) {
    testing::ClockDriver clock;
    testing::LibraryScope library;
    testsupport::OutsideLibrary outside("WNXJ1708.dll");
    entry<decltype(teskReset)>(outside, "teskReset")();
    wnxDeviceOptions options{};
    ASSERT_EQ(wnxSetDefaultDeviceOptions(WNX_J1708, kAdapterTesk, &options), 0);
    LAT_HANDLE link = 0;
    ASSERT_EQ(latConnect(&link, 2, 0, kAdapterTesk, 1, WNX_J1708, 5, 2, &options, nullptr), 0);
    Attachment* attachment = latResolve(link);
    ASSERT_NE(attachment, nullptr);
    const LinkStackOps& ops = latStackOps(attachment);
    HeldDelivery held;
    LinkFilterRecord open{};
    void* receiver = nullptr;
    ASSERT_EQ(ops.openReceiver(attachment->port, &held, HeldDelivery::onFrame, kFilterOpen, &open,
                               &open, 0, 255, nullptr, &receiver),
              0);
    ops.startReceive(receiver);

    entry<decltype(teskInject)>(outside, "teskInject")(kJ1708Message, 4);
    clock.waitFor([&] {
        std::lock_guard lock(held.mutex);
        return held.entered;
    });
    // Released once the close has ended or waits: a close that does not wait for the delivery
    // ends while it is held.
    const uint32_t blockedBefore = clock.blockedThreads();
    std::thread closer([&] {
        ops.closeReceiver(receiver);
        held.closed = true;
    });
    clock.waitFor([&] { return held.closed.load() || clock.blockedThreads() > blockedBefore; });
    {
        std::lock_guard lock(held.mutex);
        held.released = true;
    }
    held.changed.notify_all();
    closer.join();
    std::unique_lock lock(held.mutex);
    held.changed.wait(lock, [&] { return held.finished; });
    EXPECT_FALSE(held.closedDuringDelivery);
    lock.unlock();
    EXPECT_EQ(latDisconnect(link), 0);
}

}  // namespace
}  // namespace datalink::tests
