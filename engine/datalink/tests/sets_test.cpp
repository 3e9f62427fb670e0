/*
 * Runs the request sets of the datalink API against a simulated J1939 device and a scripted
 * protocol family, so a test decides when each command completes and with what status. A typical
 * test creates a set, queues commands through the fixture's link, processes the set in blocking or
 * asynchronous mode, and then checks status codes, callbacks and the driver's clock. Asynchronous
 * completions land in a list guarded by a mutex, which the test reads after waiting on the clock.
 * Sets have to be deleted before the device closes, so tests that stop the library clear the
 * fixture's handles themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "api/library_request.h"
#include "datalink/testing/clock_driver.h"
#include "datalink/testing/library_scope.h"
#include "datalink/testing/test_rows.h"
#include "datalink/wnx.h"
#include "datalink/wnx_status.h"
#include "kernel/os_wait.h"

namespace datalink::tests {
namespace {

constexpr int32_t kProtocol = 3;  // an instruction protocol the J1939 link carries
// Modes of wnxGetSetError. The two "first" modes start from the head of the set whatever the tag
// holds, while next, this and next failed start from the tag passed in and refuse one that is not
// in the set.
constexpr int32_t kGetFirst = 0, kGetNext = 1, kGetThis = 2, kGetFirstFailed = 3,
                  kGetNextFailed = 4;

// One device on a J1939 test link, and a scripted protocol family for instruction protocol 3:
// a command completes with the outcome the test gives for its number (by default 0 after 10 ms).
class WnxCoreSets : public ::testing::TestWithParam<testing::Build> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(library.started());
        // A script, when set, takes precedence over the outcomes map, which in turn beats the
        // default outcome. Both are looked up at the time of the request, so a test may fill them
        // in after SetUp or change them between runs.
        family.outcome = [this](const testing::RequestInfo& info) {
            if (script) return script(info);
            auto it = outcomes.find(info.command);
            return it == outcomes.end() ? testing::RequestOutcome{} : it->second;
        };
        uint8_t local = 0x80;
        ASSERT_EQ(wnxOpenDevice(&device, 1, 0, 0, 0, WNX_LINK_SIMULATOR, WNX_J1939_11, 0, 0, 0,
                                "secret", 0, &local, 0, nullptr),
                  0);
        link = WNX_DATA_LINK{device, kProtocol, 0, 0};
    }

    // Queued requests keep the device from closing, so the sets go first. Each delete must answer
    // 0, which means a test may not leave a listed set running. A test whose handles died with a
    // library stop has to empty sets and zero device, or these calls would fail on them.
    void TearDown() override {
        for (WNX_SET set : sets) EXPECT_EQ(wnxDeleteSet(set), 0);
        if (device) {
            EXPECT_EQ(wnxCloseDevice(device), 0);
        }
    }

    WNX_SET makeSet() {
        WNX_SET set = 0;
        EXPECT_EQ(wnxCreateSet(&set), 0);
        sets.push_back(set);
        return set;
    }

    WNX_TAG command(WNX_SET set, int32_t number) {
        WNX_TAG tag = nullptr;
        EXPECT_EQ(wnxCommand(&link, number, nullptr, 0, set, &tag), 0);
        return tag;
    }

    // The library hands back the userData given in the process options, here the fixture itself.
    // The status is stored under the mutex because the callback may run on another thread than the
    // one reading the list.
    static int32_t onCompletion(wnxStatus status, WNX_SET, void* userData) {
        auto* test = static_cast<WnxCoreSets*>(userData);
        std::lock_guard lock(test->mutex);
        test->callbacks.push_back(status);
        return 0;
    }

    // Returns a copy, so callers compare or count without holding the mutex while a further
    // callback arrives.
    std::vector<int32_t> callbacksSeen() {
        std::lock_guard lock(mutex);
        return callbacks;
    }

    // Waits for at least n callbacks and does not notice surplus ones; tests therefore compare the
    // whole list afterwards.
    void waitForCallbacks(size_t n) {
        clock.waitFor([&] { return callbacksSeen().size() >= n; });
    }

    // The first value is the protocol option word, the second the mode bits. Extra bits such as
    // restart or abort on error are combined with the asynchronous one, so a caller passes only
    // what differs.
    wnxProcessOptions async(uint32_t mode = 0) {
        return {4, WNX_MODE_ASYNC | mode, this, onCompletion};
    }

    // The status of a request, and its tag as walked to.
    wnxStatus statusOf(WNX_SET set, WNX_TAG tag) { return wnxGetSetError(set, &tag, kGetThis); }

    // Members are built from here down and destroyed in reverse, so the clock exists before the
    // library starts and outlives it, and both protocol rows are gone before the library scope
    // ends.
    testing::ClockDriver clock;
    testing::LibraryScope library{GetParam()};
    testing::TestLinkRow linkRow{WNX_J1939_11};
    testing::TestProtocolRow family{kProtocol, 1u << WNX_J1939_11};
    std::map<int32_t, testing::RequestOutcome> outcomes;
    std::function<testing::RequestOutcome(const testing::RequestInfo&)> script;
    WNX_DEVICE device = 0;
    WNX_DATA_LINK link{};
    std::vector<WNX_SET> sets;
    std::mutex mutex;
    std::vector<int32_t> callbacks;  // guarded by mutex
};

// The last field says whether the request completes at all; with false it stays open until
// something aborts it.
const testing::RequestOutcome kNever{0, 0, false};

TEST_P(WnxCoreSets, AnEmptySetCompletesAtOnceAndCallsNoOne) {
    WNX_SET set = makeSet();
    const uint64_t t0 = clock.now();
    EXPECT_EQ(wnxProcessSet(set, nullptr), 0);
    EXPECT_EQ(clock.now(), t0);
    wnxProcessOptions options = async();
    EXPECT_EQ(wnxProcessSet(set, &options), 0);
    // One service pass gives a callback that was merely postponed the chance to arrive before the
    // list is checked.
    EXPECT_EQ(wnxServiceEx(0), 0);
    EXPECT_TRUE(callbacksSeen().empty());
    uint16_t percent = 0;
    // An idle set answers "not processing" and still fills in 100 percent, so the percentage alone
    // does not tell whether a run is active.
    EXPECT_EQ(wnxCheckProgress(set, &percent), wnx::kSetNotProcessing);
    EXPECT_EQ(percent, 100);
}

// The requests take 10, 30 and 20 ms and overlap, so the run ends with the slowest at t0 + 30, not
// with their sum at t0 + 60.
TEST_P(WnxCoreSets, ABlockingRunServesTheLibraryUntilEveryRequestIsDone) {
    WNX_SET set = makeSet();
    outcomes[2] = {0, 30};
    outcomes[3] = {0, 20};
    command(set, 1);
    command(set, 2);
    command(set, 3);
    const uint64_t t0 = clock.now();
    EXPECT_EQ(wnxProcessSet(set, nullptr), 0);
    EXPECT_EQ(clock.now(), t0 + 30);
    WNX_TAG tag = nullptr;
    EXPECT_EQ(wnxGetSetError(set, &tag, kGetFirstFailed), wnx::kEndOfSet);
    EXPECT_EQ(family.creates.load(), 1u);  // one part for one protocol and device
}

TEST_P(WnxCoreSets, AFailedRequestMakesTheRun87AndKeepsItsOwnStatus) {
    WNX_SET set = makeSet();
    outcomes[23] = {wnx::kNoResponse, 15};
    command(set, 1);
    WNX_TAG failing = command(set, 23);
    // The run reports one collective error whatever went wrong; the cause, here no response, is
    // found only by walking the set for failed requests.
    EXPECT_EQ(wnxProcessSet(set, nullptr), wnx::kSetError);
    WNX_TAG tag = nullptr;
    EXPECT_EQ(wnxGetSetError(set, &tag, kGetFirstFailed), wnx::kNoResponse);
    EXPECT_EQ(tag, failing);
    EXPECT_EQ(wnxGetSetError(set, &tag, kGetNextFailed), wnx::kEndOfSet);
}

TEST_P(WnxCoreSets, AbortOnErrorEndsTheOtherRequestsWith87AndReportsIt) {
    WNX_SET set = makeSet();
    outcomes[23] = {wnx::kNoResponse, 10};
    outcomes[5] = kNever;
    WNX_TAG failing = command(set, 23);
    WNX_TAG a = command(set, 5);
    WNX_TAG b = command(set, 5);
    const uint64_t t0 = clock.now();
    wnxProcessOptions options = async(WNX_MODE_ABORT_ON_ERROR);
    ASSERT_EQ(wnxProcessSet(set, &options), 0);
    waitForCallbacks(1);
    EXPECT_EQ(callbacksSeen(), std::vector<int32_t>{wnx::kSetError});
    // The failure at 10 ms ends the run at that same tick, although the two other requests would
    // have stayed open for good.
    EXPECT_EQ(clock.now(), t0 + 10);
    EXPECT_EQ(statusOf(set, failing), wnx::kNoResponse);
    EXPECT_EQ(statusOf(set, a), wnx::kSetError);
    EXPECT_EQ(statusOf(set, b), wnx::kSetError);
    // The two open requests share one protocol and device and so one part; a single abort of that
    // part ends both.
    EXPECT_EQ(family.aborts.load(), 1u);
}

TEST_P(WnxCoreSets, ARestartingSetRunsAgainAfterEverySuccessAnAbortIncluded) {
    WNX_SET set = makeSet();
    // First run: success; second: nothing completes until aborted; third: a failure.
    script = [](const testing::RequestInfo& info) {
        // The start number selects the behaviour of each run: 1 succeeds after the default delay,
        // 2 hangs until the abort, and 3 fails after 10 ms.
        if (info.start == 2) return kNever;
        if (info.start == 3) return testing::RequestOutcome{wnx::kNoResponse, 10};
        return testing::RequestOutcome{};
    };
    command(set, 1);
    wnxProcessOptions options = async(WNX_MODE_RESTART);
    ASSERT_EQ(wnxProcessSet(set, &options), 0);
    waitForCallbacks(1);
    // The first callback shows only that run one has ended. Waiting for the second start makes
    // sure the abort hits the run that hangs.
    clock.waitFor([&] { return family.starts.load() == 2; });
    EXPECT_EQ(wnxAbortSet(set), 0);
    waitForCallbacks(3);
    // The aborted second run reports 0 because no request had failed by itself, and so it counts
    // as a success and restarts. Only the real failure of the third run breaks the chain.
    EXPECT_EQ(callbacksSeen(), (std::vector<int32_t>{0, 0, wnx::kSetError}));
    EXPECT_EQ(family.starts.load(), 3u);
    EXPECT_EQ(family.prepares.load(), 1u);  // a restart does not prepare again
    uint16_t percent = 0;
    EXPECT_EQ(wnxCheckProgress(set, &percent), wnx::kSetNotProcessing);
}

TEST_P(WnxCoreSets, AbortingAnIdleSetIs14AndARunningOneWithoutFailureReports0) {
    WNX_SET set = makeSet();
    EXPECT_EQ(wnxAbortSet(set), wnx::kSetNotProcessing);
    outcomes[5] = kNever;
    WNX_TAG tag = command(set, 5);
    wnxProcessOptions options = async();
    ASSERT_EQ(wnxProcessSet(set, &options), 0);
    EXPECT_EQ(wnxAbortSet(set), 0);
    waitForCallbacks(1);
    EXPECT_EQ(callbacksSeen(), std::vector<int32_t>{0});
    // The callback got 0 for the run, yet the request that was cut off carries the set error, so
    // the two statuses have to be read separately.
    EXPECT_EQ(statusOf(set, tag), wnx::kSetError);
    EXPECT_EQ(wnxAbortSet(set), wnx::kSetNotProcessing);
}

TEST_P(WnxCoreSets, TheErrorWalkFindsRequestsByModeAndCountsUnprocessedOnesAsFailed) {
    WNX_SET set = makeSet();
    outcomes[23] = {wnx::kNoResponse, 10};
    WNX_TAG a = command(set, 1);
    WNX_TAG b = command(set, 23);
    WNX_TAG c = command(set, 2);
    WNX_TAG tag = nullptr;
    EXPECT_EQ(wnxGetSetError(set, &tag, kGetFirstFailed), wnx::kPending);  // not processed
    EXPECT_EQ(tag, a);

    EXPECT_EQ(wnxProcessSet(set, nullptr), wnx::kSetError);
    struct Step {
        int32_t mode;
        WNX_TAG from;
        wnxStatus result;
        WNX_TAG to;
    };
    // The address of a local variable is a valid pointer that no request in the set can have,
    // which makes it a reliable unknown tag.
    const WNX_TAG unknown = &tag;
    for (const Step& step :
         {Step{kGetFirst, nullptr, 0, a}, Step{kGetNext, a, 23, b}, Step{kGetNext, b, 0, c},
          Step{kGetNext, c, 7, c}, Step{kGetThis, b, 23, b}, Step{kGetFirstFailed, nullptr, 23, b},
          Step{kGetNextFailed, b, 7, b}, Step{kGetNextFailed, a, 23, b},
          Step{kGetNext, unknown, 17, unknown}, Step{kGetThis, unknown, 17, unknown},
          Step{kGetNextFailed, unknown, 17, unknown}, Step{5, a, 16, a}}) {
        // The tag is both input and output, so it is reset for each step and no step depends on
        // the one before. Starting from a, next failed skips to b with 23; starting from b it
        // finds nothing, answers 7 and leaves the tag at b.
        tag = step.from;
        EXPECT_EQ(wnxGetSetError(set, &tag, step.mode), step.result) << "mode " << step.mode;
        EXPECT_EQ(tag, step.to) << "mode " << step.mode;
    }
    EXPECT_EQ(wnxGetSetError(set, nullptr, kGetFirst), wnx::kNullTag);
    EXPECT_EQ(wnxGetSetError(0x7777, &tag, kGetFirst), wnx::kUnknownSet);

    WNX_SET clean = makeSet();
    command(clean, 1);
    EXPECT_EQ(wnxProcessSet(clean, nullptr), 0);
    EXPECT_EQ(wnxGetSetError(clean, &tag, kGetFirstFailed), wnx::kEndOfSet);
}

TEST_P(WnxCoreSets, ASetBeingProcessedRefusesChangesAndReportsProgress) {
    WNX_SET set = makeSet();
    outcomes[5] = kNever;
    WNX_TAG done = command(set, 1);
    WNX_TAG open = command(set, 5);
    command(set, 5);
    command(set, 5);
    wnxProcessOptions options = async();
    options.callback = nullptr;
    ASSERT_EQ(wnxProcessSet(set, &options), 0);
    // Progress is checked only after command 1 has completed. With one of four requests done and
    // three that cannot finish, the figure stays at 1/4, or 25 percent.
    clock.waitFor([&] { return statusOf(set, done) == 0; });

    uint16_t percent = 0;
    EXPECT_EQ(wnxCheckProgress(set, &percent), 0);
    EXPECT_EQ(percent, 25);
    EXPECT_EQ(wnxCheckProgress(set, nullptr), wnx::kNullData);
    EXPECT_EQ(wnxDeleteSet(set), wnx::kSetProcessing);
    EXPECT_EQ(wnxRemoveFromSet(set, open), wnx::kSetProcessing);
    EXPECT_EQ(wnxProcessSet(set, nullptr), wnx::kSetError);  // 15, as every failure
    EXPECT_EQ(wnxCommand(&link, 1, nullptr, 0, set, nullptr), wnx::kSetProcessing);

    // The abort has taken full effect when it returns: the set is idle at once, without a wait on
    // the clock, and TearDown can delete it.
    EXPECT_EQ(wnxAbortSet(set), 0);
    EXPECT_EQ(wnxCheckProgress(set, &percent), wnx::kSetNotProcessing);
    EXPECT_EQ(percent, 100);
}

TEST_P(WnxCoreSets, TheListWalksInQueueOrderAndRemovalTakesOneOut) {
    WNX_SET set = makeSet();
    std::vector<WNX_TAG> queued = {command(set, 1), command(set, 2), command(set, 3)};
    auto list = [&] {
        std::vector<WNX_TAG> walked;
        WNX_TAG tag = nullptr;
        // Option 0 asks for the first tag and option 1 for the one after the tag passed in; the
        // first nonzero answer, the end of the set, stops the walk.
        for (wnxStatus r = wnxListSet(set, &tag, 0); r == 0; r = wnxListSet(set, &tag, 1))
            walked.push_back(tag);
        return walked;
    };
    EXPECT_EQ(list(), queued);
    WNX_TAG tag = queued[0];
    EXPECT_EQ(wnxListSet(set, &tag, 2), wnx::kInvalidOption);
    EXPECT_EQ(wnxRemoveFromSet(set, queued[1]), 0);
    EXPECT_EQ(wnxRemoveFromSet(set, queued[1]), wnx::kUnknownTag);
    EXPECT_EQ(list(), (std::vector<WNX_TAG>{queued[0], queued[2]}));
    EXPECT_EQ(wnxProcessSet(set, nullptr), 0);
}

TEST_P(WnxCoreSets, OptionsReachThePartsOnlyWhenTheyChangeAndAFailedPrepareLeavesTheSetIdle) {
    WNX_SET set = makeSet();
    command(set, 1);
    wnxProcessOptions options{0x10, 0, nullptr, nullptr};
    EXPECT_EQ(wnxProcessSet(set, &options), 0);
    EXPECT_EQ(wnxProcessSet(set, &options), 0);
    // Two runs with the same option word 0x10 reach the family as one change, since the second
    // brings nothing new.
    EXPECT_EQ(family.optionChanges.load(), 1u);
    EXPECT_EQ(family.lastOptions.load(), 0x10u);

    // The earlier runs succeeded with this same set, so the error comes from the prepare alone.
    // The set must be idle again afterwards, or TearDown could not delete it.
    family.prepareStatus = wnx::kInvalidCommand;
    EXPECT_EQ(wnxProcessSet(set, nullptr), wnx::kSetError);
    uint16_t percent = 0;
    EXPECT_EQ(wnxCheckProgress(set, &percent), wnx::kSetNotProcessing);
}

TEST_P(WnxCoreSets, The129thSetIsRefusedWithHandle0) {
    for (int i = 0; i < 128; ++i) makeSet();
    // A nonzero start value proves that the refused call itself writes the 0.
    WNX_SET extra = 0xBEEF;
    EXPECT_EQ(wnxCreateSet(&extra), wnx::kTooManySets);
    EXPECT_EQ(extra, 0);
    EXPECT_EQ(wnxCreateSet(nullptr), wnx::kNullSet);
    EXPECT_EQ(wnxDeleteSet(0x7777), wnx::kUnknownSet);
}

TEST_P(WnxCoreSets, ARequestWithSet0RunsAtOnceAndReturnsItsOwnStatus) {
    int32_t readStatus = wnx::kNoResponse;
    // readStatus is captured by reference, so the assignment further down changes the outcome of
    // the second read without a new script.
    script = [&](const testing::RequestInfo&) { return testing::RequestOutcome{readStatus, 5}; };
    WNX_READ_PARAMS params{4, 1, 100, 0, {}};
    uint8_t buffer[4];
    uint32_t length = 99;
    // Without a set there is no collective error: the caller gets the request's own status. The
    // length starts at 99 to show that a failed read sets it to 0.
    EXPECT_EQ(wnxRead(&link, &params, buffer, &length, 0, nullptr), wnx::kNoResponse);
    EXPECT_EQ(length, 0u);
    readStatus = 0;
    EXPECT_EQ(wnxRead(&link, &params, buffer, &length, 0, nullptr), 0);  // replaces the first

    // Both outputs start out non-zero, so the checks below show that the call clears them even
    // though it has no buffer to give.
    void* own = &length;
    EXPECT_EQ(wnxGetBuffer(0, nullptr, device, &length, &own), wnx::kNoBuffer);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(own, nullptr);
    EXPECT_EQ(wnxGetBuffer(0, nullptr, 0x7777, &length, &own), wnx::kUnknownDevice);
    EXPECT_EQ(wnxGetBuffer(0, nullptr, device, nullptr, &own), wnx::kNullLength);
    EXPECT_EQ(wnxGetBuffer(0, nullptr, device, &length, nullptr), wnx::kNullData);
}

TEST_P(WnxCoreSets, RequestCallsCheckTheirArgumentsAndTheAddress) {
    WNX_SET set = makeSet();
    WNX_READ_PARAMS read{};
    WNX_WRITE_PARAMS write{};
    WNX_MON_PARAMS monitor{};
    uint8_t data[4];
    uint32_t length = 0;
    WNX_DATA_LINK otherDevice{0x7777, kProtocol, 0, 0};
    WNX_DATA_LINK j1708Family{device, 5, 0, 0};
    WNX_DATA_LINK noSuchProtocol{device, 10, 0, 0};
    WNX_DATA_LINK stopBroadcastFamily{device, 7, 0, 0};
    // The calls are wrapped in functions so that they run one by one in the loop, and a mismatch
    // is reported with the name of its case. The expected values are written as plain numbers to
    // pin the codes a caller sees.
    struct Case {
        const char* what;
        std::function<wnxStatus()> call;
        wnxStatus expected;
    };
    const Case cases[] = {
        {"read null link", [&] { return wnxRead(nullptr, &read, data, &length, set, nullptr); },
         65},
        {"read null params", [&] { return wnxRead(&link, nullptr, data, &length, set, nullptr); },
         69},
        {"read null buffer", [&] { return wnxRead(&link, &read, nullptr, &length, set, nullptr); },
         64},
        {"read null length", [&] { return wnxRead(&link, &read, data, nullptr, set, nullptr); },
         67},
        {"write null params", [&] { return wnxWrite(&link, nullptr, data, set, nullptr); }, 73},
        {"write null data", [&] { return wnxWrite(&link, &write, nullptr, set, nullptr); }, 64},
        {"monitor null params",
         [&] { return wnxMonitor(&link, nullptr, data, &length, set, nullptr); }, 68},
        {"monitor null length",
         [&] { return wnxMonitor(&link, &monitor, data, nullptr, set, nullptr); }, 67},
        {"command null link", [&] { return wnxCommandEx(nullptr, 1, nullptr, set, nullptr); }, 65},
        {"unknown device", [&] { return wnxCommand(&otherDevice, 1, nullptr, 0, set, nullptr); },
         8},
        {"J1708 family on J1939",
         [&] { return wnxCommand(&j1708Family, 1, nullptr, 0, set, nullptr); }, 62},
        {"instruction protocol 10",
         [&] { return wnxCommand(&noSuchProtocol, 1, nullptr, 0, set, nullptr); }, 60},
        {"a command its family refuses",
         [&] { return wnxCommand(&stopBroadcastFamily, 1, nullptr, 0, set, nullptr); }, 93},
        {"unknown set", [&] { return wnxCommand(&link, 1, nullptr, 0, 0x7777, nullptr); }, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
    WNX_TAG tag = nullptr;
    EXPECT_EQ(wnxListSet(set, &tag, 0), wnx::kEndOfSet);  // nothing was queued
}

TEST_P(WnxCoreSets, CommandDataIsCutTo16BytesOrPaddedWithZeros) {
    WNX_SET set = makeSet();
    uint8_t long20[20];
    // The bytes run from 1 to 20 with no zero among them. When only 3 are passed later, a copy
    // that read too far would put a 4 where the zero padding is expected.
    for (int i = 0; i < 20; ++i) long20[i] = uint8_t(i + 1);
    WNX_TAG tag = nullptr;
    ASSERT_EQ(wnxCommand(&link, 7, long20, 20, set, &tag), 0);
    // A tag is the address of the request record itself, so the stored command can be inspected
    // directly. The reference stays with the first record when tag is overwritten by the second
    // command.
    const auto& cut = static_cast<INSTR_STRUCT*>(tag)->descriptor.command;
    EXPECT_EQ(cut.number, 7);
    EXPECT_EQ(std::memcmp(cut.data, long20, 16), 0);
    ASSERT_EQ(wnxCommand(&link, 8, long20, 3, set, &tag), 0);
    const auto& padded = static_cast<INSTR_STRUCT*>(tag)->descriptor.command;
    const uint8_t expected[16] = {1, 2, 3};
    EXPECT_EQ(std::memcmp(padded.data, expected, 16), 0);
}

// Sets a caller left, idle or running, hold requests that keep their device from closing. The
// stop releases them and then the device; after a new start none of the old handles resolves.
TEST_P(WnxCoreSets, TheStopReleasesSetsAndDevicesAndANewStartKnowsNoneOfTheirHandles) {
    if (GetParam() != testing::Build::Brastle) GTEST_SKIP() << "Wnx stops only when unloaded";
    outcomes[2] = kNever;
    const WNX_SET idle = makeSet();
    command(idle, 1);
    const WNX_SET running = makeSet();
    command(running, 2);
    const wnxProcessOptions options = async();
    ASSERT_EQ(wnxProcessSet(running, &options), 0);
    // The stop will invalidate these handles, so TearDown must not try to delete them; the device
    // is zeroed at the end for the same reason.
    sets.clear();

    wnxTerminate();
    // The library has to run again for the old handles to be looked up and found unknown.
    ASSERT_EQ(wnxInitialize(), 1);
    EXPECT_EQ(wnxProcessSet(idle, &options), wnx::kUnknownSet);
    EXPECT_EQ(wnxDeleteSet(running), wnx::kUnknownSet);
    EXPECT_EQ(wnxCloseDevice(device), wnx::kUnknownDevice);
    device = 0;
}

// Passes everything on to the clock driver. Once armed, when the armed thread leaves its
// outermost library call after `family` has aborted a set that is still alive, it waits until
// the family starts again: the stop's thread lets the service dispatch whatever the abort left,
// if anything can still start the set.
class AbortWindow final : public WaitObserver {
  public:
    // The present observer is fetched before this one takes its place, so calls can be forwarded
    // to it and the destructor can put it back. The object must therefore be destroyed before that
    // driver.
    explicit AbortWindow(const testing::TestProtocolRow& family)
        : family_(family), driver_(waitObserver()) {
        setWaitObserver(this);  // published once complete: library threads call it at once
    }
    ~AbortWindow() { setWaitObserver(driver_); }
    AbortWindow(const AbortWindow&) = delete;
    AbortWindow& operator=(const AbortWindow&) = delete;

    // Must be called on the thread that will make the stop, outside any library call, so that the
    // depth counts from 0. The start count taken here is the mark a later start has to exceed.
    void arm() {
        std::lock_guard held(mutex_);
        armed_ = std::this_thread::get_id();
        startsAtArm_ = family_.starts.load();
    }

    void threadEntered(bool announcedWorker) override {
        if (std::this_thread::get_id() == armed_) ++depth_;
        driver_->threadEntered(announcedWorker);
    }
    void threadLeft() override {
        driver_->threadLeft();
        // The order of the two tests matters: other threads return at the first, so the plain
        // counter depth_ is touched by the armed thread alone. With nested calls it goes 1, 2, 1,
        // 0, and only the last step passes.
        if (std::this_thread::get_id() != armed_ || --depth_ != 0) return;
        // No abort yet means there is nothing to watch, and equal counts of destroyed and created
        // parts mean nothing is left that could start. In both cases waiting would be pointless.
        if (family_.aborts.load() == 0 || family_.destroys.load() == family_.creates.load())
            return;
        std::unique_lock held(mutex_);
        // Disarmed before the wait, so later calls of this thread pass straight through.
        armed_ = std::thread::id();
        started_.wait(held, [&] { return family_.starts.load() > startsAtArm_; });
    }
    void workerStarting() override { driver_->workerStarting(); }
    uint32_t wait(std::span<win::Waitable* const> objects, uint64_t deadlineMs) override {
        return driver_->wait(objects, deadlineMs);
    }
    void released() override { driver_->released(); }
    void passFinished(const PassSummary& pass) override {
        driver_->passFinished(pass);
        // Taking the mutex before the notify closes the gap between the waiter's check of the
        // start count and its going to sleep, where a wake-up would be lost.
        std::lock_guard held(mutex_);
        started_.notify_all();
    }

  private:
    const testing::TestProtocolRow& family_;
    WaitObserver* driver_;
    std::mutex mutex_;
    std::condition_variable started_;
    std::atomic<std::thread::id> armed_{};
    uint32_t depth_ = 0;  // the armed thread's calls
    uint32_t startsAtArm_ = 0;
};

// A running set that restarts itself at each completion: the stop aborts and frees it without
// a completion in between, so its caller hears nothing and it does not start again.
TEST_P(WnxCoreSets, TheStopEndsARestartingSetWithoutCallingItsCaller) {
    if (GetParam() != testing::Build::Brastle) GTEST_SKIP() << "Wnx stops only when unloaded";
    AbortWindow window(family);
    outcomes[2] = kNever;
    const WNX_SET restarting = makeSet();
    command(restarting, 1);
    command(restarting, 2);
    const wnxProcessOptions options = async(WNX_MODE_RESTART);
    ASSERT_EQ(wnxProcessSet(restarting, &options), 0);
    sets.clear();
    EXPECT_EQ(family.starts.load(), 1u);

    // Armed right before the stop, so the next outermost call this thread leaves is one made by
    // wnxTerminate or that call itself.
    window.arm();
    wnxTerminate();
    EXPECT_TRUE(callbacksSeen().empty());
    // A restart after the abort would have raised the count to 2 and completed with a callback;
    // equal creates and destroys then show that the part was freed as well.
    EXPECT_EQ(family.starts.load(), 1u);
    EXPECT_EQ(family.destroys.load(), family.creates.load());
    ASSERT_EQ(wnxInitialize(), 1);
    EXPECT_EQ(wnxDeleteSet(restarting), wnx::kUnknownSet);
    EXPECT_EQ(wnxCloseDevice(device), wnx::kUnknownDevice);
    device = 0;
}

// Every test above runs once per build, with the build's name in place of an index in the test
// name. The tests that stop and restart the library skip themselves for Wnx.
INSTANTIATE_TEST_SUITE_P(Builds, WnxCoreSets,
                         ::testing::Values(testing::Build::Brastle, testing::Build::Wnx),
                         [](const auto& info) {
                             return info.param == testing::Build::Wnx ? "Wnx" : "Brastle";
                         });

}  // namespace
}  // namespace datalink::tests
