// The network and data-link layers: framing and unframing, a frame through the receive
// mailbox up to the transport on the dispatcher's thread, a confirmed send, and a send that
// gets no confirmation within 15 s on a manual clock.
#include "vorn_network.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "com_failure.h"
#include "device_testsupport/recording_link_api.h"
#include "device_testsupport/recording_wnx_api.h"
#include "hold.h"
#include "stack_manager.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "vorn_data_link.h"

namespace brastle {
namespace {

using Bytes = std::vector<uint8_t>;

class FrameSink : public DataLinkService {
  public:
    void sendReliable(const uint8_t* frame, uint32_t length) override {
        frames.emplace_back(frame, frame + length);
    }
    void init() override {}
    void destroyMB() override {}
    int32_t mbCreatedStatus() const override { return 0; }
    std::vector<Bytes> frames;
};

class MessageSink : public NetworkListener {
  public:
    void DataReceived(const uint8_t* data, uint16_t length, uint32_t timestamp,
                      int32_t) override {
        std::lock_guard guard(lock_);
        messages_.emplace_back(data, data + length);
        stamps_.push_back(timestamp);
        arrived_.notify_all();
    }
    std::vector<Bytes> waitFor(size_t count) {
        std::unique_lock guard(lock_);
        arrived_.wait(guard, [&] { return messages_.size() >= count; });
        return messages_;
    }
    std::vector<Bytes> messages() {
        std::lock_guard guard(lock_);
        return messages_;
    }

  private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Bytes> messages_;
    std::vector<uint32_t> stamps_;
};

TEST(VornNetwork, FramesAndUnframesMessages) {
    testsupport::BuildRootScope root;
    FrameSink link;
    VornNetwork network(&link);
    MessageSink transport;
    network.putNetworkListener(&transport);
    EXPECT_EQ(1783u, network.getMaxDataSize());
    struct Case {
        Bytes message;
        Bytes frameStart;
        size_t frameLength;
    };
    const Case cases[] = {
        {{0x42}, {0x81, 0x06, 0x42, 0, 0, 0, 0, 0, 0}, 9},
        {Bytes(7, 0x11), {0x81, 0x00, 0x11}, 9},
        {Bytes(8, 0x22), {0x81, 0x00, 0x22}, 10},
        {Bytes(1783, 0x33), {0x81, 0x00, 0x33}, 1785},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.size());
        link.frames.clear();
        network.sendGuaranteed(c.message.data(), static_cast<int32_t>(c.message.size()));
        ASSERT_EQ(1u, link.frames.size());
        const Bytes& frame = link.frames[0];
        ASSERT_EQ(c.frameLength, frame.size());
        EXPECT_EQ(c.frameStart, Bytes(frame.begin(), frame.begin() + c.frameStart.size()));
        network.DataReceived(frame.data(), static_cast<uint16_t>(frame.size()), 5, 0);
        EXPECT_EQ(c.message, transport.messages().back());
    }
    link.frames.clear();
    network.sendGuaranteed(nullptr, 0);
    EXPECT_TRUE(link.frames.empty());
    const Bytes tooLong(1784, 1);
    EXPECT_EQ(E_INVALIDARG,
              testing::failureOf([&] { network.sendGuaranteed(tooLong.data(), 1784); }).hr);
    EXPECT_TRUE(link.frames.empty());
}

TEST(VornNetwork, BadFramesAreDroppedOrRefused) {
    testsupport::BuildRootScope root;
    FrameSink link;
    VornNetwork network(&link);
    MessageSink transport;
    network.putNetworkListener(&transport);
    const Bytes otherMark = {0x80, 0x06, 0x42, 0, 0, 0, 0, 0, 0};
    network.DataReceived(otherMark.data(), 9, 0, 0);
    Bytes oversized(1786, 0);
    oversized[0] = 0x81;
    network.DataReceived(oversized.data(), 1786, 0, 0);
    EXPECT_TRUE(transport.messages().empty());
    const std::string noData = "VornNetwork::DataReceived() DataReceived failed No data.";
    const Bytes allPad = {0x81, 0x07, 0, 0, 0, 0, 0, 0, 0};
    const Bytes tooMuchPad = {0x81, 0xFF, 0, 0, 0, 0, 0, 0, 0};
    const Bytes oneByte = {0x81};
    for (const Bytes* frame : {&allPad, &tooMuchPad, &oneByte}) {
        EXPECT_TRUE(testing::failureOf([&] {
                        network.DataReceived(frame->data(),
                                             static_cast<uint16_t>(frame->size()), 0, 0);
                    }).says(noData));
    }
    EXPECT_TRUE(
        testing::failureOf([&] { network.DataReceived(nullptr, 9, 0, 0); }).says(noData));
    EXPECT_TRUE(transport.messages().empty());
}

// The library double, whose tmbDisable can raise once it has recorded the call, as a failing
// library call in the transmit callback may.
class RaisingLinkApi : public testing::RecordingLinkApi {
  public:
    wnxStatus tmbDisable(wnxTmbHandle mailbox) override {
        const wnxStatus status = RecordingLinkApi::tmbDisable(mailbox);
        if (raiseOnDisable) throw std::runtime_error("tmbDisable");
        return status;
    }
    std::atomic<bool> raiseOnDisable = false;
};

class VornDataLinkTest : public ::testing::Test {
  protected:
    VornDataLinkTest() {
        uint8_t local = 0xF9;
        wnxDeviceOptions options{};
        wnx_.openDevice(&device_, 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, &local, 0x00, &options);
        link_.localAddress = 0xF9;
        link_.remoteAddress = 0x00;
    }
    static wnxTmbHandle transmitFromArgs(const std::string& args) {
        const size_t at = args.find("handle=");
        return at == std::string::npos
                   ? 0
                   : static_cast<wnxTmbHandle>(std::stoul(args.substr(at + 7)));
    }

