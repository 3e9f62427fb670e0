// The secured session through WnxDevice: Connect, the session properties, Vorn requests and
// their limits, shared stacks and the internal reconnection, with a scripted module on the
// library double and the manual clock.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <thread>
#include <utility>

#include "auto_reconnect.h"
#include "com/activation.h"
#include "com_failure.h"
#include "handshake_module.h"
#include "kernel/assign_msg_group.h"
#include "kernel/dictionary.h"
#include "sets/vorn_set_process.h"
#include "stack_manager.h"
#include "testsupport/idle_threads.h"
#include "thread_error_text.h"
#include "transport_peer.h"
#include "vorn_data_link.h"
#include "vorn_instruction.h"
#include "vorn_layer_support.h"
#include "vorn_network.h"
#include "vorn_request_object.h"
#include "vorn_session.h"
#include "vorn_transport.h"
#include "wnx_device.h"
#include "wnx_device_fixture.h"

namespace brastle::testing {
namespace {

// A module context of one parameter: the maximum instruction size.
Bytes contextWithMaximum(uint16_t maximum) {
    return {1,
            0x01,
            0x00,
            0x21,
            0x5F,
            2,
            static_cast<uint8_t>(maximum >> 8),
            static_cast<uint8_t>(maximum)};
}

class VornDeviceTest : public TransportStack {
  protected:
    VornDeviceTest() {
        script = [this](const Bytes& m) { return module_.answer(m); };
        module_.accept(1, contextWithMaximum(1768));
    }
    ~VornDeviceTest() override {
        for (auto& d : devices_) closing(d);
        script = nullptr;
    }

    // Runs `call` on another thread, moving the clock on until it has returned: 50 ms at a
    // time, and only while every other thread waits, so that no time-out passes while a
    // thread still has work in hand. Waits on the manual clock look at it again after a real
    // millisecond, which the pump lets pass before it looks at the threads.
    template <class Call>
    auto advancing(Call call) {
        auto result = std::async(std::launch::async, call);
        while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            if (testsupport::otherThreadsBlockedAtOnce()) {
                clock_.advance(50);
                advancedMs_ += 50;
            }
        return result.get();
    }
    // Whether the module received a close message after the first `from` messages.
    bool closeReceivedAfter(size_t from) {
        const auto sent = received();
        for (size_t i = from; i < sent.size(); ++i)
            if (sent[i].size() == 2 && sent[i][0] == 0x04) return true;
        return false;
    }
    com::Ptr<CWnxDevice> openDevice() {
        auto d = com::make<CWnxDevice>();
        EXPECT_EQ(d->Open(com::Bstr(j1939Configuration("1"))), S_OK) << errorText();
        devices_.push_back(d);
        return d;
    }
    void closing(const com::Ptr<CWnxDevice>& d) {
        advancing([&] { return d->Close(); });
    }
    com::Ptr<IQzDictionary> toolContext() {
        com::Ptr<IQzDictionary> dictionary;
        com::createInstance("Halvard.Dictionary", dictionary);
        com::Variant key(int32_t{0x5A});
        com::Variant value = byteArray({0x06, 0xE8});
        dictionary->Add(key.ptr(), value.ptr());
        return dictionary;
    }
    HRESULT connect(const com::Ptr<CWnxDevice>& d, int level = 1) {
        const std::string configuration = "<VornSessionConfiguration><EncryptionLevel>" +
                                          std::to_string(level) +
                                          "</EncryptionLevel></VornSessionConfiguration>";
        com::Ptr<IQzDictionary> context = toolContext();
        return d.as<IQzVornSession>()->Connect(context.get(), com::Bstr(configuration));
    }
    com::Ptr<CVornRequest> getParameters(const Bytes& parameters, bool asynchronous = false) {
        auto request = com::make<CVornRequest>();
        com::Variant data = byteArray(parameters);
        request->GetParametersByID(data.ptr());
        if (asynchronous) request->put_Asynchronous(-1);
        return request;
    }
    // A stack of the device's own with its session open (keep-alives on), without a device
    // session above it.
    bool openStack(const com::Ptr<CWnxDevice>& d, VornStack& stack) {
        if (!vStackMgr::createWend45Stack(d->deviceHandle(), stack)) return false;
        const Bytes context = {1, 0, 0, 0, 0x5A, 2, 0x06, 0xE8};
        advancing([&] {
            stack.session->open(context.data(), static_cast<uint32_t>(context.size()), 1, 0);
            return 0;
        });
        return true;
    }
    // The module answers GetParametersByID with a final positive reply of `payload`.
    void answerParameters(const Bytes& payload) {
        module_.onInstruction = [payload](const Bytes& instruction) -> std::vector<Bytes> {
            Bytes reply = {1, instruction[1]};
            reply.insert(reply.end(), payload.begin(), payload.end());
            return {reply};
        };
    }

