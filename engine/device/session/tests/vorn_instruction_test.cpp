// The instruction layer on a scripted session: frames, responses, completion, aborts.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "com_failure.h"
#include "kernel/msg_constants.h"
#include "kernel_testsupport/message_recorder.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "hold.h"
#include "vorn_layer_support.h"
#include "vorn_request_object.h"

namespace brastle::testing {
namespace {

// Holds the first report of success on a request's status event: a test acts while the
// instruction layer is completing that request, its slot already free.
class SuccessGate : public com::Object<SuccessGate, _IQzRequestStatusEvent> {
  public:
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        // The status event carries one argument, so the count is tested before `rgvarg[0]` is
        // read. Once the hold has been entered, later reports of success pass straight through.
        if (params->cArgs == 1 && params->rgvarg[0].lVal == REQUEST_SUCCESS && !hold.entered())
            hold.enterAndWait();
        return S_OK;
    }
    void adviseTo(IUnknown* request) { adviseStatusSink(request, controllingUnknown()); }
    Hold hold;

  protected:
    ~SuccessGate() = default;
};

// A listener whose end call is held, and which says whether that call has returned.
class SlowListener : public CountingListener {
  public:
    // The flag is set last, after the wait and the base class's count, so a thread that reads
    // `returned` as true knows that the end call has done all its work. It is atomic because the
    // delivering thread writes it while another thread may read it.
    void instructionFinished(IQzVornRequest* request) override {
        hold.enterAndWait();
        CountingListener::instructionFinished(request);
        returned = true;
    }
    Hold hold;
    std::atomic<bool> returned{false};
};

// Runs the layer between a scripted session below and a counting listener above. `listener_` plays
// two parts: registered with the layer it hears of closures, and passed to a start it hears of
// that instruction's interims and end. Tests take the id a start returns and put it into the
// replies they feed back in.
class VornInstructionTest : public ::testing::Test {
  protected:
    VornInstructionTest() { layer_.putInstructionListener(&listener_); }

    // -1 is VARIANT_TRUE, the COM form of true; without the call the request keeps its default
    // mode.
    com::Ptr<CVornRequest> request(bool asynchronous = false) {
        auto r = com::make<CVornRequest>();
        if (asynchronous) r->put_Asynchronous(-1);
        return r;
    }
    // Starts the same read each time, 4 bytes at 0x00012345, and returns the id its replies must
    // carry. A null `listener` stands for `listener_` here, so a test that wants an instruction
    // without a listener has to call the layer directly.
    uint8_t getData(CVornRequest* r, InstructionListener* listener = nullptr) {
        return layer_.GetDataByAddress(0x00012345, 4, r, listener ? listener : &listener_);
    }
    // Hands the layer a message as the session below would. Everything the reply sets off in the
    // layer's call, such as events and the end call, runs on the calling thread, and a refusal
    // comes back as an exception from here.
    void reply(const Bytes& message) {
        layer_.DataReceived(message.data(), static_cast<uint16_t>(message.size()), 77, 0);
    }
    static tagRequestStatusEnum statusOf(CVornRequest* r) {
        tagRequestStatusEnum status{};
        r->get_ReqStatus(&status);
        return status;
    }
    // The code is signed, so tests cast it to uint16_t before comparing it with values such as
    // 0xFFFD: uncast, it would be promoted to -3 and never equal 65533.
    static int16_t codeOf(CVornRequest* r) {
        int16_t code = 0;
        r->get_ResponseCode(&code);
        return code;
    }
    // An empty result does not tell a missing value from an empty array, since `bytesOf` returns
    // no bytes for anything but a byte array.
    static Bytes dataOf(CVornRequest* r) {
        com::Variant data;
        r->get_ReqData(data.out());
        return bytesOf(data.get());
    }

