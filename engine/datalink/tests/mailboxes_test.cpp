#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "api/library_stop.h"
#include "api/mailboxes.h"
#include "core_fixture.h"
#include "datalink/testing/test_link_stack.h"
#include "datalink/wnx.h"
#include "datalink/wnx_link.h"
#include "datalink/wnx_status.h"
#include "kernel/event.h"
#include "kernel/handle_table.h"
#include "kernel/os_lock.h"
#include "kernel/os_thread.h"
#include "kernel/os_wait.h"
#include "kernel/service.h"
#include "win/sync.h"

namespace datalink::tests {
namespace {

struct Notice {
    uint32_t mailbox;
    int32_t status;
};

int32_t record(uint32_t mailbox, wnxStatus status, void* userData) {
    static_cast<std::vector<Notice>*>(userData)->push_back({mailbox, status});
    return 0;
}

const std::vector<uint8_t> kAddress{0xF9, 0x00, 0xEF, 0x18, 0, 0, 0};

// Mailboxes on one J1939 link of the empty adapter row, with the test running the service
// passes that deliver their callbacks.
class WnxLinkMailboxes : public ::testing::TestWithParam<testing::Build> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(library.started());
        ASSERT_EQ(latConnect(&link, 1, 0, 3, 0, WNX_J1939_11, 250, 0, nullptr, nullptr), 0);
        passes.emplace();
    }
    void TearDown() override {
        passes.reset();
        if (link) {
            EXPECT_EQ(latDisconnect(link), 0);
        }
        EXPECT_EQ(stack.stacks, 0);  // nothing of the link is left
    }

    wnxTmbHandle transmitMailbox(uint16_t count, uint16_t threshold = 0) {
        wnxTmbHandle mailbox = 0;
        EXPECT_EQ(tmbCreate(&mailbox, link, record, &notices, count, 8, threshold, 0), 0);
        return mailbox;
    }
    wnxRmbHandle receiveMailbox(uint16_t count, uint16_t minimum = 1) {
        wnxRmbHandle mailbox = 0;
        EXPECT_EQ(rmbCreate(&mailbox, link, record, &notices, count, minimum, 8, nullptr), 0);
        return mailbox;
    }
    wnxStatus insert(wnxTmbHandle mailbox, uint8_t value, uint16_t length = 3) {
        std::vector<uint8_t> data(length, value);
        return tmbInsertMessage(mailbox, kAddress.data(), data.data(), length);
    }
    void runPasses(int n = 3) {
        for (int i = 0; i < n; ++i) passes->pass();
    }
    uint16_t queued(wnxTmbHandle mailbox) {
        uint16_t count = 0;
        EXPECT_EQ(tmbGetMessageCount(mailbox, &count), 0);
        return count;
    }
    // The data bytes of each waiting message, oldest first.
    std::vector<uint8_t> takeAll(wnxRmbHandle mailbox) {
        std::vector<uint8_t> firsts;
        uint8_t address[7], data[8];
        uint16_t length;
        uint32_t stamp;
        while (rmbGetMessage(mailbox, address, data, &length, &stamp) == 0)
            firsts.push_back(data[0]);
        return firsts;
    }

    testing::ClockDriver clock;
    testing::LibraryScope library{GetParam()};
    testing::TestLinkStackRow stack{WNX_J1939_11};
    LAT_HANDLE link = 0;
    std::optional<ServicePasses> passes;
    std::vector<Notice> notices;
};