    testsupport::BuildRootScope root_;
    testsupport::ManualClockScope clock_{1000};
    testing::RecordingWnxApi wnx_;
    WnxApiOverride wnxOverride_{wnx_};
    RaisingLinkApi link_;
    LinkApiOverride linkOverride_{link_};
    WNX_DEVICE device_ = 0;
};

TEST_F(VornDataLinkTest, FramesTravelBothWays) {
    VornDataLink dataLink(device_);
    VornNetwork network(&dataLink);
    dataLink.putDataLinkListener(&network);
    MessageSink transport;
    network.putNetworkListener(&transport);
    dataLink.init();
    ASSERT_EQ(1, dataLink.mbCreatedStatus());
    const wnxRmbHandle receive = link_.lastReceiveMailbox();
    EXPECT_EQ(2, link_.receiveMode(receive));  // continuous, newest kept

    // A frame from the module (source 0x00 to 0xF9, Proprietary A) reaches the transport.
    const Bytes frame = {0x81, 0x06, 0x42, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(link_.deliver(receive, {0x00EFF900u, frame, 77}));
    EXPECT_EQ(Bytes{0x42}, transport.waitFor(1)[0]);
    // Another source does not pass the filter.
    EXPECT_FALSE(link_.deliver(receive, {0x00EFF917u, frame, 78}));

    // A confirmed send: the frame goes out once with the transmit header.
    link_.onInsert = [&] {
        for (const auto& call : link_.calls()) {
            if (call.name == "tmbInsertMessage") {
                link_.complete(transmitFromArgs(call.args), 0);
                return;
            }
        }
    };
    const Bytes message = {1, 2, 3};
    network.sendGuaranteed(message.data(), 3);
    ASSERT_EQ(1u, link_.count("tmbInsertMessage"));
    for (const auto& call : link_.calls()) {
        if (call.name == "tmbInsertMessage") {
            EXPECT_EQ((Bytes{0x81, 0x04, 1, 2, 3, 0, 0, 0, 0}), call.data);
        }
    }
    link_.onInsert = nullptr;
    dataLink.destroyMB();
    EXPECT_EQ(0, dataLink.mbCreatedStatus());
}

TEST_F(VornDataLinkTest, UnconfirmedSendResetsTheMailboxAndFails) {
    VornDataLink dataLink(device_);
    VornNetwork network(&dataLink);
    dataLink.putDataLinkListener(&network);
    dataLink.init();
    link_.clearCalls();
    std::string failure;
    std::atomic<bool> done{false};
    std::thread sender([&] {
        const Bytes message = {9};
        failure = testing::failureOf([&] { network.sendGuaranteed(message.data(), 1); }).text;
        done = true;
    });
    while (link_.count("tmbInsertMessage") == 0) std::this_thread::yield();
    // The wait begins after the frame went in: move on until it has given up.
    uint32_t waited = 0;
    while (!done) {
        clock_.advance(500);
        waited += 500;
        std::this_thread::yield();
    }
    sender.join();
    EXPECT_GE(waited, 15000u);
    EXPECT_NE(std::string::npos,
              failure.find("VornDataLink::sendReliable() failed to send after retries. "
                           "Connection may be lost."))
        << failure;
    const auto names = link_.callNames();
    const std::vector<std::string> reset = {"tmbDisable", "tmbEmpty", "tmbEnable", "tmbEmpty"};
    ASSERT_GE(names.size(), reset.size());
    EXPECT_EQ(reset, std::vector<std::string>(names.end() - 4, names.end()));
    dataLink.destroyMB();
}

// A confirmation with a failing status fails the send at once, after the mailbox was emptied
// and enabled again through the library; the first step that fails ends that sequence.
TEST_F(VornDataLinkTest, AFailedConfirmationResetsTheMailboxAndFails) {
    // A step that raises ends the reset there, and the sender still learns of the failure.
    const struct {
        wnxStatus status;
        const char* failingStep;
        bool disableRaises;
        std::vector<std::string> reset;
    } cases[] = {
        {97, nullptr, false, {"tmbDisable", "tmbEmpty", "tmbEnable", "tmbEmpty"}},
        {22, "tmbEmpty", false, {"tmbDisable", "tmbEmpty"}},
        {94, nullptr, true, {"tmbDisable"}},
    };
    for (const auto& c : cases) {
        VornDataLink dataLink(device_);
        dataLink.init();
        link_.raiseOnDisable = c.disableRaises;
        link_.onInsert = [&] {
            if (c.failingStep) link_.script(c.failingStep, 1);
            link_.complete(transmitFromArgs(link_.calls().back().args), c.status);
        };
        link_.clearCalls();
        const Bytes frame(9, 1);
        const testing::Failure failure = testing::failureOf(
            [&] { dataLink.sendReliable(frame.data(), static_cast<uint32_t>(frame.size())); });
        EXPECT_TRUE(failure.says("failed to send after retries")) << failure.text;
        auto names = link_.callNames();
        names.erase(names.begin(), std::find(names.begin(), names.end(), "tmbInsertMessage") + 1);
        EXPECT_EQ(names, c.reset) << c.status;
        link_.onInsert = nullptr;
        link_.raiseOnDisable = false;
        dataLink.destroyMB();
    }
}

// A frame being delivered while the last user tears the stack down: the teardown must not free
// the network (nor the transport) under the delivery. The listener holds the delivery until the
// teardown has taken the stack out of the registry, which comes just before the layers are
// destroyed, then uses the network as the transport does.
TEST_F(VornDataLinkTest, TeardownWaitsForADeliveryInProgress) {
    class HoldingListener : public NetworkListener, public brastle::testing::Hold {
      public:
        explicit HoldingListener(VornNetwork* network) : network_(network) {}
        void DataReceived(const uint8_t*, uint16_t, uint32_t, int32_t) override {
            enterAndWait();
            maxDataSize = network_->getMaxDataSize();
        }
        uint32_t maxDataSize = 0;

      private:
        VornNetwork* network_;
    };

    VornStack stack;
    ASSERT_TRUE(vStackMgr::createWend45Stack(device_, stack));
    HoldingListener listener(stack.network);
    stack.network->putNetworkListener(&listener);
    const Bytes frame = {0x81, 0x06, 0x42, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(link_.deliver(link_.lastReceiveMailbox(), {0x00EFF900u, frame, 5}));
    listener.waitEntered();
    std::thread teardown([&] { vStackMgr::destroyWend45Stack(device_, stack); });
    while (vStackMgr::registrySize() != 0) std::this_thread::yield();
    listener.release();
    teardown.join();
    EXPECT_EQ(VornNetwork::kMaxPayload, listener.maxDataSize);
    EXPECT_EQ(nullptr, stack.network);
}

// The mailboxes' end waits for the dispatcher however long a delivery under way takes: a
// dispatcher let go after the join's bound would run on in the destroyed data link.
TEST_F(VornDataLinkTest, DestroyingTheMailboxesWaitsForTheDispatcher) {
    class HoldingListener : public DataLinkListener, public brastle::testing::Hold {
      public:
        void DataReceived(const uint8_t*, uint16_t, uint32_t, int32_t) override {
            enterAndWait();
        }
    };

    HoldingListener listener;
    VornDataLink dataLink(device_);
    dataLink.putDataLinkListener(&listener);
    dataLink.init();
    const Bytes frame = {0x81, 0x06, 0x42, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(link_.deliver(link_.lastReceiveMailbox(), {0x00EFF900u, frame, 5}));
    listener.waitEntered();
    std::atomic<bool> destroyed = false;
    std::thread teardown([&] {
        dataLink.destroyMB();
        destroyed = true;
    });
    // Far past any bound the teardown could wait on the clock, and some real time besides.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!destroyed && std::chrono::steady_clock::now() < until) {
        clock_.advance(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(destroyed);
    listener.release();
    teardown.join();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(0, dataLink.mbCreatedStatus());
}

}  // namespace
}  // namespace brastle
