// The secured session end to end: the registered WnxDevice on the PEAK stand-in connects to the
// simulated secured module on the same net and runs instructions against its script. The clock
// is manual and kept moving while frames travel (the address claim and the J1939 transfers need
// time to pass); the waits of the requests are long against the module's delays.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "com/activation.h"
#include "device/vorn_request.h"
#include "device/wnx_device.h"
#include "kernel/dictionary.h"
#include "kernel_testsupport/message_recorder.h"
#include "testsupport/clock_pump.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "thread_error_text.h"
#include "vorn_layer_support.h"
#include "vorn_transport.h"
#include "vornmodule/peak_bus.h"
#include "vornmodule/vorn_module.h"

namespace brastle::testing {
namespace {

constexpr char kNet[] = "WorkshopNet";

// Disconnects a device from a request's status event once the request has ended: on the
// session's own thread, inside the delivery of the reply, as a client's sink may.
class DisconnectingSink : public com::Object<DisconnectingSink, _IQzRequestStatusEvent> {
  public:
    void attach(const com::Ptr<IQzWnxDevice>& device) { device_ = device; }
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        if (params->cArgs != 1 || params->rgvarg[0].lVal == REQUEST_PROCESSING) return S_OK;
        const HRESULT hr = device_.as<IQzVornSession>()->Disconnect();
        device_ = nullptr;
        {
            std::lock_guard guard(lock_);
            result_ = hr;
        }
        done_.notify_all();
        return S_OK;
    }
    // What the Disconnect answered; none when it never returned (the bound only keeps a hang
    // from holding the test).
    std::optional<HRESULT> result() {
        std::unique_lock guard(lock_);
        done_.wait_for(guard, std::chrono::seconds(60), [&] { return result_.has_value(); });
        return result_;
    }
    void advise(IUnknown* request) {
        com::Ptr<IConnectionPointContainer> container =
            com::Ptr<IUnknown>(request).as<IConnectionPointContainer>();
        com::Ptr<IConnectionPoint> point;
        container->FindConnectionPoint(iidOf<_IQzRequestStatusEvent>(), point.put());
        uint32_t cookie = 0;
        point->Advise(controllingUnknown(), &cookie);
    }

  protected:
    ~DisconnectingSink() = default;

  private:
    com::Ptr<IQzWnxDevice> device_;
    std::mutex lock_;
    std::condition_variable done_;
    std::optional<HRESULT> result_;
};

class VornEndToEnd : public ::testing::Test {
  protected:
    VornEndToEnd() {
        module_ = std::make_unique<vornmodule::VornModule>(
            vornmodule::ModuleOptions{kNet, 0x00, 0xF9});
        device_ = com::create<IQzWnxDevice>("Halvard.WnxDevice");
        const std::string configuration =
            std::string("<wnxDeviceConfiguration><protocol><J1939><PeakSys><Net_Name>") + kNet +
            "</Net_Name></PeakSys></J1939></protocol><sourceDestinationAddress>"
            "<sourceAddress>F9</sourceAddress><destinationAddress>00</destinationAddress>"
            "</sourceDestinationAddress></wnxDeviceConfiguration>";
        EXPECT_TRUE(device_);
        if (device_) {
            EXPECT_EQ(device_->Open(com::Bstr(configuration)), S_OK) << errorText();
        }
    }
    ~VornEndToEnd() override {
        if (other_) other_->Close();
        other_ = nullptr;
        if (device_) device_->Close();
        device_ = nullptr;
        module_.reset();
    }

    static std::string deviceConfiguration() {
        return std::string("<wnxDeviceConfiguration><protocol><J1939><PeakSys><Net_Name>") +
               kNet +
               "</Net_Name></PeakSys></J1939></protocol><sourceDestinationAddress>"
               "<sourceAddress>F9</sourceAddress><destinationAddress>00</destinationAddress>"
               "</sourceDestinationAddress></wnxDeviceConfiguration>";
    }
    // A second device on the same library device: its session shares the first one's stack.
    com::Ptr<IQzWnxDevice> openOther() {
        other_ = com::create<IQzWnxDevice>("Halvard.WnxDevice");
        EXPECT_EQ(other_->Open(com::Bstr(deviceConfiguration())), S_OK) << errorText();
        return other_;
    }

