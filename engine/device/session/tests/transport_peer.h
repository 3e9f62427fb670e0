// The transport's test stack: transport, network and data link over the library double, and a
// scripted module on the far side of the double's mailboxes. Every frame the stack sends is
// confirmed (unless the peer is mute), unframed and handed to the script, whose answers go
// back into the receive mailbox and up the stack on the dispatcher's thread.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device_testsupport/recording_link_api.h"
#include "device_testsupport/recording_wnx_api.h"
#include "kernel_testsupport/message_recorder.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "vorn_data_link.h"
#include "vorn_network.h"
#include "vorn_transport.h"

namespace brastle::testing {

using Bytes = std::vector<uint8_t>;

// The session layer's side of a connection.
class SessionRecorder : public TransportListener {
  public:
    void DataReceived(uint8_t, const uint8_t* data, uint16_t length, uint32_t, int32_t) override {
        std::lock_guard guard(lock_);
        messages_.emplace_back(data, data + length);
        changed_.notify_all();
    }
    void transportClosed() override {
        std::lock_guard guard(lock_);
        ++closed_;
        changed_.notify_all();
    }
    std::vector<Bytes> waitForMessages(size_t count) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return messages_.size() >= count; });
        return messages_;
    }
    std::vector<Bytes> messages() {
        std::lock_guard guard(lock_);
        return messages_;
    }
    void waitForClose() {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return closed_ > 0; });
    }
    int closed() {
        std::lock_guard guard(lock_);
        return closed_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Bytes> messages_;
    int closed_ = 0;
};

class TransportStack : public ::testing::Test {
  protected:
    static constexpr uint32_t kFromModule = 0x00EFF900u;  // source 0x00 to 0xF9, PDU format EF

    TransportStack() {
        uint8_t local = 0xF9;
        wnxDeviceOptions options{};
        wnx_.openDevice(&device_, 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, &local, 0x00, &options);
        dataLink_.putDataLinkListener(&network_);
        network_.putNetworkListener(&transport_);
        link_.onInsert = [this] { onFrame(); };
        dataLink_.init();
    }
    ~TransportStack() override {
        // Close what is open while the stack is whole, then stop deliveries before the
        // transport goes.
        script = nullptr;
        transport_.closeAll(-1);
        dataLink_.destroyMB();
    }

    // What the module answers to one transport message (none by default).
    std::function<std::vector<Bytes>(const Bytes&)> script;
    std::atomic<bool> mute = false;  // no transmit confirmations

    // A transport message from the module.
    void send(const Bytes& message) {
        Bytes frame = {0x81, static_cast<uint8_t>(message.size() < 7 ? 7 - message.size() : 0)};
        frame.insert(frame.end(), message.begin(), message.end());
        frame.resize(std::max<size_t>(frame.size(), 9), 0);
        link_.deliver(link_.lastReceiveMailbox(), {kFromModule, frame, 0});
    }
    // The transport messages the module received.
    std::vector<Bytes> received() {
        std::lock_guard guard(lock_);
        return received_;
    }
    // The frames left unconfirmed because `mute` was set when they were sent; waits until
    // `count` have been.
    size_t unconfirmed() {
        std::lock_guard guard(lock_);
        return unconfirmed_;
    }
    void waitForUnconfirmed(size_t count) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return unconfirmed_ >= count; });
    }
    std::vector<Bytes> waitForReceived(size_t count) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return received_.size() >= count; });
        return received_;
    }
    // Accepts every open request with `credit`, `window` and remote ids from `firstRemote` on.
    void acceptOpens(uint8_t credit = 20, uint8_t window = 5, uint8_t status = 1) {
        script = [=](const Bytes& m) -> std::vector<Bytes> {
            if (m.size() == 5 && m[0] == 0x01)
                return {{0x02, static_cast<uint8_t>(0x40 + m[1] % 64), m[1], credit, status,
                         window}};
            return {};
        };
    }
    std::vector<int32_t> messageIds(size_t count) { return messages_.identifiers(count); }

    testsupport::BuildRootScope root_;
    testsupport::ManualClockScope clock_{5000};
    // The session above the connections; outlives those the destructor closes.
    SessionRecorder session;
    // Device control's messages; the device they name is not kept past the test's double.
    kernel::testsupport::MessageRecorder messages_{
        {.originator = MSG_ORIG_BRASTLE, .keepObjects = false}};
    RecordingWnxApi wnx_;
    WnxApiOverride wnxOverride_{wnx_};
    RecordingLinkApi link_;
    LinkApiOverride linkOverride_{link_};
    WNX_DEVICE device_ = 0;
    VornDataLink dataLink_{1};
    VornNetwork network_{&dataLink_};
    VornTransport transport_{&network_};

  private:
    void confirmLast() {
        const auto calls = link_.calls();
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->name == "tmbInsertMessage") {
                link_.complete(static_cast<wnxTmbHandle>(
                                   std::stoul(it->args.substr(it->args.find("handle=") + 7))),
                               0);
                return;
            }
        }
    }
    void onFrame() {
        const auto calls = link_.calls();
        Bytes frame;
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->name == "tmbInsertMessage") {
                frame = it->data;
                break;
            }
        }
        // Read once: a test that clears `mute` once its frame is counted unconfirmed must not
        // have the frame confirmed after all.
        const bool confirm = !mute;
        if (confirm) confirmLast();
        const Bytes message =
            frame.size() < 2 ? Bytes{} : Bytes(frame.begin() + 2, frame.end() - frame[1]);
        {
            std::lock_guard guard(lock_);
            if (!confirm) ++unconfirmed_;
            if (frame.size() >= 2) received_.push_back(message);
            changed_.notify_all();
        }
        if (frame.size() < 2) return;
        if (script)
            for (const Bytes& answer : script(message)) send(answer);
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Bytes> received_;
    size_t unconfirmed_ = 0;
};

}  // namespace brastle::testing