TEST_P(WnxLinkMailboxes, ATransmitQueueTakesItsCountAndSendsOneAtATime) {
    wnxTmbHandle mailbox = transmitMailbox(4, 1);
    ASSERT_EQ(tmbSetTimeout(mailbox, 750), 0);
    ASSERT_EQ(tmbSetRetry(mailbox, 2), 0);
    for (uint8_t i = 0; i < 4; ++i) EXPECT_EQ(insert(mailbox, i), 0);
    EXPECT_EQ(insert(mailbox, 9), wnx::kTransmitQueueFull);
    ASSERT_EQ(stack.sent().size(), 1u);
    EXPECT_EQ(stack.sent()[0].frameAddress, kAddress);
    EXPECT_EQ(stack.sent()[0].timeoutMs, 750u);
    EXPECT_EQ(stack.sent()[0].retries, 2);

    // Each completion sends the next; the caller hears once the queue is down to 1.
    ASSERT_TRUE(stack.complete(0));
    ASSERT_TRUE(stack.complete(0));
    runPasses();
    EXPECT_TRUE(notices.empty());
    ASSERT_TRUE(stack.complete(0));
    runPasses();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].mailbox, mailbox);
    EXPECT_EQ(notices[0].status, 0);
    EXPECT_EQ(stack.sent().size(), 4u);
    EXPECT_EQ(stack.sent()[3].data, std::vector<uint8_t>(3, 3));

    // Refusals before the queue.
    stack.acceptMessages = false;
    EXPECT_EQ(insert(mailbox, 1), wnx::kAnswerTooShort);
    stack.acceptMessages = true;
    EXPECT_EQ(insert(mailbox, 1, 9), wnx::kInvalidLength);  // longer than the mailbox's size
    EXPECT_EQ(tmbInsertMessage(mailbox, kAddress.data(), "x", 0), wnx::kInvalidLength);
    EXPECT_EQ(tmbInsertMessage(mailbox, nullptr, "x", 1), wnx::kNullData);
    EXPECT_EQ(tmbDestroy(mailbox), 0);
    EXPECT_EQ(stack.transmitters, 0);
}

TEST_P(WnxLinkMailboxes, AFailedTransmissionNotifiesOnceAndDisablesUntilEnabled) {
    wnxTmbHandle mailbox = transmitMailbox(4);
    for (uint8_t i = 0; i < 3; ++i) ASSERT_EQ(insert(mailbox, i), 0);
    ASSERT_TRUE(stack.complete(wnx::kTransmitFailed));
    runPasses();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].status, wnx::kTransmitFailed);
    wnxTmbInfo info;
    ASSERT_EQ(tmbGetInfo(mailbox, &info), 0);
    EXPECT_EQ(int(info.enabled), 0);
    EXPECT_EQ(queued(mailbox), 3);
    EXPECT_EQ(stack.aborts, 1u);
    runPasses();
    EXPECT_EQ(notices.size(), 1u);

    ASSERT_EQ(tmbEnable(mailbox), 0);
    ASSERT_EQ(stack.sent().size(), 2u);
    EXPECT_EQ(stack.sent()[1].data, std::vector<uint8_t>(3, 0));  // the failed one again

    // A transmit the stack refuses at once fails the same way.
    stack.transmitStatus = wnx::kBusy;
    ASSERT_TRUE(stack.complete(0));
    runPasses();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].status, wnx::kBusy);
    EXPECT_EQ(queued(mailbox), 2);
    EXPECT_EQ(tmbDestroy(mailbox), 0);
}

TEST_P(WnxLinkMailboxes, APendingNotificationHoldsOffDestructionInTheBrastleBuildOnly) {
    wnxTmbHandle mailbox = transmitMailbox(4);
    ASSERT_EQ(insert(mailbox, 1), 0);
    ASSERT_TRUE(stack.complete(wnx::kTransmitFailed));  // signals; no pass runs it
    const uint64_t before = clock.now();
    if (GetParam() == testing::Build::Brastle) {
        EXPECT_EQ(tmbDestroy(mailbox), wnx::kThreadDied);
        EXPECT_GE(clock.now() - before, 2000u);
        runPasses();
        EXPECT_EQ(tmbDestroy(mailbox), 0);
    } else {
        EXPECT_EQ(tmbDestroy(mailbox), 0);
        EXPECT_EQ(clock.now(), before);
        runPasses();
        EXPECT_TRUE(notices.empty());
    }
    EXPECT_EQ(tmbDestroy(mailbox), wnx::kInvalidMailbox);
}