    HandshakeModule module_;
    std::vector<com::Ptr<CWnxDevice>> devices_;
    uint32_t advancedMs_ = 0;  // moved on by advancing()
};

TEST_F(VornDeviceTest, ConnectNeedsAnOpenDeviceAndOnlyOnce) {
    auto closed = com::make<CWnxDevice>();
    EXPECT_EQ(connect(closed), E_FAIL);
    EXPECT_NE(errorText().find("Failed to connect. WnxDevice is not open."), std::string::npos);
    EXPECT_EQ(closed->vornDevice(), nullptr);

    auto d = openDevice();
    ASSERT_EQ(connect(d), S_OK) << errorText();
    EXPECT_EQ(module_.receivedContext(), (Bytes{1, 0, 0, 0, 0x5A, 2, 0x06, 0xE8}));
    EXPECT_EQ(d->GetSessionState(), 101);
    int32_t maximum = 0;
    EXPECT_EQ(d.as<IQzVornSession>()->get_MaximumSendLength(&maximum), S_OK);
    EXPECT_EQ(maximum, 1768);
    EXPECT_EQ(connect(d), E_FAIL);
    EXPECT_NE(errorText().find("Cannot connect.  WnxDevice already has an open session."),
              std::string::npos);
    com::Bstr remote;
    ASSERT_EQ(d.as<IQzVornSession2>()->get_RemoteContext(remote.out()), S_OK);
    EXPECT_NE(remote.ansi().find("0100215F"), std::string::npos) << remote.ansi();
}

// A group set while the session is connected reaches the layers: their next messages carry it.
TEST_F(VornDeviceTest, AGroupChangedWhileConnectedReachesTheLayers) {
    auto d = openDevice();
    ASSERT_EQ(d.as<IQzAssignMsgGroup>()->put_Group(5), S_OK);
    ASSERT_EQ(connect(d), S_OK) << errorText();
    ASSERT_EQ(d.as<IQzAssignMsgGroup>()->put_Group(17), S_OK);
    EXPECT_EQ(d->vornDevice()->getInstructionLayer()->getMessageGroup(), 17);
    ASSERT_EQ(d->Disconnect(int16_t(0)), S_OK);
    messages_.waitForIdentifier(MSG_DIAG_VORN_TRANSPORT_CLOSE);
    const auto seen = messages_.waitForIdentifier(VornSession::kMsgClosed);
    int closing = 0;
    for (const auto& message : seen)
        if (message.identifier == MSG_DIAG_VORN_TRANSPORT_CLOSE ||
            message.identifier == VornSession::kMsgClosed) {
            ++closing;
            EXPECT_EQ(message.group, 17) << message.identifier;
        }
    EXPECT_EQ(closing, 2);
}

// Holds the first event of a request that is not its start, on the session's thread inside the
// delivery of what the module sent, until the stack's teardown has begun (its registry entry
// is gone, just before the shared layers go); then the delivery goes on in the layers.
class HoldingSink : public com::Object<HoldingSink, _IQzVornInterimResponseEvent,
                                       _IQzVornFinalResponseEvent, _IQzRequestStatusEvent> {
  public:
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        if (params->cArgs == 1 && params->rgvarg[0].lVal == REQUEST_PROCESSING) return S_OK;
        if (held_.exchange(true)) return S_OK;
        entered_ = true;
        while (vStackMgr::registrySize() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        left_ = true;
        return S_OK;
    }
    void adviseTo(IUnknown* request) { adviseToAllSources(request, controllingUnknown()); }
    std::atomic<bool> entered_{false};
    std::atomic<bool> left_{false};

  protected:
    ~HoldingSink() = default;

  private:
    std::atomic<bool> held_{false};
};

// A module reply (interim or final) or close message on its way up the stack while the
// device's Disconnect tears the session down: the teardown must not free the instruction and
// session layers under that delivery, nor hang on it. Each round connects again on the device.
TEST_F(VornDeviceTest, RepliesAndClosesArrivingWhileDisconnectRuns) {
    auto d = openDevice();
    module_.onInstruction = [](const Bytes&) { return std::vector<Bytes>{}; };
    enum Arrival { kInterim, kFinal, kClose };
    for (uint32_t round = 0; round < 9; ++round) {
        const auto arrival = static_cast<Arrival>(round % 3);
        SCOPED_TRACE(round);
        ASSERT_EQ(connect(d, round % 2), S_OK) << errorText();
        const size_t instructions = module_.instructions().size();
        auto request = getParameters({0, 0, 0, static_cast<uint8_t>(round)}, true);
        auto sink = com::make<HoldingSink>();
        sink->adviseTo(request.as<IUnknown>().get());
        ASSERT_EQ(d->Process(request.get()), S_OK) << errorText();
        while (module_.instructions().size() == instructions) std::this_thread::yield();
        const uint8_t id = module_.instructions().back()[1];
        const uint8_t level = module_.dataLevel();
        if (arrival == kClose)
            send({0x04, module_.toolId()});
        else
            send(module_.data(HandshakeModule::encrypt(
                {static_cast<uint8_t>(arrival == kFinal ? 1 : 0), id, static_cast<uint8_t>(round)},
                level)));
        while (!sink->entered_) std::this_thread::yield();
        EXPECT_EQ(d->Disconnect(int16_t(0)), S_OK);
        while (!sink->left_) std::this_thread::yield();
        vStackMgr::finishTeardowns();
        EXPECT_EQ(vStackMgr::registrySize(), 0u);
    }
}

// A keep-alive caught waiting for its frame's confirmation by a Disconnect is released and
// goes on as sent: the close message still goes out, without the clock reaching the 15 s
// confirmation wait.
TEST_F(VornDeviceTest, DisconnectReleasesAKeepAliveWaitingForItsConfirmation) {
    auto d = openDevice();
    ASSERT_EQ(connect(d), S_OK) << errorText();
    mute = true;
    const size_t before = unconfirmed();
    clock_.advance(brastle::VornTransport::kKeepAliveMs);
    waitForUnconfirmed(before + 1);  // the keep-alive waits for its confirmation
    mute = false;                    // the frames of the close are confirmed
    const size_t sent = received().size();

    advancedMs_ = 0;
    EXPECT_EQ(advancing([&] { return d.as<IQzVornSession>()->Disconnect(); }), S_OK);
    EXPECT_LT(advancedMs_, brastle::VornDataLink::kConfirmWaitMs);
    EXPECT_TRUE(closeReceivedAfter(sent));
}

// Two sessions share one stack: one session's Disconnect releases the other's frame waiting for
// its confirmation, and that session goes on with its request and stays connected.
TEST_F(VornDeviceTest, ADisconnectLeavesAnotherSessionsSendOnTheSameStackGoingOn) {
    auto closing = openDevice();
    auto sending = openDevice();
    ASSERT_EQ(connect(closing), S_OK) << errorText();
    ASSERT_EQ(connect(sending), S_OK) << errorText();
    answerParameters({0x5A});
    mute = true;
    const size_t before = unconfirmed();
    auto request = getParameters({0, 0, 0, 6});
    auto processed =
        std::async(std::launch::async, [&] { return sending->Process(request.get()); });
    waitForUnconfirmed(before + 1);  // the instruction's frame waits for its confirmation
    mute = false;

    EXPECT_EQ(advancing([&] { return closing.as<IQzVornSession>()->Disconnect(); }), S_OK);
    EXPECT_EQ(processed.get(), S_OK);
    ASSERT_EQ(sending->GetSessionState(), 101);  // a closed session would not answer below
    auto next = getParameters({0, 0, 0, 7});
    EXPECT_EQ(sending->Process(next.get()), S_OK) << errorText();
}

// The teardown of a stack whose keep-alive still waits for its confirmation (a keep-alive that
// began just after a Disconnect released the sender, whose connection's close let its timer
// thread go): the wait ends before the layers go, so the thread never runs in freed objects.
TEST_F(VornDeviceTest, TeardownReleasesAKeepAliveStillWaitingForItsConfirmation) {
    auto d = openDevice();
    VornStack stack;
    ASSERT_TRUE(openStack(d, stack));
    mute = true;  // the link never confirms
    const size_t before = unconfirmed();
    clock_.advance(brastle::VornTransport::kKeepAliveMs);
    waitForUnconfirmed(before + 1);

    advancing([&] { return vStackMgr::destroyWend45Stack(d->deviceHandle(), stack); });
    EXPECT_EQ(vStackMgr::registrySize(), 0u);
    // A thread still waiting would wake now in the freed data link.
    clock_.advance(brastle::VornDataLink::kConfirmWaitMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    while (!testsupport::otherThreadsBlockedAtOnce()) std::this_thread::yield();
    mute = false;
}

// A network layer that holds the first send after `hold()` on its way down to the data link,
// until `release()`: a keep-alive thread caught between the transport and the data link.
class HoldingNetwork : public VornNetwork {
  public:
    using VornNetwork::VornNetwork;
    void sendGuaranteed(const uint8_t* data, int32_t length) override {
        {
            std::unique_lock guard(lock_);
            if (armed_) {
                armed_ = false;
                held_ = true;
                changed_.notify_all();
                changed_.wait(guard, [&] { return released_; });
            }
        }
        VornNetwork::sendGuaranteed(data, length);
        std::lock_guard guard(lock_);
        ++sent_;
        changed_.notify_all();
    }
    void hold() {
        std::lock_guard guard(lock_);
        armed_ = true;
    }
    void waitHeld() {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return held_; });
    }
    void release() {
        std::lock_guard guard(lock_);
        released_ = true;
        changed_.notify_all();
    }
    // Waits until the held send has come back up from the data link.
    void waitReturned() {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return sent_ > 0; });
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool held_ = false;
    bool released_ = false;
    int sent_ = 0;
};

