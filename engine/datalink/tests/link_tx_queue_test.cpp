/*
 * Runs one LinkTxQueue over a loop bus whose adapter row can delay, refuse or fail sends. An owner
 * attaches a job, posts one frame on it and is called back when the send completes. passAt moves
 * the test clock and runs one service pass, which sends what was posted; a deferred or late
 * completion comes only when the test calls completeOldest. Results are read from onBus, which
 * gives the order of the frames, and from completions, which gives owner, status and time.
 */
#include "link/link_tx_queue.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "datalink/testing/loopbus_row.h"
#include "datalink/wnx_status.h"
#include "link_stack_fixture.h"

namespace datalink::tests {
namespace {

const Bytes kFrame = j1939(0xF9, 0x00, 0xEF);

// One queue on a client of the bus adapter, the test running the passes.
class LinkStackQueue : public ::testing::TestWithParam<testing::Build> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(library.started());
        passes.emplace();
        ASSERT_EQ(halConnect(3, 1, 0, 0, 0, 0, nullptr, &adapter, nullptr), 0);
        ASSERT_EQ(halOpenClient(adapter, nullptr, nullptr, 0, 250, WNX_J1939_11, &client), 0);
    }
    // Undoes SetUp in reverse: the queue was made on the client and the client opened on the
    // adapter, so each goes before what it uses.
    void TearDown() override {
        queue.reset();
        halCloseClient(client);
        halDisconnect(adapter);
        passes.reset();
    }
    // Left to the tests because they differ in pacing: 1 makes the queue hold back the next send
    // until the last one has completed.
    void make(uint16_t paced) { queue = std::make_unique<LinkTxQueue>(client, paced); }

    // The queue is given this object's address, so an Owner has to outlive its job.
    struct Owner {
        LinkStackQueue* test;
        char name;
    };
    static void completed(void* owner, int32_t status) {
        auto* o = static_cast<Owner*>(owner);
        // An entry reads owner, status and time since t0: "b:0@300" is job b completed with status
        // 0 at 300.
        o->test->completions.push_back(std::string(1, o->name) + ":" + std::to_string(status) +
                                       "@" + std::to_string(o->test->clock.now() - o->test->t0));
    }
    LinkTxJob* job(Owner& owner, int32_t list) {
        return queue->attach(&owner, completed, list);
    }
    wnxStatus post(LinkTxJob* j, uint8_t value) {
        // Every byte gets a heap cell that lives as long as the fixture, so the pointer given to
        // the queue stays valid when the vector grows.
        data.push_back(std::make_unique<uint8_t>(value));
        return queue->post(j, kFrame.data(), data.back().get(), 1, 50, 0);
    }
    // The first data byte of every frame that reached the bus.
    std::string onBus() {
        std::string s;
        for (const loopbus::Frame& f : bus.frames()) s += char(f.data[0]);
        return s;
    }
    void passAt(uint64_t at) {
        // The time counts from t0: with the clock at t0 + 1, passAt(300) advances by 299. Times
        // must not go backwards, as the unsigned difference would wrap.
        clock.advance(t0 + at - clock.now());
        passes->pass();
    }

    testing::ClockDriver clock;
    testing::LibraryScope library{GetParam()};
    loopbus::Bus bus;
    testing::LoopbusRow row{bus};
    // Optional so that the passes begin once the library is known to run and end in TearDown,
    // before the library does.
    std::optional<ServicePasses> passes;
    HalAdapter* adapter = nullptr;
    HalClient* client = nullptr;
    std::unique_ptr<LinkTxQueue> queue;
    std::vector<std::unique_ptr<uint8_t>> data;
    std::vector<std::string> completions;
    uint64_t t0 = clock.now();
};

TEST_P(LinkStackQueue, ABusyJobRefusesASecondPostAndNoJobIsRefused) {
    make(0);
    Owner a{this, 'a'};
    LinkTxJob* j = job(a, 0);
    EXPECT_EQ(post(nullptr, 'x'), wnx::kInvalidLinkHandle);
    EXPECT_EQ(post(j, 'a'), 0);
    // The job holds one frame until it completes. The refused post must not replace it, so the bus
    // shows "a" below.
    EXPECT_EQ(post(j, 'b'), wnx::kBusy);
    passAt(0);
    EXPECT_EQ(onBus(), "a");
    EXPECT_EQ(completions, (std::vector<std::string>{"a:0@0"}));
    EXPECT_EQ(post(j, 'c'), 0);  // free again after its completion
    queue->detach(j);
}

TEST_P(LinkStackQueue, APacedQueueWaitsForTheCompletionThenServesListZeroFirst) {
    make(1);
    // Frames still reach the bus, but their completions wait for completeOldest.
    row.deferCompletions = true;
    Owner a{this, 'a'}, b{this, 'b'}, c{this, 'c'};
    LinkTxJob* ja = job(a, 1);
    LinkTxJob* jb = job(b, 1);
    LinkTxJob* jc = job(c, 0);
    ASSERT_EQ(post(ja, 'a'), 0);
    passAt(0);
    ASSERT_EQ(post(jb, 'b'), 0);
    ASSERT_EQ(post(jc, 'c'), 0);
    passAt(1);
    // Neither another pass nor 300 on the clock replaces the missing completion.
    passAt(300);
    EXPECT_EQ(onBus(), "a");  // nothing while a's completion is owed
    EXPECT_EQ(queue->inFlight(), 1);
    ASSERT_TRUE(row.completeOldest(0));
    // The completion itself sends the next frame, without a pass. c goes before b although b was
    // posted earlier, because c is on list 0 and b on list 1.
    EXPECT_EQ(onBus(), "ac");
    ASSERT_TRUE(row.completeOldest(0));
    EXPECT_EQ(onBus(), "acb");
    ASSERT_TRUE(row.completeOldest(0));
    EXPECT_EQ(completions.size(), 3u);
    EXPECT_EQ(queue->inFlight(), 0);
}

