// RecordingLinkApi: a double of the data-link library's link and mailbox calls for the device
// tests. It records every call with its arguments as text and answers each call with the
// statuses scripted for it (0 once the script is used up).
//
// Links: handles 0x00010001, 0x00020001, ... in order of connection; latGetAddress answers
// `localAddress` and `remoteAddress`.
// Receive mailboxes keep their mode and filter and a queue; deliver() queues a message when the
// mailbox is receiving and its filter passes it (kinds 0 and 4 as the library applies them),
// then runs the mailbox's callback on a thread of its own and waits for it, as the library's
// service pass would.
// Transmit mailboxes record the inserted messages; complete() runs the mailbox's callback with a
// status on a thread of its own and waits for it.
// Destroying a mailbox waits for its callbacks under way to return, as the library's destroy
// does for a pending notification: once it has returned, no callback reaches the owner.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/link_api.h"

namespace brastle::testing {

class RecordingLinkApi : public LinkApi {
  public:
    struct Call {
        std::string name;
        std::string args;
        std::vector<uint8_t> data;
    };
    struct Message {
        uint32_t header = 0;  // source, PDU specific, PDU format, priority byte
        std::vector<uint8_t> data;
        uint32_t timeStamp = 0;
    };

    void script(const std::string& name, wnxStatus status);
    std::vector<Call> calls() const;
    std::vector<std::string> callNames() const;
    size_t count(const std::string& name) const;
    void clearCalls();

    // Queues `message` in receive mailbox `mailbox` if it accepts it and, with `notify`, runs
    // its callback; false when it was not queued.
    bool deliver(wnxRmbHandle mailbox, const Message& message, bool notify = true);
    // Runs transmit mailbox `mailbox`'s callback with `status`.
    void complete(wnxTmbHandle mailbox, wnxStatus status);
    int32_t receiveMode(wnxRmbHandle mailbox) const;
    size_t queued(wnxRmbHandle mailbox) const;

    // The receive mailbox made last (0 when none).
    wnxRmbHandle lastReceiveMailbox() const;
    // Called after every tmbInsertMessage, outside the double's lock, on the inserting thread:
    // the network's answer to the message.
    std::function<void()> onInsert;

    uint8_t localAddress = 0xF9;
    uint8_t remoteAddress = 0x00;

    wnxStatus latConnect(LAT_HANDLE* link, int32_t port, uint16_t irq, int32_t dlaType,
                         uint16_t dlaChannel, int32_t linkProtocol, int32_t dlaBaud,
                         int32_t pcBaud, wnxDeviceOptions* options, wnxDlaInfo* info) override;
    wnxStatus latDisconnect(LAT_HANDLE link) override;
    wnxStatus latGetInfo(LAT_HANDLE link, wnxDeviceInfoRecord* info) override;
    wnxStatus latGetAddress(LAT_HANDLE link, uint8_t* localAddress, uint8_t* remoteAddress,
                            uint16_t* adapterOwned, uint32_t* claimer) override;
    wnxStatus tmbCreate(wnxTmbHandle* mailbox, LAT_HANDLE link, wnxMailboxCallback callback,
                        void* userData, uint16_t messageCount, uint16_t messageSize,
                        uint16_t notifyThreshold, int32_t priority) override;
    wnxStatus tmbDestroy(wnxTmbHandle mailbox) override;
    wnxStatus tmbEnable(wnxTmbHandle mailbox) override;
    wnxStatus tmbDisable(wnxTmbHandle mailbox) override;
    wnxStatus tmbEmpty(wnxTmbHandle mailbox) override;
    wnxStatus tmbSuspendCallBack(wnxTmbHandle mailbox) override;
    wnxStatus tmbResumeCallBack(wnxTmbHandle mailbox) override;
    wnxStatus tmbInsertMessage(wnxTmbHandle mailbox, const uint8_t* frameAddress,
                               const void* data, uint16_t length) override;
    wnxStatus tmbGetMessageCount(wnxTmbHandle mailbox, uint16_t* count) override;
    wnxStatus tmbSetTimeout(wnxTmbHandle mailbox, uint32_t ms) override;
    wnxStatus tmbSetRetry(wnxTmbHandle mailbox, uint16_t retries) override;
    wnxStatus rmbCreate(wnxRmbHandle* mailbox, LAT_HANDLE link, wnxMailboxCallback callback,
                        void* userData, uint16_t messageCount, uint16_t minimumSize,
                        uint16_t maximumSize, const wnxRmbOptions* options) override;
    wnxStatus rmbDestroy(wnxRmbHandle mailbox) override;
    wnxStatus rmbSetMode(wnxRmbHandle mailbox, int32_t mode) override;
    wnxStatus rmbEmpty(wnxRmbHandle mailbox) override;
    wnxStatus rmbGetMessageCount(wnxRmbHandle mailbox, uint16_t* count) override;
    wnxStatus rmbGetMessage(wnxRmbHandle mailbox, uint8_t* frameAddress, void* data,
                            uint16_t* length, uint32_t* timeStamp) override;
    wnxStatus rmbSetFilter(wnxRmbHandle mailbox, int32_t filterKind, const uint8_t* firstFilter,
                           const uint8_t* secondFilter) override;

  private:
    struct Mailbox {
        wnxMailboxCallback callback = nullptr;
        void* userData = nullptr;
        int32_t mode = 0;
        int32_t filterKind = 0;
        uint8_t first[10] = {};
        uint8_t second[10] = {};
        std::deque<Message> queue;
    };

    wnxStatus simpleLocked(const std::string& name, uint32_t handle, std::string extra = {});
    wnxStatus nextLocked(const std::string& name);
    void recordLocked(std::string name, std::string args, std::vector<uint8_t> data = {});
    void runCallback(wnxMailboxCallback callback, uint32_t mailbox, wnxStatus status,
                     void* userData);
    // Waits, with the lock held by `lock`, until no callback of `mailbox` is under way.
    void waitForCallbacksLocked(std::unique_lock<std::mutex>& lock, uint32_t mailbox);

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::map<std::string, std::deque<wnxStatus>> scripts_;
    LAT_HANDLE nextLink_ = 0x00010001;
    wnxRmbHandle lastReceive_ = 0;
    uint16_t nextMailbox_ = 1;
    std::map<uint16_t, Mailbox> receive_;
    std::map<uint16_t, Mailbox> transmit_;
    std::map<uint32_t, int> callbacksUnderWay_;
    std::condition_variable callbackEnded_;
};

}  // namespace brastle::testing
