// Test support: a link-stack row whose behaviour a test scripts, put in place of a link
// protocol's row for the object's lifetime, so that the link table and the mailboxes run
// without the real stacks. The test sees what the mailboxes sent and completes it, and hands
// frames to the receivers as a stack would.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace datalink::testing {

class TestLinkStackRow {
  public:
    explicit TestLinkStackRow(int32_t linkProtocol);
    ~TestLinkStackRow();
    TestLinkStackRow(const TestLinkStackRow&) = delete;
    TestLinkStackRow& operator=(const TestLinkStackRow&) = delete;

    // What the operations answer.
    std::atomic<int32_t> openStackStatus{0};
    std::atomic<int32_t> openPortStatus{0};
    std::atomic<int32_t> openReceiverStatus{0};
    std::atomic<int32_t> transmitStatus{0};
    std::atomic<bool> acceptMessages{true};  // checkMessage
    std::atomic<uint8_t> localAddress{0x80};
    std::atomic<uint8_t> remoteAddress{0x00};

    // Objects alive now, and calls seen.
    std::atomic<int32_t> stacks{0};
    std::atomic<int32_t> ports{0};
    std::atomic<int32_t> receivers{0};
    std::atomic<int32_t> transmitters{0};
    std::atomic<uint32_t> stackOpens{0};
    std::atomic<uint32_t> aborts{0};
    std::atomic<uint32_t> sharedPorts{0};  // openPort calls given a port to share

    struct Sent {
        std::vector<uint8_t> frameAddress;
        std::vector<uint8_t> data;
        uint32_t timeoutMs;
        uint16_t retries;
    };
    // Every transmit call, in order.
    std::vector<Sent> sent() const;
    // Transmissions not yet completed.
    size_t outstanding() const;
    // Completes the oldest outstanding transmission with `status`; false when none.
    bool complete(int32_t status);
    // Hands a frame to every started receiver (in creation order), as the stack's receive.
    void deliver(int32_t status, const std::vector<uint8_t>& frameAddress,
                 const std::vector<uint8_t>& data, uint32_t timeStamp = 0);
    // The filter kind of the newest receiver, and whether it is started; -1 without one.
    int32_t lastFilterKind() const;
    bool lastReceiverStarted() const;
    // Lets the stack confirm the receive options of the receivers it opens next.
    std::atomic<bool> confirmOptions{false};
    // Called on the closing thread as a receiver is closed, before the close (set it before
    // the receiver is closed).
    std::function<void()> onCloseReceiver;

    struct Impl;

  private:
    int32_t linkProtocol_;
    const void* previous_;
    Impl* impl_;
    mutable std::mutex mutex_;
    friend struct Impl;
};

}  // namespace datalink::testing
