// The receive dispatcher: frames taken out of the mailbox on the library's thread are delivered
// on the dispatcher's own thread, in order, short ones never, and a throwing listener loses
// only its own frame.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>
#include "data_dispatcher.h"
#include "device_testsupport/recording_link_api.h"

namespace brastle {
namespace {

class RecordingListener : public DataLinkListener {
  public:
    struct Delivery {
        std::vector<uint8_t> bytes;
        uint32_t timestamp;
        std::thread::id thread;
    };
    void DataReceived(const uint8_t* data, uint16_t length, uint32_t timestamp,
                      int32_t status) override {
        EXPECT_EQ(0, status);
        {
            std::lock_guard guard(lock_);
            deliveries_.push_back({std::vector<uint8_t>(data, data + length), timestamp,
                                   std::this_thread::get_id()});
        }
        arrived_.notify_all();
        if (length == throwOnLength) throw std::runtime_error("listener failed");
    }
    std::vector<Delivery> waitFor(size_t count) {
        std::unique_lock guard(lock_);
        arrived_.wait(guard, [&] { return deliveries_.size() >= count; });
        return deliveries_;
    }
    uint16_t throwOnLength = 0;

  private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Delivery> deliveries_;
};

// A receive mailbox of the double that takes every message, without a callback.
wnxRmbHandle receivingMailbox(testing::RecordingLinkApi& api) {
    wnxRmbHandle mailbox = 0;
    EXPECT_EQ(0, api.rmbCreate(&mailbox, 1, nullptr, nullptr, 16, 1, 1785, nullptr));
    EXPECT_EQ(0, api.rmbSetMode(mailbox, 5));
    return mailbox;
}

TEST(VornDataDispatcher, DeliversInOrderOnItsOwnThreadAndSkipsShortFrames) {
    testing::RecordingLinkApi api;
    LinkApiOverride override(api);
    const wnxRmbHandle mailbox = receivingMailbox(api);

    RecordingListener listener;
    listener.throwOnLength = 10;
    CDataDispatcher dispatcher;
    ASSERT_TRUE(dispatcher.start(&listener, mailbox));

    const std::vector<std::vector<uint8_t>> frames = {
        std::vector<uint8_t>(9, 0x11), std::vector<uint8_t>(8, 0x22),
        std::vector<uint8_t>(10, 0x33), std::vector<uint8_t>(1785, 0x44)};
    uint32_t stamp = 100;
    for (const auto& frame : frames) ASSERT_TRUE(api.deliver(mailbox, {0, frame, stamp++}, false));
    // One callback drains all four: three are delivered, the 8-byte one never.
    dispatcher.SignalToDispatch();
    const auto delivered = listener.waitFor(3);
    ASSERT_EQ(3u, delivered.size());
    EXPECT_EQ(frames[0], delivered[0].bytes);
    EXPECT_EQ(100u, delivered[0].timestamp);
    EXPECT_EQ(frames[2], delivered[1].bytes);
    EXPECT_EQ(frames[3], delivered[2].bytes);
    EXPECT_EQ(103u, delivered[2].timestamp);
    for (const auto& d : delivered) EXPECT_NE(std::this_thread::get_id(), d.thread);
    EXPECT_EQ(0u, api.queued(mailbox));

    // The thread goes on after the throwing listener.
    ASSERT_TRUE(api.deliver(mailbox, {0, std::vector<uint8_t>(12, 0x55), 7}, false));
    dispatcher.SignalToDispatch();
    EXPECT_EQ(std::vector<uint8_t>(12, 0x55), listener.waitFor(4)[3].bytes);
}

TEST(VornDataDispatcher, FailingCountReadsNothing) {
    testing::RecordingLinkApi api;
    LinkApiOverride override(api);
    const wnxRmbHandle mailbox = receivingMailbox(api);
    ASSERT_TRUE(api.deliver(mailbox, {0, std::vector<uint8_t>(9, 1), 0}, false));
    RecordingListener listener;
    CDataDispatcher dispatcher;
    ASSERT_TRUE(dispatcher.start(&listener, mailbox));
    api.script("rmbGetMessageCount", 5);
    dispatcher.SignalToDispatch();
    EXPECT_EQ(1u, api.queued(mailbox));
    EXPECT_EQ(0u, api.count("rmbGetMessage"));
}

}  // namespace
}  // namespace brastle
