// RecordingWnx: a data-link seam for the port's tests. Installed for its lifetime, it records
// every call with its arguments (the open's options and password copied, as the library sees
// them at the call), answers each call with its next scripted status (0 when none is
// left), hands out device handles 1, 2, ..., fills adapter information records from `info`
// and serves a receive mailbox from scripted messages: `service` runs the mailbox callback
// while messages wait and receiving is on, as the library's service pass does.
//
// With passThrough set, every call goes on to the real library instead and is only counted.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commlib/wnx_seam.h"

namespace commlib_api_test {

class RecordingWnx : public commlib::WnxSeam {
  public:
    struct Open {
        int32_t port, dlaType, protocol, pcBaud, dlaBaud;
        uint16_t irq, pcPortAddr, channel, piggyback;
        uint32_t pcMemAddr;
        std::vector<uint8_t> password;  // up to and with its terminator
        uint8_t localAddressIn, destination;
        bool hasOptions;
        wnxDeviceOptions options;  // as handed over; its texts copied below
        std::string optionName, optionProtocol;
    };
    struct Message {
        uint8_t frame[7];
        std::vector<uint8_t> data;
    };

    RecordingWnx() : scope_(*this) {}

    bool passThrough = false;
    wnxDlaInfo info{};
    uint8_t openedLocalAddress = 0;  // written back by an open when not 0
    std::function<void()> onService;  // runs at the start of each service pass, passed through too
    std::function<void()> onOpen;     // runs at the start of each device open
    // Set before the port listens: a service pass hands the waiting messages to a thread of
    // the double's, which runs the callback while the caller goes on, as the library runs it
    // on its own thread. The next pass, and stopping or destroying the mailbox, wait for it.
    bool callbackOnOwnThread = false;

    ~RecordingWnx() override { joinLibrary(); }

    void script(const std::string& call, std::vector<wnxStatus> statuses) {
        std::lock_guard lock(mutex_);
        auto& queue = scripted_[call];
        queue.insert(queue.end(), statuses.begin(), statuses.end());
    }
    void queueMessage(Message message) {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(message));
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<Open> opens() {
        std::lock_guard lock(mutex_);
        return opens_;
    }
    std::vector<WNX_DEVICE> closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    size_t count(const std::string& call) {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (const auto& c : calls_) n += c == call;
        return n;
    }

    wnxStatus setDefaultDeviceOptions(int32_t protocol, int32_t dlaType,
                                      wnxDeviceOptions* options) override {
        if (passThrough) return pass("wnxSetDefaultDeviceOptions", [&] {
            return WnxSeam::setDefaultDeviceOptions(protocol, dlaType, options);
        });
        const wnxStatus status = next("wnxSetDefaultDeviceOptions");
        if (status == 0 && options != nullptr) {
            *options = wnxDeviceOptions{};
            options->dlaType = dlaType;
            options->linkProtocol = protocol;
        }
        return status;
    }

    wnxStatus openDevice(WNX_DEVICE* device, int32_t port, uint16_t irq, uint16_t pcPortAddr,
                         uint32_t pcMemAddr, int32_t dlaType, int32_t protocol,
                         uint16_t channel, int32_t pcBaud, int32_t dlaBaud,
                         const char* password, uint16_t piggyback, uint8_t* localAddress,
                         uint8_t destination, wnxDeviceOptions* options) override {
        if (onOpen) onOpen();
        if (passThrough) return pass("wnxOpenDevice", [&] {
            return WnxSeam::openDevice(device, port, irq, pcPortAddr, pcMemAddr, dlaType,
                                       protocol, channel, pcBaud, dlaBaud, password, piggyback,
                                       localAddress, destination, options);
        });
        std::lock_guard lock(mutex_);
        Open open{port, dlaType, protocol, pcBaud, dlaBaud, irq, pcPortAddr, channel,
                  piggyback, pcMemAddr, {}, localAddress ? *localAddress : uint8_t(0),
                  destination, options != nullptr, options ? *options : wnxDeviceOptions{},
                  {}, {}};
        if (password != nullptr)
            open.password.assign(password, password + std::strlen(password) + 1);
        if (options != nullptr && options->name != nullptr) open.optionName = options->name;
        if (options != nullptr && options->protocolString != nullptr)
            open.optionProtocol = options->protocolString;
        opens_.push_back(std::move(open));
        const wnxStatus status = nextLocked("wnxOpenDevice");
        if (status == 0) {
            *device = ++lastDevice_;
            if (openedLocalAddress != 0 && localAddress != nullptr)
                *localAddress = openedLocalAddress;
        }
        return status;
    }

    wnxStatus closeDevice(WNX_DEVICE device) override {
        if (passThrough)
            return pass("wnxCloseDevice", [&] { return WnxSeam::closeDevice(device); });
        std::lock_guard lock(mutex_);
        closed_.push_back(device);
        return nextLocked("wnxCloseDevice");
    }

    wnxStatus getDLAInfo(int32_t port, uint16_t irq, uint16_t pcPortAddr, uint32_t pcMemAddr,
                         int32_t dlaType, int32_t protocol, uint16_t channel, int32_t pcBaud,
                         int32_t dlaBaud, wnxDeviceOptions* options, wnxDlaInfo* out) override {
        if (passThrough) return pass("wnxGetDLAInfo", [&] {
            return WnxSeam::getDLAInfo(port, irq, pcPortAddr, pcMemAddr, dlaType, protocol,
                                       channel, pcBaud, dlaBaud, options, out);
        });
        std::lock_guard lock(mutex_);
        if (out != nullptr) *out = info;
        return nextLocked("wnxGetDLAInfo");
    }