// A keep-alive thread on its way down to the data link when the last user tears the stack
// down: the transport it runs in, and the data link it reaches, stay until it has left them,
// and it sends nothing into a stack that is going. The teardown runs while the keep-alive is
// held; the clock moves while every thread waits, and the keep-alive is let go once the
// mailboxes are gone or the teardown has waited 2 s of the clock for it.
TEST_F(VornDeviceTest, TeardownOutlastsAKeepAliveOnItsWayDown) {
    auto d = openDevice();
    VornStack stack;
    ASSERT_TRUE(openStack(d, stack));
    HoldingNetwork network(stack.dataLink);
    stack.transport->putNetworkService(&network);
    network.hold();
    // The keep-alive's interval starts when its thread has taken the clock: only then move it.
    while (!testsupport::otherThreadsBlockedAtOnce()) std::this_thread::yield();
    clock_.advance(brastle::VornTransport::kKeepAliveMs);
    network.waitHeld();
    const size_t inserts = link_.count("tmbInsertMessage");

    std::atomic<bool> done = false;
    std::thread teardown([&] {
        vStackMgr::destroyWend45Stack(d->deviceHandle(), stack);
        done = true;
    });
    bool released = false;
    for (uint32_t waitedMs = 0; !done;) {
        if (!released && (link_.count("tmbDestroy") > 0 || waitedMs >= 2000)) {
            network.release();
            released = true;
        }
        if (testsupport::otherThreadsBlockedAtOnce()) {
            clock_.advance(50);
            waitedMs += 50;
        } else {
            std::this_thread::yield();
        }
    }
    teardown.join();
    if (!released) network.release();
    network.waitReturned();  // a thread let go by the teardown returns into freed layers here
    EXPECT_EQ(link_.count("tmbInsertMessage"), inserts);
    EXPECT_EQ(vStackMgr::registrySize(), 0u);
}

// A start refused for its arguments (an empty parameter list, which the request takes) fails
// alone: an asynchronous request in flight still gets its reply.
TEST_F(VornDeviceTest, ARefusedRequestLeavesAnAsynchronousOneInFlight) {
    auto d = openDevice();
    ASSERT_EQ(connect(d), S_OK) << errorText();
    module_.onInstruction = [](const Bytes&) { return std::vector<Bytes>{}; };
    auto inFlight = getParameters({0, 0, 0, 8}, true);
    ASSERT_EQ(d->Process(inFlight.get()), S_OK) << errorText();
    while (module_.instructions().empty()) std::this_thread::yield();
    const uint8_t id = module_.instructions()[0][1];

    auto empty = getParameters({});
    EXPECT_EQ(d->Process(empty.get()), E_INVALIDARG);
    EXPECT_NE(errorText().find("GetParametersByID(),params"), std::string::npos);
    send(module_.data(HandshakeModule::encrypt({1, id, 0x33}, 1)));
    com::Variant data;
    inFlight->get_ReqData(data.out());  // waits for the final reply
    EXPECT_EQ(bytesOf(data.get()), (Bytes{0x33}));
    tagRequestStatusEnum status{};
    inFlight->get_ReqStatus(&status);
    EXPECT_EQ(status, REQUEST_SUCCESS);
}