    HRESULT connect(int level) { return connect(device_, level); }
    HRESULT connect(const com::Ptr<IQzWnxDevice>& device, int level) {
        com::Ptr<IQzDictionary> context;
        com::createInstance("Halvard.Dictionary", context);
        com::Variant key(int32_t{0x5A});
        com::Variant value = byteArray({0x06, 0xE8});
        context->Add(key.ptr(), value.ptr());
        const std::string configuration = "<VornSessionConfiguration><EncryptionLevel>" +
                                          std::to_string(level) +
                                          "</EncryptionLevel></VornSessionConfiguration>";
        return device.as<IQzVornSession>()->Connect(context.get(), com::Bstr(configuration));
    }
    // `asynchronous` is put as given: 0 leaves the request synchronous.
    com::Ptr<IQzVornRequest> getParameters(const Bytes& parameters, int32_t timeout,
                                           int32_t asynchronous = 0) {
        com::Ptr<IQzVornRequest> request = com::create<IQzVornRequest>("Halvard.VornRequest");
        com::Variant data = byteArray(parameters);
        EXPECT_EQ(request->GetParametersByID(data.ptr()), S_OK);
        com::Ptr<IQzRequest> base = request.as<IQzRequest>();
        base->put_Timeout(timeout);
        if (asynchronous) request.as<IQzRequest2>()->put_Asynchronous(asynchronous);
        return request;
    }
    HRESULT process(const com::Ptr<IQzVornRequest>& request) { return process(device_, request); }
    static HRESULT process(const com::Ptr<IQzWnxDevice>& device,
                           const com::Ptr<IQzVornRequest>& request) {
        return device->Process(request.as<IQzRequest>().get());
    }
    static Bytes dataOf(const com::Ptr<IQzVornRequest>& request) {
        com::Variant data;
        request->get_ReqData(data.out());
        return bytesOf(data.get());
    }

