// The transmit mailbox on the library doubles and the manual clock: waiting for the
// transmit-complete notification, refused inserts, the failure notification, settings and data
// checks, and concurrent transmits.
#include "transmit_mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "byte_array_variant.h"
#include "mailbox_fixture.h"
#include "testsupport/clock_scope.h"
#include "transmit_mb.h"
#include "wnx_status_table.h"

namespace brastle {
namespace {

using testing::errorText;
using testing::j1939Header;
using testing::raisedText;

// Drives a transmit mailbox through a recording link double whose answers can be scripted and
// whose completion notifications the test sends itself. Transmit blocks until it has a result, so
// the tests of waiting run it on a second thread, while the test thread either moves the manual
// clock or reports a completion. The two threads meet in the atomics `result` and `done` and in
// the double's call record, which also shows how far a transmit has come. The last test leaves the
// mailbox out and checks the helper class TransmitMB2 alone.
class BrastleTransmitMailbox : public testing::MailboxFixture {
  protected:
    // The handle is parsed from the latest recorded tmbEmpty call, whose argument text carries the
    // number from its eighth character on. Without such a call the result is 0, and after
    // clearCalls the handle can no longer be found, so tests fetch it early.
    wnxTmbHandle lastHandle() {
        uint16_t handle = 0;
        for (const auto& call : link_.calls()) {
            if (call.name == "tmbEmpty") handle = uint16_t(std::stoi(call.args.substr(7)));
        }
        return handle;
    }
    // Transmits on a thread of its own; the result is ready once `done` is set.
    std::thread transmit(IQzTransmitMailbox* tx, std::vector<uint8_t> bytes,
                         std::atomic<HRESULT>& result, std::atomic<bool>& done) {
        // The bytes are captured by value, but `result` and `done` by reference and `tx` as a
        // plain pointer. The caller must therefore join the thread before any of them goes out of
        // scope.
        return std::thread([tx, bytes, &result, &done] {
            CByteArrayVariant data(uint32_t(bytes.size()), bytes.data());
            result = tx->Transmit(int32_t(j1939Header(0xF9, 0x00, 0xEF)), *data.variant(),
                                  int32_t(bytes.size()));
            // Set after `result`, so a thread that sees `done` as true also sees the final result.
            done = true;
        });
    }
    // Moves the clock on in small steps until `ready`, handing the waiting thread its turn.
    template <class Ready>
    void advanceUntil(Ready ready) {
        // The clock may run some steps past a deadline before the waiting thread gets its turn,
        // which is why the tests compare elapsed time with a lower bound and not with an exact
        // value.
        while (!ready()) {
            clock_.advance(10);
            std::this_thread::yield();
        }
    }
    template <class Ready>
    static void waitUntil(Ready ready) {
        while (!ready()) std::this_thread::yield();
    }