// A link lost under a start: the failed send closes the session on the starting thread, which
// aborts the outstanding requests there. A status sink that retries through the device on
// that thread is answered at once (the device is still processing the start), and the other
// requests end aborted.
TEST_F(VornDeviceTest, ARetryFromAStatusSinkWhenTheLinkIsLostIsAnswered) {
    auto d = openDevice();
    ASSERT_EQ(connect(d), S_OK) << errorText();
    module_.onInstruction = [](const Bytes&) { return std::vector<Bytes>{}; };
    auto inFlight = getParameters({0, 0, 0, 8}, true);
    auto retry = getParameters({0, 0, 0, 9});
    auto sink = com::make<RetryOnFailure>();
    sink->adviseTo(inFlight.as<IUnknown>().get());
    sink->retry = [&] { com::check(d->Process(retry.get())); };
    ASSERT_EQ(d->Process(inFlight.get()), S_OK) << errorText();
    while (module_.instructions().empty()) std::this_thread::yield();

    mute = true;  // no frame is confirmed any more
    auto lost = getParameters({0, 0, 0, 10});
    EXPECT_EQ(advancing([&] { return d->Process(lost.get()); }), E_FAIL);
    mute = false;
    ASSERT_TRUE(sink->tried);
    EXPECT_EQ(static_cast<uint32_t>(sink->retried.hr), 0x80040204u);
    EXPECT_TRUE(sink->retried.says("WnxDevice is not Connected.")) << sink->retried.text;
    for (CVornRequest* r : {inFlight.get(), lost.get()}) {
        tagRequestStatusEnum status{};
        r->get_ReqStatus(&status);
        EXPECT_EQ(status, REQUEST_FAIL);
        int16_t code = 0;
        r->get_ResponseCode(&code);
        EXPECT_EQ(static_cast<uint16_t>(code), 0xFFFD);
    }
    tagRequestStatusEnum status{};
    retry->get_ReqStatus(&status);
    EXPECT_EQ(status, REQUEST_NEED_PROCESS);
}

TEST_F(VornDeviceTest, FailedConnectLeavesNoVornDevice) {
    module_.accept(0, {1, 0, 0, 0, 7, 1, 0});  // no maximum-size key
    auto d = openDevice();
    EXPECT_EQ(connect(d, 0), E_FAIL);
    EXPECT_NE(errorText().find("remote context max instruction size was not found."),
              std::string::npos);
    EXPECT_EQ(d->vornDevice(), nullptr);
    EXPECT_EQ(vStackMgr::registrySize(), 0u);
    int32_t maximum = 0;
    EXPECT_EQ(d.as<IQzVornSession>()->get_MaximumSendLength(&maximum), E_FAIL);
    EXPECT_NE(errorText().find("Failed to get_MaximumSendLength(). no Vorn Device."),
              std::string::npos);
}

TEST_F(VornDeviceTest, SynchronousAndAsynchronousRequests) {
    auto d = openDevice();
    ASSERT_EQ(connect(d), S_OK) << errorText();
    answerParameters({0xAA, 0xBB});

    auto synchronous = getParameters({0, 0, 0, 1});
    ASSERT_EQ(d->Process(synchronous.get()), S_OK) << errorText();
    com::Variant data;
    synchronous->get_ReqData(data.out());
    EXPECT_EQ(bytesOf(data.get()), (Bytes{0xAA, 0xBB}));
    EXPECT_EQ(module_.instructions().back(),
              (Bytes{16, module_.instructions().back()[1], 0, 0, 0, 1}));

    auto asynchronous = getParameters({0, 0, 0, 2}, true);
    auto sink = com::make<VornEventSink>();
    sink->adviseTo(asynchronous.as<IUnknown>().get());
    ASSERT_EQ(d->Process(asynchronous.get()), S_OK) << errorText();
    asynchronous->get_ReqData(data.out());  // waits for the final reply
    EXPECT_EQ(bytesOf(data.get()), (Bytes{0xAA, 0xBB}));
    const auto events = sink->eventsOnceThere(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], (VornEventSink::Event{VornEventSink::kStatus, REQUEST_PROCESSING, {}}));
    EXPECT_EQ(events[1].id, device::DISPID_FinalResponseReceived);
    EXPECT_EQ(events[2], (VornEventSink::Event{VornEventSink::kStatus, REQUEST_SUCCESS, {}}));
}

TEST_F(VornDeviceTest, InstructionSizeLimitIsTheModulesMaximum) {
    module_.accept(1, contextWithMaximum(20));
    auto d = openDevice();
    ASSERT_EQ(connect(d), S_OK) << errorText();
    answerParameters({});
    auto fits = getParameters(Bytes(13, 1));  // 13 + 7 = 20
    EXPECT_EQ(d->Process(fits.get()), S_OK) << errorText();
    auto tooLong = getParameters(Bytes(14, 1));
    EXPECT_EQ(d->Process(tooLong.get()), E_INVALIDARG);
    EXPECT_NE(errorText().find("exceeds the limit, which is 20"), std::string::npos);
    EXPECT_EQ(module_.instructions().size(), 1u);
    messages_.waitForIdentifier(96);
}