    testsupport::BuildRootScope root_;
    testsupport::ManualClockScope clock_{5000};
    testsupport::ClockPump pump_{clock_};
    vornmodule::testing::PeakBus bus_;
    // Device control's messages; the device they name is not kept past the test's double.
    kernel::testsupport::MessageRecorder messages_{
        {.originator = MSG_ORIG_BRASTLE, .keepObjects = false}};
    std::unique_ptr<vornmodule::VornModule> module_;
    com::Ptr<IQzWnxDevice> device_;
    com::Ptr<IQzWnxDevice> other_;
};

// Both levels: the module sees the level asked for, the send limit is the module's maximum
// less the instruction's framing, and a synchronous read returns the module's reply.
TEST_F(VornEndToEnd, ConnectsAtBothLevelsAndReadsSynchronously) {
    for (const int level : {1, 0}) {
        SCOPED_TRACE(level);
        vornmodule::Handshake handshake;
        handshake.remoteContext = vornmodule::defaultContext(300);
        module_->setHandshake(handshake);
        module_->expect(vornmodule::Expectation(vornmodule::kGetParametersByID, Bytes{0, 0, 0, 1})
                            .finalPositive({0xAA, 0xBB}));
        ASSERT_EQ(connect(level), S_OK) << errorText();
        EXPECT_EQ(module_->observed().requestedLevels.back(), level);
        int32_t maximum = 0;
        EXPECT_EQ(device_.as<IQzVornSession>()->get_MaximumSendLength(&maximum), S_OK);
        EXPECT_EQ(maximum, 300);

        auto request = getParameters({0, 0, 0, 1}, 10000);
        ASSERT_EQ(process(request), S_OK) << errorText();
        tagRequestStatusEnum status{};
        request->get_ReqStatus(&status);
        EXPECT_EQ(status, REQUEST_SUCCESS);
        EXPECT_EQ(dataOf(request), (Bytes{0xAA, 0xBB}));
        EXPECT_EQ(device_.as<IQzVornSession>()->Disconnect(), S_OK) << errorText();
    }
}

// An asynchronous read: Process returns at once, ReqStatus answers while the reply is still
// on its way, ReqData waits for the final reply, and the events carry their DISPIDs. Any
// non-zero Asynchronous counts: a C++ caller's true (1) is as asynchronous as VARIANT_TRUE, or
// the reply would be stored through the setters that wait for it, on the receiving thread.
TEST_F(VornEndToEnd, AsynchronousReadWaitsForTheFinalReplyOnlyForData) {
    module_->expect(vornmodule::Expectation(vornmodule::kGetParametersByID)
                        .repeatedly()
                        .after(2000)
                        .finalPositive({0x12, 0x34}));
    ASSERT_EQ(connect(1), S_OK) << errorText();
    for (const int32_t flag : {-1, 1}) {
        SCOPED_TRACE(flag);
        auto request = getParameters({0, 0, 0, 2}, 20000, flag);
        auto sink = com::make<VornEventSink>();
        sink->adviseTo(request.as<IUnknown>().get());
        ASSERT_EQ(process(request), S_OK) << errorText();
        tagRequestStatusEnum status{};
        EXPECT_EQ(request->get_ReqStatus(&status), S_OK);
        EXPECT_EQ(status, REQUEST_PROCESSING);
        EXPECT_EQ(dataOf(request), (Bytes{0x12, 0x34}));
        request->get_ReqStatus(&status);
        EXPECT_EQ(status, REQUEST_SUCCESS);
        const auto events = sink->eventsOnceThere(3);
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0],
                  (VornEventSink::Event{VornEventSink::kStatus, REQUEST_PROCESSING, {}}));
        EXPECT_EQ(events[1], (VornEventSink::Event{device::DISPID_FinalResponseReceived, 0,
                                                   Bytes{0x12, 0x34}}));
        EXPECT_EQ(events[2], (VornEventSink::Event{VornEventSink::kStatus, REQUEST_SUCCESS, {}}));
    }
    // The session still serves a synchronous request after both.
    auto synchronous = getParameters({0, 0, 0, 3}, 20000);
    ASSERT_EQ(process(synchronous), S_OK) << errorText();
    EXPECT_EQ(dataOf(synchronous), (Bytes{0x12, 0x34}));
}

// The module's maximum bounds the instruction: n + 7 bytes up to it go out, one more is refused
// before it reaches the wire, with message 96.
TEST_F(VornEndToEnd, InstructionUpToTheModulesMaximumIsSent) {
    vornmodule::Handshake handshake;
    handshake.remoteContext = vornmodule::defaultContext(40);
    module_->setHandshake(handshake);
    module_->expect(
        vornmodule::Expectation(vornmodule::kGetParametersByID).repeatedly().finalPositive());
    ASSERT_EQ(connect(1), S_OK) << errorText();
    EXPECT_EQ(process(getParameters(Bytes(33, 1), 10000)), S_OK) << errorText();
    EXPECT_EQ(process(getParameters(Bytes(34, 1), 10000)), E_INVALIDARG);
    EXPECT_NE(errorText().find("exceeds the limit, which is 40"), std::string::npos);
    const auto instructions = module_->observed().instructions;
    ASSERT_EQ(instructions.size(), 1u);
    EXPECT_EQ(instructions[0].arguments, Bytes(33, 1));
    messages_.waitForIdentifier(96);
}

// Three interim replies, each inside the request's wait, carry it well past one wait.
TEST_F(VornEndToEnd, InterimRepliesRestartTheWait) {
    module_->expect(vornmodule::Expectation(vornmodule::kGetParametersByID)
                        .after(1500)
                        .interim()
                        .after(1500)
                        .interim()
                        .after(1500)
                        .interim()
                        .after(1500)
                        .finalPositive({7}));
    ASSERT_EQ(connect(1), S_OK) << errorText();
    auto request = getParameters({0, 0, 0, 3}, 3000);
    auto sink = com::make<VornEventSink>();
    sink->adviseTo(request.as<IUnknown>().get());
    const uint64_t started = clock_.monotonicMs();
    ASSERT_EQ(process(request), S_OK) << errorText();
    EXPECT_GE(clock_.monotonicMs() - started, 6000u);
    EXPECT_EQ(dataOf(request), Bytes{7});
    const auto events = sink->events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const auto& e) { return e.id == VornEventSink::kInterim; }),
              3);
}