    wnxStatus latConnect(LAT_HANDLE* link, int32_t port, uint16_t irq, int32_t dlaType,
                         uint16_t channel, int32_t protocol, int32_t dlaBaud, int32_t pcBaud,
                         wnxDeviceOptions* options, wnxDlaInfo* out) override {
        if (passThrough) return pass("latConnect", [&] {
            return WnxSeam::latConnect(link, port, irq, dlaType, channel, protocol, dlaBaud,
                                       pcBaud, options, out);
        });
        std::lock_guard lock(mutex_);
        const wnxStatus status = nextLocked("latConnect");
        if (status == 0) {
            *link = 0x10001;
            if (out != nullptr) *out = info;
        }
        return status;
    }

    wnxStatus latDisconnect(LAT_HANDLE link) override {
        if (passThrough)
            return pass("latDisconnect", [&] { return WnxSeam::latDisconnect(link); });
        return next("latDisconnect");
    }

    wnxStatus rmbCreate(wnxRmbHandle* mailbox, LAT_HANDLE link, wnxMailboxCallback callback,
                        void* userData, uint16_t messageCount, uint16_t minimumSize,
                        uint16_t maximumSize, const wnxRmbOptions* options) override {
        if (passThrough) return pass("rmbCreate", [&] {
            return WnxSeam::rmbCreate(mailbox, link, callback, userData, messageCount,
                                      minimumSize, maximumSize, options);
        });
        std::lock_guard lock(mutex_);
        const wnxStatus status = nextLocked("rmbCreate");
        if (status == 0) {
            *mailbox = 7;
            callback_ = callback;
            userData_ = userData;
        }
        return status;
    }

    wnxStatus rmbSetMode(wnxRmbHandle mailbox, int32_t mode) override {
        if (passThrough)
            return pass("rmbSetMode", [&] { return WnxSeam::rmbSetMode(mailbox, mode); });
        joinLibrary();
        std::lock_guard lock(mutex_);
        receiving_ = mode == 2;
        return nextLocked("rmbSetMode");
    }

    wnxStatus rmbGetMessageCount(wnxRmbHandle mailbox, uint16_t* count) override {
        if (passThrough) return pass("rmbGetMessageCount", [&] {
            return WnxSeam::rmbGetMessageCount(mailbox, count);
        });
        std::lock_guard lock(mutex_);
        *count = static_cast<uint16_t>(delivered_.size());
        return 0;  // polled: not recorded
    }

    wnxStatus rmbGetMessage(wnxRmbHandle mailbox, uint8_t* frame, void* data, uint16_t* length,
                            uint32_t* timeStamp) override {
        if (passThrough) return pass("rmbGetMessage", [&] {
            return WnxSeam::rmbGetMessage(mailbox, frame, data, length, timeStamp);
        });
        std::lock_guard lock(mutex_);
        calls_.push_back("rmbGetMessage");
        if (delivered_.empty()) return 76;
        const Message m = delivered_.front();
        delivered_.pop_front();
        std::memcpy(frame, m.frame, sizeof m.frame);
        const size_t n = std::min<size_t>(m.data.size(), *length);
        std::memcpy(data, m.data.data(), n);
        *length = static_cast<uint16_t>(n);
        if (timeStamp != nullptr) *timeStamp = 0;
        return 0;
    }

    wnxStatus rmbDestroy(wnxRmbHandle mailbox) override {
        if (passThrough)
            return pass("rmbDestroy", [&] { return WnxSeam::rmbDestroy(mailbox); });
        joinLibrary();
        std::lock_guard lock(mutex_);
        callback_ = nullptr;
        return nextLocked("rmbDestroy");
    }

    // One service pass: while receiving, the waiting scripted messages reach the mailbox and
    // its callback runs (outside the double's lock, as the library runs it outside the
    // caller's).
    wnxStatus service() override {
        if (passThrough) {
            if (onService) onService();
            return pass("wnxService", [&] { return WnxSeam::service(); });
        }
        joinLibrary();
        if (onService) onService();
        wnxMailboxCallback callback = nullptr;
        void* userData = nullptr;
        wnxStatus status;
        {
            std::lock_guard lock(mutex_);
            status = nextLocked("wnxService");
            if (receiving_ && callback_ != nullptr && !messages_.empty()) {
                delivered_.insert(delivered_.end(), messages_.begin(), messages_.end());
                messages_.clear();
                callback = callback_;
                userData = userData_;
            }
        }
        if (callback != nullptr) {
            if (callbackOnOwnThread)
                library_ = std::thread([callback, userData] { callback(7, 0, userData); });
            else
                callback(7, 0, userData);
        }
        return status;
    }

  private:
    // Only the caller's thread starts and joins the library thread.
    void joinLibrary() {
        if (library_.joinable()) library_.join();
    }

    template <typename F>
    wnxStatus pass(const char* call, F&& f) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
        }
        return f();
    }
    wnxStatus next(const char* call) {
        std::lock_guard lock(mutex_);
        return nextLocked(call);
    }
    wnxStatus nextLocked(const char* call) {
        calls_.push_back(call);
        auto& queue = scripted_[call];
        if (queue.empty()) return 0;
        const wnxStatus status = queue.front();
        queue.pop_front();
        return status;
    }

    std::mutex mutex_;
    std::map<std::string, std::deque<wnxStatus>> scripted_;
    std::vector<std::string> calls_;
    std::vector<Open> opens_;
    std::vector<WNX_DEVICE> closed_;
    std::deque<Message> messages_, delivered_;
    wnxMailboxCallback callback_ = nullptr;
    void* userData_ = nullptr;
    bool receiving_ = false;
    WNX_DEVICE lastDevice_ = 0;
    std::thread library_;
    commlib::WnxSeamScope scope_;
};

}  // namespace commlib_api_test