TEST_F(VornDeviceTest, InterimRepliesRestartTheWait) {
    auto d = openDevice();
    ASSERT_EQ(connect(d), S_OK) << errorText();
    auto request = getParameters({0, 0, 0, 3});
    request->put_Timeout(1000);
    module_.onInstruction = [](const Bytes&) { return std::vector<Bytes>{}; };
    auto sink = com::make<VornEventSink>();
    sink->adviseTo(request.as<IUnknown>().get());
    auto processed = std::async(std::launch::async, [&] { return d->Process(request.get()); });
    while (module_.instructions().empty()) std::this_thread::yield();
    const uint8_t id = module_.instructions()[0][1];
    for (int i = 0; i < 3; ++i) {
        clock_.advance(900);
        send(module_.data(HandshakeModule::encrypt({0, id}, 1)));
        // The interim event is set before the response event fires.
        auto interims = [&] {
            const auto events = sink->events();
            return std::count_if(events.begin(), events.end(),
                                 [](auto& e) { return e.id == VornEventSink::kInterim; });
        };
        while (interims() < i + 1) std::this_thread::yield();
    }
    EXPECT_EQ(processed.wait_for(std::chrono::milliseconds(5)), std::future_status::timeout);
    send(module_.data(HandshakeModule::encrypt({1, id, 5}, 1)));
    EXPECT_EQ(processed.get(), S_OK) << errorText();
}

TEST_F(VornDeviceTest, DevicesOnOneLibraryDeviceShareTheStack) {
    auto first = openDevice();
    auto second = openDevice();
    ASSERT_EQ(first->deviceHandle(), second->deviceHandle());
    ASSERT_EQ(connect(first), S_OK) << errorText();
    ASSERT_EQ(connect(second), S_OK) << errorText();
    EXPECT_EQ(vStackMgr::registrySize(), 1u);
    EXPECT_EQ(vStackMgr::usersOf(first->deviceHandle()), 2);
    EXPECT_EQ(first->vornDevice()->stack().transport, second->vornDevice()->stack().transport);
    EXPECT_NE(first->vornDevice()->stack().session, second->vornDevice()->stack().session);

    advancing([&] { return second.as<IQzVornSession>()->Disconnect(); });
    EXPECT_EQ(vStackMgr::usersOf(first->deviceHandle()), 1);
    answerParameters({1});
    auto request = getParameters({0, 0, 0, 4});
    EXPECT_EQ(first->Process(request.get()), S_OK) << errorText();
    closing(first);
    EXPECT_EQ(vStackMgr::registrySize(), 0u);
}

TEST_F(VornDeviceTest, NewSessionIsAnIndependentDevice) {
    auto d = openDevice();
    ASSERT_EQ(connect(d), S_OK) << errorText();
    com::Ptr<IQzVornSession> fresh;
    ASSERT_EQ(d.as<IQzVornSession>()->CreateNewSession(fresh.put()), S_OK) << errorText();
    int32_t maximum = 0;
    EXPECT_EQ(fresh->get_MaximumSendLength(&maximum), E_FAIL);
    com::Ptr<IQzWnxDevice> freshDevice = fresh.as<IQzWnxDevice>();
    tagDeviceStateEnum state{};
    freshDevice->get_State(&state);
    EXPECT_EQ(state, BRASTLE_OPEN);
    advancing([&] { return freshDevice->Close(); });
}