// A caller that ignores a destruction which gave up leaves the mailbox, and so its link, open.
// Inside Brastle the tables outlive the stop, which ends the link's locks and threads: the stop
// releases both, and the library started again opens the link anew rather than sharing the old.
TEST_P(WnxLinkMailboxes, TheStopReleasesWhatACallerLeftOpenAndAStartOpensTheLinkAnew) {
    if (GetParam() != testing::Build::Brastle) GTEST_SKIP() << "Wnx stops only when unloaded";
    wnxTmbHandle transmit = transmitMailbox(4);
    receiveMailbox(4);
    ASSERT_EQ(insert(transmit, 1), 0);
    ASSERT_TRUE(stack.complete(wnx::kTransmitFailed));  // signals; no pass runs it
    ASSERT_EQ(tmbDestroy(transmit), wnx::kThreadDied);
    ASSERT_EQ(latDisconnect(link), 0);  // waits for its mailboxes
    EXPECT_EQ(stack.stacks, 1);
    passes.reset();

    wnxTerminate();
    EXPECT_EQ(stack.ports, 0);
    EXPECT_EQ(stack.stacks, 0);
    EXPECT_TRUE(notices.empty());

    ASSERT_EQ(wnxInitialize(), 1);
    passes.emplace();
    ASSERT_EQ(latConnect(&link, 1, 0, 3, 0, WNX_J1939_11, 250, 0, nullptr, nullptr), 0);
    EXPECT_EQ(stack.stacks, 1);
}

// An unload of the Wnx build ends the service thread before it releases what callers left
// open: no pass will run a notification still pending, so the release drops it rather than wait
// for it on the clock, mailbox after mailbox, under the loader's lock.
TEST_P(WnxLinkMailboxes, TheReleaseAfterTheServiceThreadEndedDropsPendingNotificationsAtOnce) {
    wnxRmbHandle receive = receiveMailbox(4);
    ASSERT_EQ(rmbSetMode(receive, WNX_RMB_KEEP_OLDEST), 0);
    wnxTmbHandle transmit = transmitMailbox(4);
    stack.deliver(0, kAddress, {1});  // signals; no pass runs it
    ASSERT_EQ(insert(transmit, 1), 0);
    ASSERT_TRUE(stack.complete(wnx::kTransmitFailed));
    ASSERT_TRUE(evtIsPending(hdlLookupAs<ReceiveMailbox>(receiveMailboxTable(), receive)->event));
    ASSERT_TRUE(
        evtIsPending(hdlLookupAs<TransmitMailbox>(transmitMailboxTable(), transmit)->event));

    // Ended while the test holds channel 2, the thread that the signals woke ends in its wait
    // for the channel: let go first, it would run the pass that delivers them.
    ASSERT_TRUE(svcEndThread());
    osUnlock(kChannelApi);  // no caller is inside the library while it unloads
    const uint64_t before = clock.now();
    releaseLeftovers();
    EXPECT_EQ(clock.now(), before);
    EXPECT_TRUE(hdlLiveHandles(receiveMailboxTable()).empty());
    EXPECT_TRUE(hdlLiveHandles(transmitMailboxTable()).empty());
    EXPECT_TRUE(notices.empty());
    link = 0;  // released with them
    ASSERT_EQ(osLock(kChannelApi), kLockTaken);  // for the passes' end
}

TEST_P(WnxLinkMailboxes, DisconnectingWithAMailboxOpenKeepsTheLinkUntilItGoes) {
    wnxTmbHandle mailbox = transmitMailbox(2);
    EXPECT_EQ(latDisconnect(link), 0);
    EXPECT_EQ(stack.ports, 1);
    EXPECT_EQ(insert(mailbox, 1), 0);
    EXPECT_EQ(tmbDestroy(mailbox), 0);
    EXPECT_EQ(stack.ports, 0);
    EXPECT_EQ(stack.stacks, 0);
    link = 0;
}