    // Starts at zero, so monotonicMs() reads directly as the time a test has spent waiting.
    testsupport::ManualClockScope clock_{0};
};

TEST_F(BrastleTransmitMailbox, AnUnconfirmedMessageIsInsertedOnceAndTimesOut) {
    auto d = attached();
    auto tx = transmitter(d);
    std::atomic<HRESULT> result = S_OK;
    std::atomic<bool> done = false;
    std::thread sender = transmit(tx.get(), {1, 2, 3}, result, done);
    advanceUntil([&] { return done.load(); });
    sender.join();
    EXPECT_EQ(result, wnxStatusRecord(98).result);
    // An accepted insert is not repeated: the wait of at least 1000 ms passes once, with one
    // tmbInsertMessage in the record.
    EXPECT_GE(clock_.monotonicMs(), 1000u);
    EXPECT_EQ(link_.count("tmbInsertMessage"), 1u);
    const auto calls = link_.calls();
    const auto insert = std::find_if(calls.begin(), calls.end(),
                                     [](const auto& c) { return c.name == "tmbInsertMessage"; });
    // Header bytes 4-6 are zero.
    EXPECT_NE(insert->args.find("frame=f9 0 ef 18 0 0 0 length=3"), std::string::npos)
        << insert->args;
    EXPECT_EQ(insert->data, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(BrastleTransmitMailbox, ARefusedInsertIsTriedUntilTheRetriesRunOut) {
    auto d = attached();
    auto tx = transmitter(d);
    // Each scripted status answers one call, so all three attempts are refused. Each attempt waits
    // out its own timeout, which gives the 3 x 1000 ms checked below.
    for (int i = 0; i < 3; ++i) link_.script("tmbInsertMessage", 77);
    std::atomic<HRESULT> result = S_OK;
    std::atomic<bool> done = false;
    std::thread sender = transmit(tx.get(), {1}, result, done);
    advanceUntil([&] { return done.load(); });
    sender.join();
    EXPECT_EQ(result, wnxStatusRecord(98).result);
    EXPECT_EQ(link_.count("tmbInsertMessage"), 3u);
    EXPECT_GE(clock_.monotonicMs(), 3000u);
}

TEST_F(BrastleTransmitMailbox, TheNotificationEndsTheWaitWithItsStatus) {
    auto d = attached();
    auto tx = transmitter(d);
    const wnxTmbHandle handle = lastHandle();
    // Disabling the mailbox first makes the tmbEnable expected after the failure a real change of
    // state.
    ASSERT_EQ(tx->put_Enable(0), S_OK);
    std::atomic<HRESULT> result = S_OK;
    std::atomic<bool> done = false;
    std::thread sender = transmit(tx.get(), {1}, result, done);
    // The clock stands still here, so no timeout can run out and only the notification can end the
    // wait.
    waitUntil([&] { return link_.count("tmbInsertMessage") == 1; });
    // Drops the calls of the setup and of the insert, leaving just those that the failed
    // completion causes.
    link_.clearCalls();
    link_.complete(handle, 94);
    sender.join();
    EXPECT_EQ(result, wnxStatusRecord(94).result);
    // A failed transmission empties the mailbox and leaves it enabled.
    EXPECT_EQ(link_.callNames(),
              (std::vector<std::string>{"tmbDisable", "tmbEmpty", "tmbEnable", "tmbEmpty"}));
}

TEST_F(BrastleTransmitMailbox, ConcurrentTransmitsEachGetTheirOwnResult) {
    auto d = attached();
    auto tx = transmitter(d);
    const wnxTmbHandle handle = lastHandle();
    // The first message is queued and confirmed; the second is refused once, then queued.
    link_.script("tmbInsertMessage", 0);
    link_.script("tmbInsertMessage", 77);
    // Both results start as failures, so an S_OK at the end must have come from Transmit itself.
    std::atomic<HRESULT> first = E_FAIL, second = E_FAIL;
    std::atomic<bool> firstDone = false, secondDone = false;
    std::thread a = transmit(tx.get(), {1}, first, firstDone);
    // The second sender starts only after the first insert is recorded. This order gives the
    // scripted 0 to the first message and the 77 to the second.
    waitUntil([&] { return link_.count("tmbInsertMessage") == 1; });
    std::thread b = transmit(tx.get(), {2}, second, secondDone);
    link_.complete(handle, 0);
    waitUntil([&] { return firstDone.load(); });
    // The refused insert is not ended by a notification: it waits out its timeout.
    waitUntil([&] { return link_.count("tmbInsertMessage") == 2; });
    link_.complete(handle, 0);
    // Time has to pass before the refused message is inserted again. That third insert has no
    // scripted status left and is accepted, so the next completion ends it.
    advanceUntil([&] { return link_.count("tmbInsertMessage") == 3; });
    link_.complete(handle, 0);
    a.join();
    b.join();
    EXPECT_EQ(first, S_OK);
    EXPECT_EQ(second, S_OK);
    EXPECT_EQ(link_.count("tmbInsertMessage"), 3u);
}

TEST_F(BrastleTransmitMailbox, SettingsKeepWhatTheLibraryAccepted) {
    auto d = attached();
    auto tx = transmitter(d);
    int32_t timeout = 0;
    int16_t retry = 0;
    ASSERT_EQ(tx->put_Timeout(250), S_OK);
    link_.script("tmbSetTimeout", 59);
    EXPECT_TRUE(FAILED(tx->put_Timeout(9000)));
    tx->get_Timeout(&timeout);
    EXPECT_EQ(timeout, 250);
    link_.script("tmbSetRetry", 59);
    EXPECT_TRUE(FAILED(tx->put_Retry(9)));
    tx->get_Retry(&retry);
    // The refused 9 leaves the retry count at its initial 3, just as the refused 9000 left the
    // timeout at 250.
    EXPECT_EQ(retry, 3);
    EXPECT_EQ(tx->get_Timeout(nullptr), E_INVALIDARG);
    EXPECT_EQ(raisedText(), "Pointer supplied for return value is empty.");
    EXPECT_EQ(messages_.identifiers(1), std::vector<int32_t>{MSG_DIAG_MESSAGETRANSFAIL});
}

TEST_F(BrastleTransmitMailbox, DataThatCannotBeReadIsRefusedBeforeTheLibrary) {
    auto d = attached();
    auto tx = transmitter(d);
    const uint8_t three[] = {1, 2, 3};
    CByteArrayVariant bytes(3, three);
    com::Variant number(int32_t(5));
    VARIANT empty{};
    // The rows hold plain copies of the VARIANT structures without owning their contents, so
    // `number` and `bytes` must outlive the loop.
    struct Row {
        VARIANT data;
        int32_t length;
        HRESULT expected;
    } rows[] = {
        {empty, 3, E_POINTER},
        {*number.ptr(), 3, E_INVALIDARG},
        {*bytes.variant(), 4, E_INVALIDARG},
        {*bytes.variant(), -1, E_INVALIDARG},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(tx->Transmit(0, row.data, row.length), row.expected);
        EXPECT_EQ(raisedText(), "Invalid data argument.");
    }
    EXPECT_EQ(link_.count("tmbInsertMessage"), 0u);
}

TEST_F(BrastleTransmitMailbox, ADestroyedMailboxAnswersWithoutACall) {
    auto d = attached();
    auto tx = transmitter(d);
    ASSERT_EQ(tx->Destroy(), S_OK);
    // Counted after the first Destroy, so the library calls which that one makes do not matter.
    const size_t calls = link_.calls().size();
    int32_t value = 0;
    const uint8_t one[] = {1};
    CByteArrayVariant bytes(1, one);
    // The whole list is evaluated before the loop body runs, so all six calls are made in order on
    // the destroyed mailbox and their results compared afterwards.
    for (HRESULT result : {tx->Destroy(), tx->Empty(), tx->put_Enable(1), tx->get_Enable(&value),
                           tx->Transmit(0, *bytes.variant(), 1), tx->put_Timeout(5)}) {
        EXPECT_EQ(result, kNoLibraryMailbox);
    }
    EXPECT_EQ(link_.calls().size(), calls);
}

TEST(BrastleTransmitMB2, NeverHandsTheLibraryMoreThanItHolds) {
    testing::RecordingLinkApi link;
    LinkApiOverride use(link);
    TransmitMB2 helper;
    ASSERT_EQ(helper.CreateTBMLocal(0x10001, nullptr, nullptr, nullptr), 0);
    EXPECT_THROW(helper.put_DataLength(0), com::ComError);
    ASSERT_EQ(helper.put_DataLength(2000), S_OK);
    std::vector<uint8_t> bytes(2000, 0x5A);
    helper.put_Data(bytes.data(), uint32_t(bytes.size()));
    helper.put_Header(0x18EF00F9);
    // The helper keeps the requested length of 2000; the limit applies to what goes to the
    // library, where both the stated length and the data come to 1800.
    EXPECT_EQ(helper.get_DataLength(), 2000);
    ASSERT_EQ(helper.put_TmbAttribute(TransmitMB2::kInsertMessage), 0);
    const auto calls = link.calls();
    EXPECT_NE(calls.back().args.find("frame=f9 0 ef 18 0 0 0 length=1800"), std::string::npos)
        << calls.back().args;
    EXPECT_EQ(calls.back().data.size(), 1800u);
    // A refused setting is not kept.
    link.script("tmbSetTimeout", 59);
    // The setter returns 0 even though the library answered 59, so only the getter shows that the
    // 500 was dropped.
    EXPECT_EQ(helper.put_Timeout(500), 0);
    EXPECT_EQ(helper.get_Timeout(), 0u);
}

}  // namespace
}  // namespace brastle