    // The order of these members matters. `layer_` comes last because it is built on `session_`,
    // and being destroyed first it never outlives the session and listener it points to.
    testsupport::BuildRootScope root_;
    // Layer time stands still unless a test advances it, so waits measured on this clock cannot
    // run out by chance.
    testsupport::ManualClockScope clock_{1000};
    kernel::testsupport::MessageRecorder messages_{{.originator = MSG_ORIG_BRASTLE}};
    ScriptedSession session_;
    CountingListener listener_;
    VornInstruction layer_{&session_};
};

TEST_F(VornInstructionTest, FramesCarryFieldsMostSignificantFirst) {
    auto r = request();
    const uint8_t id = getData(r.get());
    const Bytes params = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    const uint8_t second = layer_.SetDataByAddress(0x01020304, params.data(), 5, r.get(), nullptr);
    // Only the low 16 bits of the operation go into the frame: 0x7FFF1234 is sent as 0x12, 0x34.
    // With no parameters the frame ends there, at four bytes.
    const uint8_t third = layer_.ExecuteOperation(0x7FFF1234, nullptr, 0, r.get(), nullptr);
    const uint8_t fourth = layer_.GetAddressByParameterID(0xA0B0C0D0, r.get(), nullptr);
    const std::vector<Bytes> expected = {
        {19, id, 0x00, 0x01, 0x23, 0x45, 0x00, 0x04},
        {20, second, 0x01, 0x02, 0x03, 0x04, 0x00, 0x05, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE},
        {18, third, 0x12, 0x34},
        {21, fourth, 0xA0, 0xB0, 0xC0, 0xD0},
    };
    EXPECT_EQ(session_.frames(), expected);
    // Slots are counted by instruction, not by request: one request object started four times
    // without a reply takes four.
    EXPECT_EQ(layer_.inUse(), 4);
}

TEST_F(VornInstructionTest, SplitSegmentsAreJoinedAndCompleteWithCodeZero) {
    auto r = request();
    const uint8_t id = getData(r.get());
    // A segment carries its index before the id, so the id is the third byte here and the second
    // in the other replies. The closing reply's bytes go after the stored ones: {1, 2}, nothing,
    // {3}, then {4, 5}.
    reply({32, 0, id, 1, 2});
    reply({32, 1, id});  // an empty segment
    reply({32, 2, id, 3});
    EXPECT_EQ(statusOf(r.get()), REQUEST_NEED_PROCESS);
    reply({19, id, 4, 5});
    EXPECT_EQ(dataOf(r.get()), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(codeOf(r.get()), 0);
    EXPECT_EQ(statusOf(r.get()), REQUEST_SUCCESS);
    EXPECT_EQ(listener_.finished, 1);
    EXPECT_EQ(layer_.inUse(), 0);
}

TEST_F(VornInstructionTest, FinalNegativeKeepsItsBytesForGetParameters) {
    auto r = request();
    const Bytes params = {0, 0, 0, 9};
    const uint8_t id = layer_.GetParametersByID(params.data(), 4, r.get(), &listener_);
    // The two bytes after the id are the response code, most significant first, giving 0xFFFA;
    // what follows them, {7, 8}, is the data. The request fails and still keeps that data.
    reply({3, id, 0xFF, 0xFA, 7, 8});
    EXPECT_EQ(dataOf(r.get()), (Bytes{7, 8}));
    EXPECT_EQ(static_cast<uint16_t>(codeOf(r.get())), 0xFFFA);
    EXPECT_EQ(statusOf(r.get()), REQUEST_FAIL);
}

// An asynchronous request gets its results on the base request and its events in order.
TEST_F(VornInstructionTest, AsynchronousRequestFiresItsEvents) {
    auto r = request(true);
    auto sink = com::make<VornEventSink>();
    sink->adviseTo(r.as<IUnknown>().get());
    const Bytes params = {0, 0, 0, 9};
    const uint8_t id = layer_.GetParametersByID(params.data(), 4, r.get(), nullptr);
    reply({0, id, 0x55});
    // A negative interim reply carries its code in the two bytes after the id. The next reply
    // lacks them and is dropped quietly, whereas a final negative reply that is too short raises
    // an error.
    reply({2, id, 0xFF, 0xF5});
    reply({2, id});     // too short: ignored
    reply({0, 99, 1});  // no such instruction: ignored
    reply({1, id, 9, 9});
    const std::vector<VornEventSink::Event> expected = {
        {VornEventSink::kInterim, 0, {0x55}},
        {VornEventSink::kInterim, static_cast<int16_t>(0xFFF5), {}},
        {device::DISPID_FinalResponseReceived, 0, {9, 9}},
        {VornEventSink::kStatus, REQUEST_SUCCESS, {}},
    };
    EXPECT_EQ(sink->events(), expected);
    // The final reply's data stands alone: the interim byte 0x55 went out in its event and is not
    // put in front of {9, 9}.
    EXPECT_EQ(dataOf(r.get()), (Bytes{9, 9}));
}

TEST_F(VornInstructionTest, CancelledCallbackStillCompletesTheRequest) {
    auto r = request();
    const uint8_t id = getData(r.get());
    // Only the listener is detached. The instruction keeps its id, so the final reply below still
    // finds the request and fills it.
    layer_.cancelCallback(id);
    reply({0, id, 9});  // the listener that gave up is not called
    reply({1, id, 1, 2, 3, 4});
    EXPECT_EQ(statusOf(r.get()), REQUEST_SUCCESS);
    EXPECT_EQ(dataOf(r.get()), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(listener_.finished, 0);
    EXPECT_EQ(listener_.interims, 0);
}

// A waiter that gives up may be gone once cancelCallback returns: an end being delivered on the
// dispatcher's thread must not call it afterwards, nor still be calling it.
TEST_F(VornInstructionTest, CancelledCallbackIsNotCalledByAnEndAlreadyUnderWay) {
    auto r = request();
    auto gate = com::make<SuccessGate>();
    gate->adviseTo(r.as<IUnknown>().get());
    const uint8_t id = getData(r.get());
    std::thread dispatcher([&] { reply({1, id, 1, 2, 3, 4}); });
    gate->hold.waitEntered();
    // The dispatcher is now inside the status event, before the listener's end call. The cancel
    // has to return while that thread is held, because the release comes only afterwards; a cancel
    // that waited for the whole completion would hang the test.
    layer_.cancelCallback(id);
    gate->hold.release();
    dispatcher.join();
    EXPECT_EQ(statusOf(r.get()), REQUEST_SUCCESS);
    EXPECT_EQ(listener_.finished, 0);
}

TEST_F(VornInstructionTest, CancelWaitsForTheEndCallInProgress) {
    auto r = request();
    SlowListener slow;
    const uint8_t id = getData(r.get(), &slow);
    std::thread dispatcher([&] { reply({1, id, 1, 2, 3, 4}); });
    slow.hold.waitEntered();
    bool listenerHadReturned = false;
    // The cancel needs a thread of its own, since it should block until this test releases the
    // listener. The flag is read right after the cancel returns, and the main thread looks at the
    // copy only after the join, so the copy need not be atomic.
    std::thread waiter([&] {
        layer_.cancelCallback(id);
        listenerHadReturned = slow.returned;
    });
    // Time for a cancel that does not wait to return while the listener is still in its call.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    slow.hold.release();
    waiter.join();
    dispatcher.join();
    EXPECT_TRUE(listenerHadReturned);
    EXPECT_EQ(slow.finished, 1);
}

TEST_F(VornInstructionTest, SessionClosureAbortsEveryInstructionThenTellsTheListener) {
    auto first = request();
    auto second = request(true);
    getData(first.get());
    getData(second.get());
    layer_.sessionClosed();
    for (CVornRequest* r : {first.get(), second.get()}) {
        EXPECT_EQ(static_cast<uint16_t>(codeOf(r)), 0xFFFD);
        EXPECT_EQ(statusOf(r), REQUEST_FAIL);
    }
    // Each instruction ends with its own call to the listener given at its start, here the same
    // object twice, while the closure itself is reported once.
    EXPECT_EQ(listener_.finished, 2);
    EXPECT_EQ(listener_.closed, 1);
    EXPECT_EQ(layer_.inUse(), 0);
}

TEST_F(VornInstructionTest, TooLongInstructionFailsUnsentAndAbortsTheOthers) {
    auto outstanding = request();
    getData(outstanding.get());
    auto big = request();
    const Bytes params(1759, 1);  // 2 + 1759 > 1760
    const Failure failure =
        failureOf([&] { layer_.GetParametersByID(params.data(), 1759, big.get(), nullptr); });
    EXPECT_EQ(failure.hr, E_FAIL);
    EXPECT_TRUE(failure.says("instruction too long. ECM does not support split messages"));
    EXPECT_EQ(session_.frames().size(), 1u);
    // The outstanding request fails although its own frame had gone out: the oversized start
    // aborts it too, and the single recorded frame is its.
    EXPECT_EQ(statusOf(outstanding.get()), REQUEST_FAIL);
    EXPECT_EQ(statusOf(big.get()), REQUEST_FAIL);
    EXPECT_EQ(layer_.inUse(), 0);
    const Bytes fits(1758, 1);
    // The largest size that fits: two leading bytes and 1758 of parameters make exactly 1760. It
    // reuses the request that has just failed, which shows that both the request and the layer can
    // start again after the abort.
    layer_.GetParametersByID(fits.data(), 1758, big.get(), nullptr);
    EXPECT_EQ(session_.frames().back().size(), 1760u);
}

// A start refused for its arguments sends nothing and leaves the outstanding instructions
// alone (only a failure in sending aborts them), and says so in message 96 with its start's
// text.
TEST_F(VornInstructionTest, RefusedArgumentsLeaveOutstandingInstructionsAlone) {
    auto outstanding = request(true);
    const uint8_t id = getData(outstanding.get());
    auto r = request();
    const uint8_t four[4] = {1, 2, 3, 4};
    // `text` is looked for in the exception, while `posted` is compared with the whole message, so
    // spelling and punctuation must match the layer's strings exactly. Four bytes are too few for
    // SetParametersByID, though GetParametersByID accepts that length in other tests.
    const struct {
        std::function<void()> start;
        const char* text;
        const char* posted;
    } cases[] = {
        {[&] { layer_.GetParametersByID(four, 0, r.get(), nullptr); }, "paramsLength is too short.",
         "Error detected in VornInstruction::GetParametersByID()."},
        {[&] { layer_.GetParametersByID(nullptr, 4, r.get(), nullptr); }, "params is null pointer.",
         "Error detected in VornInstruction::GetParametersByID()."},
        {[&] { layer_.SetParametersByID(four, 4, r.get(), nullptr); },
         "paramsAndDataLength is too short.",
         "Error detected in VornInstruction::SetParametersById()."},
        {[&] { layer_.ExecuteOperation(1, four, 4, nullptr, nullptr); },
         "ExecuteOperation(),request is null pointer.",
         "Error detected in VornInstruction::ExecuteOperation()."},
        {[&] { layer_.SetDataByAddress(0, four, 0, r.get(), nullptr); }, "dataLength is too short.",
         "Error detected in VornInstruction::SetDataByAddress()."},
        {[&] { layer_.GetDataByAddress(0, 0, r.get(), nullptr); }, "length is too short.",
         "Detected an error in VornInstruction::GetDataByAddress()."},
        {[&] { layer_.GetAddressByParameterID(0, nullptr, nullptr); },
         "GetAddressByParameterID(),request is null pointer.",
         "Error detected in VornInstruction::GetAddressByParameterID()"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        const Failure failure = failureOf(c.start);
        EXPECT_EQ(failure.hr, E_INVALIDARG) << c.text;
        EXPECT_TRUE(failure.says(c.text)) << failure.text;
        expected.emplace_back(c.posted);
    }
    EXPECT_EQ(session_.frames().size(), 1u);
    EXPECT_EQ(layer_.inUse(), 1);
    EXPECT_EQ(statusOf(outstanding.get()), REQUEST_NEED_PROCESS);
    // Besides showing that the untouched instruction can still finish, this reply brings about the
    // message with identifier 1 that the wait below depends on.
    reply({1, id, 0xAB});
    EXPECT_EQ(statusOf(outstanding.get()), REQUEST_SUCCESS);
    EXPECT_EQ(codeOf(outstanding.get()), 0);
    // The reply's progress message follows every message of the refusals.
    std::vector<std::string> posted;
    for (const auto& message : messages_.waitForIdentifier(1))
        if (message.identifier == VornInstruction::kMsgInstructionError)
            posted.push_back(message.signature);
    EXPECT_EQ(posted, expected);
}

// A failed send aborts the outstanding instructions from its own caller's thread, whether the
// start's own failure does it or the session below reports its closure first, as a lost link
// does: a status sink that starts a retry there gets the layer (here the retry fails too, the
// link being lost) and learns how it ended, and the layer serves on once the link is back.
TEST_F(VornInstructionTest, ASinkRetryingOnAnAbortStartsOnTheFailingThread) {
    for (const bool closureFirst : {false, true}) {
        SCOPED_TRACE(closureFirst ? "the session reports its closure" : "the send fails");
        // `listener_` serves both rounds, so closures are counted from here. In the closure round
        // two sends fail, the failing start's and the retry's, and each reports the closure once,
        // which gives 2; in the other round nobody reports one.
        const int closedBefore = listener_.closed;
        auto outstanding = request(true);
        auto retry = request();
        auto sink = com::make<RetryOnFailure>();
        sink->adviseTo(outstanding.as<IUnknown>().get());
        // Runs inside the status event of the aborted request, on the thread still in the failing
        // start. The sink catches the retry's exception and keeps it in `retried`, so it does not
        // escape through the event call.
        sink->retry = [&] { getData(retry.get()); };
        getData(outstanding.get());

        // Set only after the outstanding frame has been sent; otherwise that start would fail
        // itself and there would be nothing to abort.
        session_.failSends = true;
        session_.closedBySendFailure = closureFirst ? &layer_ : nullptr;
        auto failing = request();
        EXPECT_EQ(failureOf([&] { getData(failing.get()); }).hr, E_FAIL);
        ASSERT_TRUE(sink->tried);
        EXPECT_EQ(sink->retried.hr, E_FAIL);
        for (CVornRequest* r : {outstanding.get(), failing.get(), retry.get()}) {
            EXPECT_EQ(statusOf(r), REQUEST_FAIL);
            EXPECT_EQ(static_cast<uint16_t>(codeOf(r)), 0xFFFD);
        }
        EXPECT_EQ(layer_.inUse(), 0);
        // The layer's listener hears of a closure once per report of it.
        EXPECT_EQ(listener_.closed - closedBefore, closureFirst ? 2 : 0);

        // The session looks at `closedBySendFailure` only while sends fail, so clearing this flag
        // is enough to bring the link back.
        session_.failSends = false;
        auto next = request();
        const uint8_t id = getData(next.get());
        reply({1, id, 1, 2, 3, 4});
        EXPECT_EQ(dataOf(next.get()), (Bytes{1, 2, 3, 4}));
    }
}

TEST_F(VornInstructionTest, BadRepliesFailWithoutTouchingRequests) {
    auto r = request();
    const uint8_t id = getData(r.get());
    const struct {
        Bytes reply;
        HRESULT hr;
        const char* text;
    } cases[] = {
        {{1, static_cast<uint8_t>(id + 1), 1}, E_UNEXPECTED, "wrong command bytes"},
        {{3, id, 0xFF}, E_INVALIDARG, "too short for negative reply final"},
        {{7, id}, E_UNEXPECTED, "command byte unrecognized"},
        {{32, 0}, E_INVALIDARG, "dataLength is too short."},
        {{1}, E_INVALIDARG, "dataLength is too short."},
    };
    // Each bad reply raises to the caller of the receive path. They run in turn against one
    // instruction, so the checks after the loop show that none of them ended it or freed its slot.
    for (const auto& c : cases) {
        const Failure failure = failureOf([&] { reply(c.reply); });
        EXPECT_EQ(failure.hr, c.hr) << c.text;
        EXPECT_TRUE(failure.says(c.text)) << failure.text;
    }
    EXPECT_EQ(statusOf(r.get()), REQUEST_NEED_PROCESS);
    EXPECT_EQ(layer_.inUse(), 1);
}

TEST_F(VornInstructionTest, StartBeyondTheTableWaitsSixtySecondsThenFails) {
    std::vector<com::Ptr<CVornRequest>> requests;
    for (int i = 0; i < 255; ++i) {
        requests.push_back(request());
        getData(requests.back().get());
    }
    EXPECT_EQ(layer_.inUse(), 255);
    auto extra = request();
    // The start blocks until a slot frees or its wait runs out, and only this thread moves the
    // clock, so it must run on another one.
    auto start =
        std::async(std::launch::async, [&] { return failureOf([&] { getData(extra.get()); }); });
    uint64_t advanced = 0;
    // Each pass waits up to 1 ms of real time and advances the clock by 1 s, so the minute passes
    // quickly. The clock may run on before the other thread notices, hence the check for at least
    // 60000 and not an exact value.
    while (start.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        clock_.advance(1000);
        advanced += 1000;
    }
    const Failure failure = start.get();
    EXPECT_GE(advanced, 60000u);
    EXPECT_EQ(failure.hr, E_FAIL);
    EXPECT_TRUE(failure.says("Failed waiting for a Vorn instruction to become available."));
    EXPECT_EQ(layer_.inUse(), 0);  // the failed start aborted the others
    // The 256th start never reached the session: the frames are those of the 255 that had a slot.
    EXPECT_EQ(session_.frames().size(), 255u);
}

}  // namespace
}  // namespace brastle::testing