struct ModeCase {
    const char* name;
    int32_t mode;
    std::vector<uint8_t> kept;
    int32_t status;
};

TEST_P(WnxLinkMailboxes, AFullReceiveQueueKeepsTheNewestOrTheOldestByMode) {
    for (const ModeCase& c : {ModeCase{"keep newest", WNX_RMB_KEEP_NEWEST, {2, 3}, 80},
                              ModeCase{"keep oldest", WNX_RMB_KEEP_OLDEST, {1, 2}, 80}}) {
        notices.clear();
        wnxRmbHandle mailbox = receiveMailbox(2);
        ASSERT_EQ(rmbSetMode(mailbox, c.mode), 0);
        for (uint8_t i = 1; i <= 3; ++i) stack.deliver(0, kAddress, {i, 0});
        runPasses();
        ASSERT_FALSE(notices.empty()) << c.name;
        EXPECT_EQ(notices.back().status, c.status) << c.name;
        EXPECT_EQ(takeAll(mailbox), c.kept) << c.name;
        EXPECT_EQ(rmbDestroy(mailbox), 0);
    }
}

TEST_P(WnxLinkMailboxes, ModeOneNotifiesOnceAndShortMessagesAreDropped) {
    wnxRmbHandle mailbox = receiveMailbox(4, 2);
    EXPECT_EQ(stack.receivers, 0);
    ASSERT_EQ(rmbSetMode(mailbox, WNX_RMB_ONCE), 0);
    EXPECT_TRUE(stack.lastReceiverStarted());
    stack.deliver(0, kAddress, {7});  // below the minimum
    runPasses();
    EXPECT_TRUE(notices.empty());
    uint16_t count = 9;
    ASSERT_EQ(rmbGetMessageCount(mailbox, &count), 0);
    EXPECT_EQ(count, 0);

    stack.deliver(0, kAddress, {7, 8}, 1234);
    stack.deliver(0, kAddress, {9, 9});
    runPasses();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_FALSE(stack.lastReceiverStarted());
    wnxRmbInfo info;
    ASSERT_EQ(rmbGetInfo(mailbox, &info), 0);
    EXPECT_EQ(int32_t(info.mode), WNX_RMB_OFF);
    EXPECT_EQ(int32_t(info.timeStampKind), 3);

    uint8_t address[7], data[8];
    uint16_t length;
    uint32_t stamp;
    ASSERT_EQ(rmbGetMessage(mailbox, address, data, &length, &stamp), 0);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(data[1], 8);
    EXPECT_EQ(stamp, 1234u);
    EXPECT_EQ(std::vector<uint8_t>(address, address + 7), kAddress);
    ASSERT_EQ(rmbEmpty(mailbox), 0);
    EXPECT_EQ(rmbGetMessage(mailbox, address, data, &length, &stamp), wnx::kNoMessage);
    EXPECT_EQ(rmbGetMessage(mailbox, address, data, nullptr, &stamp), wnx::kNullLength);

    // An error status is kept whatever its length and reported with length 0.
    ASSERT_EQ(rmbSetMode(mailbox, WNX_RMB_KEEP_OLDEST), 0);
    stack.deliver(wnx::kTransmitFailed, kAddress, {});
    EXPECT_EQ(rmbGetMessage(mailbox, address, data, &length, &stamp), wnx::kTransmitFailed);
    EXPECT_EQ(length, 0);
    runPasses();  // a pending notification would hold the destruction off
    EXPECT_EQ(rmbDestroy(mailbox), 0);
    EXPECT_EQ(stack.receivers, 0);
}