// A seeded soak of sessions: three devices share one stack and, each on its own thread, run
// synchronous and asynchronous requests (Asynchronous 0, -1 and 1) with short time-outs,
// Disconnect with and without a close message, and Close and Open again; the module answers
// at once, with an interim reply first, late or never, and now and then closes a connection;
// the clock jumps ahead, past keep-alives and the close time-out. Bounded by
// KAVO_SOAK_SECONDS of real time (3 by default), seeded by KAVO_SOAK_SEED (printed). A
// watchdog turns a round that does not end into a failure that names the seed. In the end
// every session is disconnected, and no asynchronous request may still be in process.
TEST_F(VornDeviceTest, SeededSoakOfSessions) {
    const char* secondsText = std::getenv("KAVO_SOAK_SECONDS");
    const char* seedText = std::getenv("KAVO_SOAK_SEED");
    const uint32_t seconds = secondsText ? static_cast<uint32_t>(std::atoi(secondsText)) : 3;
    const uint32_t seed = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10))
                                   : static_cast<uint32_t>(std::random_device{}());
    std::fprintf(stderr, "session soak: seed %u, %u s\n", seed, seconds);
    RecordProperty("seed", std::to_string(seed));

    std::mutex planLock;
    std::mt19937 plan(seed);
    auto pick = [&](uint32_t n) {
        std::lock_guard guard(planLock);
        return static_cast<uint32_t>(plan() % n);
    };
    // The module's answer to each instruction: at once, after an interim reply, later (kept for
    // the chaos thread) or never.
    std::mutex lateLock;
    std::vector<std::pair<uint8_t, Bytes>> late;  // tool connection, reply
    module_.onInstruction = [&](const Bytes& instruction) -> std::vector<Bytes> {
        const Bytes final = {1, instruction[1], static_cast<uint8_t>(pick(256))};
        switch (pick(6)) {
            case 0:
                return {{0, instruction[1]}, final};
            case 1: {
                std::lock_guard guard(lateLock);
                late.emplace_back(module_.toolId(), final);
                return {};
            }
            case 2:
                return {};
            default:
                return {final};
        }
    };

    std::vector<com::Ptr<CWnxDevice>> devices = {openDevice(), openDevice(), openDevice()};
    std::atomic<uint64_t> progress = 0;
    std::atomic<bool> stop = false;
    std::mutex requestsLock;
    std::vector<com::Ptr<CVornRequest>> asynchronous;

    auto worker = [&](com::Ptr<CWnxDevice> d) {
        bool connected = false;
        while (!stop) {
            const uint32_t op = pick(20);
            if (!connected || op == 0) {
                connected = connect(d, static_cast<int>(pick(2))) == S_OK;
            } else if (op == 1) {
                d->Disconnect(static_cast<int16_t>(pick(2) ? -1 : 0));
                connected = false;
            } else if (op == 2) {
                d->Close();
                EXPECT_EQ(d->Open(com::Bstr(j1939Configuration("1"))), S_OK) << errorText();
                connected = false;
            } else {
                auto request = getParameters({0, 0, 0, static_cast<uint8_t>(pick(256))});
                const int32_t mode = static_cast<int32_t>(pick(3)) - 1;  // -1, 0 or 1
                request->put_Asynchronous(mode);
                request->put_Timeout(static_cast<int32_t>(50 + pick(2000)));
                if (mode != 0) {
                    std::lock_guard guard(requestsLock);
                    asynchronous.push_back(request);
                }
                const HRESULT hr = d->Process(request.get());
                if (FAILED(hr)) connected = d->GetSessionState() == 101;
            }
            ++progress;
        }
        d->Disconnect(int16_t(0));
    };
    // The module's side: late replies, close messages, and time passing.
    auto chaos = [&] {
        while (!stop) {
            switch (pick(8)) {
                case 0: {
                    std::pair<uint8_t, Bytes> reply;
                    {
                        std::lock_guard guard(lateLock);
                        if (late.empty()) break;
                        reply = late.front();
                        late.erase(late.begin());
                    }
                    send(module_.data(HandshakeModule::encrypt(reply.second, module_.dataLevel())));
                    break;
                }
                case 1:
                    if (pick(4) == 0) send({0x04, module_.toolId()});
                    break;
                case 2:
                    clock_.advance(pick(10) == 0 ? brastle::VornTransport::kKeepAliveMs
                                                 : 10 + pick(500));
                    break;
                default:
                    clock_.advance(1 + pick(50));
            }
            std::this_thread::yield();
        }
    };

    std::vector<std::thread> threads;
    for (auto& d : devices) threads.emplace_back(worker, d);
    threads.emplace_back(chaos);
    // The watchdog: real time, the only bound on a hang.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    uint64_t seen = progress;
    auto lastMove = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end || !stop) {
        if (std::chrono::steady_clock::now() >= end) stop = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (progress != seen) {
            seen = progress;
            lastMove = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastMove > std::chrono::seconds(60)) {
            std::fprintf(stderr, "session soak: no progress for 60 s, seed %u\n", seed);
            ADD_FAILURE() << "the session soak hung; seed " << seed;
            std::fflush(nullptr);
            std::_Exit(1);
        }
        if (stop) break;
    }
    // The clock keeps moving while the workers finish their last round.
    std::atomic<bool> finished = false;
    std::thread pump([&] {
        while (!finished) {
            clock_.advance(50);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    auto joined = std::async(std::launch::async, [&] {
        for (auto& t : threads) t.join();
    });
    if (joined.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        std::fprintf(stderr, "session soak: a thread did not end, seed %u\n", seed);
        ADD_FAILURE() << "the session soak hung at its end; seed " << seed;
        std::fflush(nullptr);
        std::_Exit(1);
    }
    finished = true;
    pump.join();
    std::lock_guard guard(requestsLock);
    for (const auto& request : asynchronous) {
        tagRequestStatusEnum status{};
        request->get_ReqStatus(&status);
        EXPECT_NE(status, REQUEST_PROCESSING) << "seed " << seed;
    }
    std::fprintf(stderr, "session soak: %llu rounds\n",
                 static_cast<unsigned long long>(progress.load()));
    EXPECT_GT(progress.load(), 0u);
}

// A device that revives itself loses its connected session: the revivifier's thread tears the
// stack down without a close message, probes the link, connects again with the saved tool
// context and configuration, and reports the connection back.
TEST_F(VornDeviceTest, ARevivalReconnectsTheSessionOnTheRevivifiersThread) {
    std::string configuration = j1939Configuration("1");
    configuration.insert(configuration.rfind("</wnxDeviceConfiguration>"),
                         "<AutoReconnect>true</AutoReconnect>");
    auto d = com::make<CWnxDevice>();
    ASSERT_EQ(d->Open(com::Bstr(configuration)), S_OK) << errorText();
    ASSERT_EQ(connect(d), S_OK) << errorText();
    const size_t before = received().size();
    wnx_.clearCalls();

    send({0x04, module_.toolId()});  // the module closes the session's connection
    const auto seen =
        advancing([&] { return messages_.waitForIdentifier(MSG_DIAG_CONNECTION_REESTABLISHED); });
    std::vector<int32_t> revival;
    for (const auto& message : seen) {
        if (message.identifier == MSG_DIAG_CONNECTION_LOST ||
            message.identifier == MSG_DIAG_RECONNECTION_IN_PROGRESS ||
            message.identifier == MSG_DIAG_CONNECTION_REESTABLISHED)
            revival.push_back(message.identifier);
    }
    EXPECT_EQ(revival,
              (std::vector<int32_t>{MSG_DIAG_CONNECTION_LOST, MSG_DIAG_RECONNECTION_IN_PROGRESS,
                                    MSG_DIAG_CONNECTION_REESTABLISHED}));
    const auto sent = received();
    size_t seedRequests = 0;
    for (size_t i = before; i < sent.size(); ++i) {
        EXPECT_NE(sent[i][0], 0x04);  // no close message from the tool
        if (sent[i].size() >= 5 && (sent[i][0] & 0x1F) == 3 && sent[i][3] == 1 && sent[i][4] == 1)
            ++seedRequests;
    }
    EXPECT_EQ(seedRequests, 1u);
    EXPECT_GE(wnx_.count("wnxRead"), 1u);  // the probe
    // A new stack: the old one is gone (its address may well be reused, so the one new
    // handshake above is what shows it).
    EXPECT_NE(d->vornDevice(), nullptr);
    EXPECT_EQ(d->GetSessionState(), 101);
    EXPECT_EQ(module_.receivedContext(), (Bytes{1, 0, 0, 0, 0x5A, 2, 0x06, 0xE8}));
    answerParameters({2});
    auto request = getParameters({0, 0, 0, 5});
    EXPECT_EQ(d->Process(request.get()), S_OK) << errorText();

    closing(d);
    d = nullptr;
    wnx_.waitForCall("wnxTerminate");
    CConnectionRevivifier::waitUntilNoneLeft();
}

}  // namespace
}  // namespace brastle::testing