TEST_P(LinkStackQueue, ABusyAdapterIsRetriedFromTheTimerAndTheJobCompletesOnce) {
    make(0);
    const uint64_t retry = GetParam() == testing::Build::Wnx ? 250 : 50;
    // The tries at 0, 1 and 2 intervals are answered busy and the fourth succeeds at 3 intervals:
    // 150 in the Brastle build, 750 in the Wnx build.
    row.busyAnswers = 3;
    Owner a{this, 'a'};
    ASSERT_EQ(post(job(a, 0), 'a'), 0);
    // A pass at every tick would expose a retry that came too early, and the extra interval at the
    // end a second completion.
    for (uint64_t at = 0; at <= 4 * retry; ++at) passAt(at);
    EXPECT_EQ(onBus(), "a");
    EXPECT_EQ(completions, (std::vector<std::string>{"a:0@" + std::to_string(3 * retry)}));
}

TEST_P(LinkStackQueue, AFailedSendCompletesWithTheAdaptersStatusAndACancelIsSilent) {
    make(0);
    Owner a{this, 'a'}, b{this, 'b'};
    LinkTxJob* ja = job(a, 0);
    row.sendStatus = wnx::kTransmitFailed;
    ASSERT_EQ(post(ja, 'a'), 0);
    passAt(0);
    row.sendStatus = 0;
    LinkTxJob* jb = job(b, 1);
    ASSERT_EQ(post(jb, 'b'), 0);
    // Cancelled before a pass could send it, so b neither reaches the bus nor gets a callback.
    queue->cancel(jb);
    passAt(10);
    EXPECT_EQ(onBus(), "");
    EXPECT_EQ(completions, (std::vector<std::string>{"a:22@0"}));
}

// The RP1210A driver calls a send's completion back from an event after the send completed at
// once: a client that closed in between must not leave that call a freed job, and the queue
// goes on serving the others.
TEST_P(LinkStackQueue, ACompletionCalledBackAfterItsJobWasDetachedFindsNothingOwed) {
    make(0);
    // The send completes at once, and the row still keeps a completion call to be made later by
    // completeOldest.
    row.lateCompletionCalls = true;
    Owner a{this, 'a'}, b{this, 'b'};
    LinkTxJob* ja = job(a, 0);
    ASSERT_EQ(post(ja, 'a'), 0);
    passAt(0);
    EXPECT_EQ(completions, (std::vector<std::string>{"a:0@0"}));
    queue->detach(ja);
    // Attached before a's late call arrives, so a call credited to the wrong job would show as an
    // extra completion.
    LinkTxJob* jb = job(b, 0);
    ASSERT_TRUE(row.completeOldest(0));
    EXPECT_EQ(completions.size(), 1u);
    ASSERT_EQ(post(jb, 'b'), 0);
    passAt(300);
    EXPECT_EQ(onBus(), "ab");
    EXPECT_EQ(completions, (std::vector<std::string>{"a:0@0", "b:0@300"}));
    // The late call for b finds its job still attached, yet must not complete it a second time.
    ASSERT_TRUE(row.completeOldest(0));
    EXPECT_EQ(completions.size(), 2u);
    queue->detach(jb);
}

// A client closing on one thread while the service pass calls its completion on another: the
// owner is freed as soon as the detach returns, so the detach waits for the callback to end.
TEST_P(LinkStackQueue, ADetachWaitsForItsJobsCompletionCallbackRunningOnAnotherThread) {
    make(0);
    struct Blocking {
        std::promise<void> entered;
        std::atomic<bool> detached{false};
        bool detachedDuringCallback = false;
    } blocking;
    LinkTxJob* j = queue->attach(
        &blocking,
        [](void* owner, int32_t) {
            auto* b = static_cast<Blocking*>(owner);
            // A promise can be set only once, so a second completion would throw here.
            b->entered.set_value();
            // Long enough for a detach that does not wait to have returned.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            // Ends early if the detach has returned, which is the failure looked for; otherwise it
            // runs its full 300 ms of real time, independent of the test clock.
            while (!b->detached && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            b->detachedDuringCallback = b->detached;
        },
        0);
    ASSERT_EQ(post(j, 'a'), 0);
    std::thread pass([&] { passAt(0); });
    // Makes sure that the callback is already running when the detach begins.
    blocking.entered.get_future().wait();
    queue->detach(j);
    blocking.detached = true;
    // The join comes before the check because detachedDuringCallback is a plain bool written by
    // the other thread.
    pass.join();
    EXPECT_FALSE(blocking.detachedDuringCallback);
    EXPECT_EQ(onBus(), "a");
}

INSTANTIATE_TEST_SUITE_P(LinkStack, LinkStackQueue,
                         ::testing::Values(testing::Build::Brastle, testing::Build::Wnx),
                         [](const auto& info) {
                             return info.param == testing::Build::Wnx ? "Wnx" : "Brastle";
                         });

}  // namespace
}  // namespace datalink::tests