TEST_P(WnxLinkMailboxes, AFilterMakesTheReceiverAndANewKindRemakesIt) {
    wnxRmbHandle mailbox = receiveMailbox(4);
    const uint8_t first[10] = {0x00, 0xF9, 0xEF};
    ASSERT_EQ(rmbSetFilter(mailbox, 1, first, nullptr), 0);
    EXPECT_EQ(stack.receivers, 1);
    EXPECT_FALSE(stack.lastReceiverStarted());
    ASSERT_EQ(rmbSetFilter(mailbox, 1, first, first), 0);
    EXPECT_EQ(stack.receivers, 1);
    ASSERT_EQ(rmbSetFilter(mailbox, 4, first, first), 0);
    EXPECT_EQ(stack.receivers, 1);
    EXPECT_EQ(stack.lastFilterKind(), 4);
    wnxRmbInfo info;
    ASSERT_EQ(rmbGetInfo(mailbox, &info), 0);
    EXPECT_EQ(int32_t(info.filterKind), 4);
    EXPECT_EQ(info.secondFilter[1], 0xF9);
    EXPECT_EQ(int(info.maximumSize), 8);

    stack.openReceiverStatus = wnx::kInvalidReceiveFilter;
    EXPECT_EQ(rmbSetFilter(mailbox, 2, first, nullptr), wnx::kInvalidReceiveFilter);
    EXPECT_EQ(stack.receivers, 0);
    EXPECT_EQ(rmbSetMode(mailbox, WNX_RMB_KEEP_OLDEST), 0);  // still without a receiver
    EXPECT_EQ(stack.receivers, 0);
    EXPECT_EQ(rmbDestroy(mailbox), 0);
}

// A filter of another kind closes the old receiver with the mailbox's lock let go. When the
// lock cannot be had again (the calling worker is being stopped) the call fails and leaves the
// lock as it is: here another thread took it meanwhile and keeps it.
TEST_P(WnxLinkMailboxes, AFilterThatCannotRetakeTheLockLeavesAnotherHoldAlone) {
    const wnxRmbHandle handle = receiveMailbox(4);
    static const uint8_t kFirst[10] = {0x00, 0xF9, 0xEF};
    ASSERT_EQ(rmbSetFilter(handle, 1, kFirst, nullptr), 0);
    auto* mailbox = hdlLookupAs<ReceiveMailbox>(receiveMailboxTable(), handle);
    ASSERT_NE(mailbox, nullptr);
    struct Call {
        wnxRmbHandle handle;
        std::atomic<wnxStatus> result{-1};
        std::atomic<bool> done{false};
        WorkerThread* worker = nullptr;
    } call{handle};
    stack.onCloseReceiver = [&] {
        std::thread other([&] { EXPECT_EQ(osLock(kChannelObject, mailbox->lock), kLockTaken); });
        other.join();
        osSignalThreadStop(call.worker);
    };
    const auto body = [](void* argument) -> uint16_t {
        auto* c = static_cast<Call*>(argument);
        c->result = rmbSetFilter(c->handle, 4, kFirst, kFirst);
        c->done = true;
        return 0;
    };
    ASSERT_EQ(osCreateThread(kNoInterval, body, &call, &call.worker, 1), 0);
    osResumeThread(call.worker);
    clock.waitFor([&] { return call.done.load(); });
    osStopThread(call.worker);
    stack.onCloseReceiver = nullptr;
    EXPECT_EQ(call.result.load(), wnx::kThreadDied);
    EXPECT_EQ(osIsLocked(kChannelObject, mailbox->lock), kLockHeld);
    EXPECT_EQ(osUnlock(kChannelObject, mailbox->lock), kLockTaken);
    EXPECT_EQ(rmbDestroy(handle), 0);
}