namespace brastle::testing {
namespace {

// Vorn request sets on a connected device's session.
class VornSetTest : public VornDeviceTest {
  protected:
    VornSetTest() {
        device_ = openDevice();
        EXPECT_EQ(connect(device_), S_OK) << errorText();
        answerParameters({0x11});
    }
    com::Ptr<IQzSetRequest> makeSet(const std::vector<com::Ptr<IUnknown>>& requests) {
        com::Ptr<IQzSetRequest> set;
        com::Ptr<IQzCollection> items;
        com::createInstance("Halvard.QzSetRequest", set);
        com::createInstance("Halvard.QzCollection", items);
        for (const auto& request : requests) {
            com::Ptr<IQzSetItem> item;
            com::createInstance("Halvard.QzSetItem", item);
            item->put_request(request.get());
            items->Add(com::Variant(item.as<IDispatch>().get()).get());
        }
        set->put_Requests(items.get());
        return set;
    }
    std::vector<std::pair<HRESULT, std::string>> results(IQzSetRequest* set) {
        com::Ptr<IQzCollection> items;
        set->get_Requests(items.put());
        int32_t count = 0;
        items->get_Count(&count);
        std::vector<std::pair<HRESULT, std::string>> out;
        for (int32_t i = 0; i < count; ++i) {
            com::Variant value;
            items->get_Item(com::Variant(i).get(), value.out());
            com::Ptr<IQzSetItem> item = com::Ptr<IUnknown>(value.get().pdispVal).as<IQzSetItem>();
            HRESULT result = 0;
            com::Bstr text;
            item->get_Result(&result);
            item->get_ResultText(text.out());
            out.emplace_back(result, text.ansi());
        }
        return out;
    }
    com::Ptr<IUnknown> vorn() { return getParameters({0, 0, 0, 1}).as<IUnknown>(); }
    Failure run(VornSetProcess& processor, IQzSetRequest* set) {
        return failureOf([&] { processor.Process(set); });
    }