// A sink that disconnects from the reply's status event tears its session down from inside the
// delivery of that reply: the layers it runs in go once the delivery has returned, the last
// user's shared layers on another thread. Alone, the device connects again on a new stack;
// beside another session, that one goes on on the shared stack.
TEST_F(VornEndToEnd, ADisconnectFromAStatusSinkWaitsForTheDeliveryItRunsIn) {
    module_->expect(vornmodule::Expectation(vornmodule::kGetParametersByID)
                        .repeatedly()
                        .finalPositive({0x5C}));
    for (const bool beside : {false, true}) {
        SCOPED_TRACE(beside ? "beside another session" : "the last user");
        if (beside) {
            ASSERT_EQ(connect(openOther(), 1), S_OK) << errorText();
        }
        ASSERT_EQ(connect(1), S_OK) << errorText();
        auto request = getParameters({0, 0, 0, 9}, 20000, true);
        auto sink = com::make<DisconnectingSink>();
        sink->attach(device_);
        sink->advise(request.as<IUnknown>().get());
        ASSERT_EQ(process(request), S_OK) << errorText();
        EXPECT_EQ(sink->result(), std::optional<HRESULT>(S_OK));
        EXPECT_EQ(dataOf(request), Bytes{0x5C});

        const auto& going = beside ? other_ : device_;
        if (!beside) {
            ASSERT_EQ(connect(1), S_OK) << errorText();
        }
        auto next = getParameters({0, 0, 0, 10}, 20000);
        EXPECT_EQ(process(going, next), S_OK) << errorText();
        EXPECT_EQ(dataOf(next), Bytes{0x5C});
        EXPECT_EQ(going.as<IQzVornSession>()->Disconnect(), S_OK);
    }
    EXPECT_TRUE(module_->waitUntilNoConnections());
}

// A connection closed by the transport's own time-out (the module fell silent) aborts the
// request on the timer's thread; a status sink that disconnects the last user there tears the
// stack down while that thread is still inside the transport and the layers above it.
TEST_F(VornEndToEnd, ADisconnectFromAStatusSinkOnTheCloseTimersThread) {
    module_->expect(vornmodule::Expectation(vornmodule::kGetParametersByID));  // never answered
    ASSERT_EQ(connect(1), S_OK) << errorText();
    auto request = getParameters({0, 0, 0, 11}, 600000, 1);
    auto sink = com::make<DisconnectingSink>();
    sink->attach(device_);
    sink->advise(request.as<IUnknown>().get());
    ASSERT_EQ(process(request), S_OK) << errorText();
    ASSERT_TRUE(module_->waitFor([](const vornmodule::Observed& o) {
        return !o.instructions.empty();
    }));
    module_.reset();  // silent from here on: nothing resets the close timer
    clock_.advance(brastle::VornTransport::kCloseMs);
    EXPECT_EQ(sink->result(), std::optional<HRESULT>(S_OK));
}

TEST_F(VornEndToEnd, ContextWithoutMaximumSizeFailsConnect) {
    vornmodule::Handshake handshake;
    handshake.remoteContext = vornmodule::contextBlock({{7, {0x42}}});
    module_->setHandshake(handshake);
    EXPECT_EQ(connect(0), E_FAIL);
    EXPECT_NE(errorText().find("remote context max instruction size was not found."),
              std::string::npos);
    int32_t maximum = 0;
    EXPECT_EQ(device_.as<IQzVornSession>()->get_MaximumSendLength(&maximum), E_FAIL);
}

}  // namespace
}  // namespace brastle::testing