// The library's own owners drop a pending notification when they close their mailboxes, but a
// notification whose callback runs on another thread (here the service thread's pass) is waited
// for: the callback stays until the destruction returned or a while on the clock, which moves
// only when the destruction waits too.
TEST_P(WnxLinkMailboxes, AnOwnersDestructionWaitsForTheNotificationUnderWay) {
    struct Held {
        std::shared_ptr<win::Event> open = win::Event::create(true, false);
        std::shared_ptr<win::Event> destroyed = win::Event::create(true, false);
        std::atomic<bool> entered{false};
        std::atomic<bool> left{false};
        std::atomic<bool> destroyReturned{false};
        std::atomic<bool> destroyedDuringCall{false};
    } held;
    const auto callback = [](uint32_t, wnxStatus, void* userData) -> int32_t {
        auto* h = static_cast<Held*>(userData);
        h->entered = true;
        win::Waitable* open[] = {h->open.get()};
        osWaitObjects(open, win::INFINITE);
        win::Waitable* destroyed[] = {h->destroyed.get()};
        osWaitObjects(destroyed, 5);
        h->destroyedDuringCall = h->destroyReturned.load();
        h->left = true;
        return 0;
    };
    wnxRmbHandle mailbox = 0;
    ASSERT_EQ(rmbCreate(&mailbox, link, callback, &held, 4, 1, 8, nullptr), 0);
    ASSERT_EQ(rmbSetMode(mailbox, WNX_RMB_KEEP_OLDEST), 0);
    stack.deliver(0, kAddress, {1});
    passes.reset();  // the service thread runs the pass
    clock.waitFor([&] { return held.entered.load(); });
    std::thread owner([&] {
        testing::ClockDriver::Participant inside(clock);
        osSetEvent(*held.open);
        EXPECT_EQ(rmbDestroyDroppingNotification(mailbox), 0);
        held.destroyReturned = true;
        osSetEvent(*held.destroyed);
    });
    owner.join();
    EXPECT_TRUE(held.left.load());
    EXPECT_FALSE(held.destroyedDuringCall.load()) << "the destruction returned during the call";
    EXPECT_EQ(stack.receivers, 0);
    EXPECT_EQ(rmbDestroy(mailbox), wnx::kInvalidMailbox);
}

TEST_P(WnxLinkMailboxes, BadArgumentsAndUnknownMailboxes) {
    wnxTmbHandle t = 0;
    wnxRmbHandle r = 0;
    EXPECT_EQ(tmbCreate(nullptr, link, record, nullptr, 4, 8, 0, 0), wnx::kNullData);
    EXPECT_EQ(tmbCreate(&t, link, nullptr, nullptr, 4, 8, 0, 0), wnx::kNullData);
    EXPECT_EQ(tmbCreate(&t, link, record, nullptr, 0, 8, 0, 0), wnx::kInvalidLength);
    EXPECT_EQ(tmbCreate(&t, link, record, nullptr, 4, 0, 0, 0), wnx::kInvalidLength);
    EXPECT_EQ(tmbCreate(&t, link, record, nullptr, 4, 8, 0, 3), wnx::kInvalidPriority);
    EXPECT_EQ(rmbCreate(&r, link, record, nullptr, 4, 9, 8, nullptr), wnx::kInvalidLength);
    EXPECT_EQ(rmbCreate(&r, link, record, nullptr, 0, 0, 8, nullptr), wnx::kInvalidLength);
    uint16_t count;
    for (wnxStatus s : {tmbDestroy(1), tmbEnable(1), tmbDisable(1), tmbEmpty(1),
                        tmbSuspendCallBack(1), tmbResumeCallBack(1), tmbSetTimeout(1, 1),
                        tmbSetRetry(1, 1), tmbGetMessageCount(1, &count), rmbDestroy(1),
                        rmbSetMode(1, 1), rmbEmpty(1), rmbGetMessageCount(1, &count),
                        rmbSetFilter(1, 0, nullptr, nullptr)})
        EXPECT_EQ(s, wnx::kInvalidMailbox);
}

INSTANTIATE_TEST_SUITE_P(Builds, WnxLinkMailboxes,
                         ::testing::Values(testing::Build::Brastle, testing::Build::Wnx),
                         [](const auto& info) {
                             return info.param == testing::Build::Wnx ? "Wnx" : "Brastle";
                         });

}  // namespace
}  // namespace datalink::tests