    com::Ptr<CWnxDevice> device_;
};

TEST_F(VornSetTest, ThreeRequestsSucceed) {
    VornSetProcess processor(device_->vornDevice(), nullptr);
    auto set = makeSet({vorn(), vorn(), vorn()});
    EXPECT_EQ(run(processor, set.get()).hr, S_OK);
    const std::vector<std::pair<HRESULT, std::string>> expected(3, {S_OK, "Success"});
    EXPECT_EQ(results(set.get()), expected);
    EXPECT_TRUE(processor.idle());
    EXPECT_FALSE(processor.active());
    // The same through the device.
    EXPECT_EQ(device_->Process(makeSet({vorn()}).as<IQzRequest>().get()), S_OK) << errorText();
}

TEST_F(VornSetTest, FailuresLeaveTheirResultsAndFailTheSet) {
    VornSetProcess processor(device_->vornDevice(), nullptr);
    com::Ptr<IUnknown> mfp;
    com::createInstance("Halvard.MfpReadRequest", mfp);
    auto set = makeSet({vorn(), mfp, vorn()});
    Failure failure = run(processor, set.get());
    EXPECT_EQ(static_cast<uint32_t>(failure.hr), 0x800402F3u);
    EXPECT_TRUE(failure.says("Set processing failed"));
    const std::vector<std::pair<HRESULT, std::string>> expected = {
        {S_OK, "Success"},
        {static_cast<HRESULT>(0x800402F2), "Vorn request expected in set"},
        {0x000402F0, "Unprocessed"}};
    EXPECT_EQ(results(set.get()), expected);
    EXPECT_TRUE(processor.idle());
    EXPECT_FALSE(processor.active());

    module_.onInstruction = [](const Bytes& i) {
        return std::vector<Bytes>{{3, i[1], 0xFF, 0xFA}};
    };
    auto refused = makeSet({vorn()});
    failure = run(processor, refused.get());
    EXPECT_EQ(static_cast<uint32_t>(failure.hr), 0x800402F3u);
    EXPECT_EQ(results(refused.get())[0],
              (std::pair<HRESULT, std::string>{static_cast<HRESULT>(0x800402F6),
                                               "Unsuccessful ReqStatus"}));
}

// Through the device a failed set reaches the caller as the set's failure, and every item
// reads E_FAIL "Fail", whatever the processor wrote into it; the session serves on.
TEST_F(VornSetTest, AFailedSetThroughTheDeviceMarksEveryItemFailed) {
    com::Ptr<IUnknown> mfp;
    com::createInstance("Halvard.MfpReadRequest", mfp);
    auto set = makeSet({vorn(), mfp, vorn()});
    EXPECT_EQ(static_cast<uint32_t>(device_->Process(set.as<IQzRequest>().get())), 0x800402F3u);
    EXPECT_NE(errorText().find("Set processing failed"), std::string::npos);
    const std::vector<std::pair<HRESULT, std::string>> failed(3, {E_FAIL, "Fail"});
    EXPECT_EQ(results(set.get()), failed);
    tagDeviceStateEnum state{};
    device_->get_State(&state);
    EXPECT_EQ(state, BRASTLE_OPEN);
    EXPECT_EQ(device_->Process(makeSet({vorn()}).as<IQzRequest>().get()), S_OK) << errorText();
}

// A request whose start fails: the item says so, the set ends, and an asynchronous request's
// readers do not wait for an answer that cannot come.
TEST_F(VornSetTest, FailedAsynchronousStartCompletesTheRequest) {
    VornSetProcess processor(device_->vornDevice(), nullptr);
    auto request = com::make<CVornRequest>();
    request->put_Asynchronous(-1);
    tagQzVornRequestDataStruct record{};
    record.instruction = static_cast<tagQzVornInstructionEnum>(99);
    request->put_VornData(&record);
    auto set = makeSet({request.as<IUnknown>()});
    const Failure failure = run(processor, set.get());
    EXPECT_EQ(static_cast<uint32_t>(failure.hr), 0x800402F3u);
    EXPECT_EQ(results(set.get())[0],
              (std::pair<HRESULT, std::string>{E_INVALIDARG, "Request processing failed"}));
    tagRequestStatusEnum status{};
    request->get_ReqStatus(&status);
    EXPECT_EQ(status, REQUEST_FAIL);
    com::Variant data;
    EXPECT_EQ(request->get_ReqData(data.out()), S_OK);  // does not block

    EXPECT_EQ(device_->Process(request.get()), E_INVALIDARG);
    EXPECT_NE(errorText().find("the instruction in the request is unknown."), std::string::npos);
}

// Keeps the test's thread, and every thread it starts, on one processor for its lifetime, so
// that a thread a completion wakes runs at once while the completing thread waits its turn.
class OneProcessorScope {
  public:
    OneProcessorScope() {
        pthread_getaffinity_np(pthread_self(), sizeof before_, &before_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    }
    ~OneProcessorScope() { pthread_setaffinity_np(pthread_self(), sizeof before_, &before_); }
    OneProcessorScope(const OneProcessorScope&) = delete;
    OneProcessorScope& operator=(const OneProcessorScope&) = delete;

  private:
    cpu_set_t before_{};
};

// The stack's threads start on the one processor, before the device connects.
class VornSetOnOneProcessorTest : private OneProcessorScope, public VornSetTest {};

// A refused request wakes the set's caller with its completion: the caller must find it among
// the finished requests (not yet deleted by the set's end while the completion still runs).
TEST_F(VornSetOnOneProcessorTest, ARefusedRequestIsFinishedWhenItsCallerWakes) {
    module_.onInstruction = [](const Bytes& i) {
        return std::vector<Bytes>{{3, i[1], 0xFF, 0xFA}};
    };
    VornSetProcess processor(device_->vornDevice(), nullptr);
    for (int round = 0; round < 100; ++round) {
        auto refused = makeSet({vorn()});
        EXPECT_EQ(static_cast<uint32_t>(run(processor, refused.get()).hr), 0x800402F3u);
        ASSERT_EQ(results(refused.get())[0],
                  (std::pair<HRESULT, std::string>{static_cast<HRESULT>(0x800402F6),
                                                   "Unsuccessful ReqStatus"}))
            << "round " << round;
    }
}

// A module's reply arriving just as its set request's wait runs out: whichever wins, the set
// ends with results that say which, its request objects go, and the reply's completion (which
// reports to the set) and the set's end never wait for each other. Many rounds, so that both
// orders of the reply's delivery and the set's end occur.
TEST_F(VornSetTest, LateRepliesRacingTheEndOfTheirSets) {
    module_.onInstruction = [](const Bytes&) { return std::vector<Bytes>{}; };
    VornSetProcess processor(device_->vornDevice(), nullptr);
    const std::pair<HRESULT, std::string> answered{S_OK, "Success"};
    const std::pair<HRESULT, std::string> gaveUp{E_FAIL, "Request processing failed"};
    for (int round = 0; round < 40; ++round) {
        auto request = getParameters({0, 0, 1, static_cast<uint8_t>(round)});
        request->put_Timeout(1000);
        auto set = makeSet({request.as<IUnknown>()});
        const size_t before = module_.instructions().size();
        auto ended = std::async(std::launch::async, [&] { return run(processor, set.get()); });
        while (module_.instructions().size() == before) std::this_thread::yield();
        const uint8_t id = module_.instructions().back()[1];
        // The set's caller waits for the reply now: the clock ends that wait as the reply comes,
        // one before the other by turns.
        while (!testsupport::otherThreadsBlockedAtOnce()) std::this_thread::yield();
        const Bytes reply = module_.data(HandshakeModule::encrypt({1, id, 0x44}, 1));
        if (round % 2) send(reply);
        clock_.advance(1000);
        if (round % 2 == 0) send(reply);
        const Failure failure = ended.get();
        const auto result = results(set.get())[0];
        // A set whose wait gave up fails; its item says so, unless the reply completed the
        // request while the wait was giving up: then the item holds the request's success.
        if (failure.hr != S_OK) {
            EXPECT_EQ(static_cast<uint32_t>(failure.hr), 0x800402F3u) << "round " << round;
        }
        if (result == answered) {
            tagRequestStatusEnum status{};
            request->get_ReqStatus(&status);
            EXPECT_EQ(status, REQUEST_SUCCESS) << "round " << round;
        } else {
            EXPECT_NE(failure.hr, S_OK) << "round " << round;
            EXPECT_EQ(result, gaveUp) << "round " << round;
        }
        EXPECT_TRUE(processor.idle());
    }
    answerParameters({0x12});
    auto next = makeSet({vorn()});
    EXPECT_EQ(run(processor, next.get()).hr, S_OK);
}

TEST_F(VornSetTest, IdleProcessorEndsItsWatchdogAtOnce) {
    auto processor = std::make_unique<VornSetProcess>(device_->vornDevice(), nullptr);
    const uint64_t before = clock_.monotonicMs();
    processor.reset();  // no clock moves: the watchdog ends on the stop event
    EXPECT_EQ(clock_.monotonicMs(), before);
    EXPECT_EQ(win::abandonedThreadsRunning(), 0u);
}

}  // namespace
}  // namespace brastle::testing
