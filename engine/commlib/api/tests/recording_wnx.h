// RecordingWnx: a data-link seam for the port's tests. Installed for its lifetime, it records
// every call with its arguments (the open's options and password copied, as the library sees
// them at the call, and the password's buffer kept, as the library keeps it), answers each
// call with its next scripted status (0 when none is left), hands out device handles 1, 2,
// ..., fills adapter information records from `info` and serves a receive mailbox from scripted
// messages: `service` runs the mailbox callback while messages wait and receiving is on, as the
// library's service pass does.
//
// Request sets: sets get handles 1, 2, ...; every read, write and command is kept as a
// Request with its records copied as handed over. A processing attempt asks `onProcess` for
// the status of each request still in the set (0 when unset; a read's buffer is then filled
// from `readAnswer` and its length written back through the caller's pointer, as the library
// writes it while processing), answers 87 when any failed, and the set's error walk (modes 0 and 1)
// and the per-request query (mode 2; 17 for a request taken out of the set) report them.
//
// With passThrough set, every call goes on to the real library instead and is only counted.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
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
        // The caller's buffer itself, which the library keeps for the device's life and reads
        // again when it needs the password.
        const char* heldPassword;
    };
    struct Message {
        uint8_t frame[7];
        std::vector<uint8_t> data;
    };

    struct Request {
        std::string call;  // "wnxRead", "wnxWrite" or "wnxCommand"
        WNX_SET set;
        WNX_DATA_LINK link;
        std::vector<uint32_t> words;  // the read or write parameters
        int32_t command;
        std::vector<uint8_t> data;    // written or command bytes
        void* buffer;                 // a read's buffer
        uint32_t length;
        uint32_t* lengthOut = nullptr;  // where a read in a set is told its length
        bool removed = false;
        wnxStatus status = 0;
        size_t index = 0;  // the order of queueing
    };
    struct Processing {
        WNX_SET set;
        wnxProcessOptions options;
        size_t pending;  // requests still in the set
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
    std::vector<Request> requests() {
        std::lock_guard lock(mutex_);
        std::vector<Request> out;
        for (const auto& r : requests_) out.push_back(*r);
        return out;
    }
    std::vector<Processing> processings() {
        std::lock_guard lock(mutex_);
        return processings_;
    }
    std::vector<uint8_t> readAnswer;
    std::function<wnxStatus(Request&)> onProcess;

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
                  {}, {}, password};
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

    wnxStatus createSet(WNX_SET* set) override {
        if (passThrough) return pass("wnxCreateSet", [&] { return WnxSeam::createSet(set); });
        std::lock_guard lock(mutex_);
        const wnxStatus status = nextLocked("wnxCreateSet");
        if (status == 0) *set = ++lastSet_;
        return status;
    }
    wnxStatus deleteSet(WNX_SET set) override {
        if (passThrough) return pass("wnxDeleteSet", [&] { return WnxSeam::deleteSet(set); });
        return next("wnxDeleteSet");
    }
    wnxStatus processSet(WNX_SET set, const wnxProcessOptions* options) override {
        if (passThrough)
            return pass("wnxProcessSet", [&] { return WnxSeam::processSet(set, options); });
        std::lock_guard lock(mutex_);
        calls_.push_back("wnxProcessSet");
        size_t pending = 0;
        wnxStatus result = 0;
        for (auto& r : requests_) {
            if (r->set != set || r->removed) continue;
            ++pending;
            r->status = onProcess ? onProcess(*r) : 0;
            if (r->status == 0 && r->call == "wnxRead" && r->buffer != nullptr && !readAnswer.empty())
                std::memcpy(r->buffer, readAnswer.data(), std::min<size_t>(readAnswer.size(), r->length));
            if (r->status == 0 && r->lengthOut != nullptr) *r->lengthOut = r->length;
            if (r->status != 0) result = 87;
        }
        processings_.push_back({set, *options, pending});
        return result;
    }
    wnxStatus getSetError(WNX_SET set, WNX_TAG* tag, int32_t mode) override {
        if (passThrough)
            return pass("wnxGetSetError", [&] { return WnxSeam::getSetError(set, tag, mode); });
        std::lock_guard lock(mutex_);
        if (mode == 2) {
            Request* r = static_cast<Request*>(*tag);
            return r->removed ? 17 : r->status;
        }
        bool after = mode == 0;
        for (auto& r : requests_) {
            if (!after) {
                after = r.get() == *tag;
                continue;
            }
            if (r->set != set || r->removed) continue;
            *tag = r.get();
            return r->status;
        }
        return 7;
    }
    wnxStatus removeFromSet(WNX_SET set, WNX_TAG tag) override {
        if (passThrough)
            return pass("wnxRemoveFromSet", [&] { return WnxSeam::removeFromSet(set, tag); });
        std::lock_guard lock(mutex_);
        calls_.push_back("wnxRemoveFromSet");
        static_cast<Request*>(tag)->removed = true;
        return 0;
    }
    wnxStatus read(const WNX_DATA_LINK* link, const WNX_READ_PARAMS* params, void* buffer,
                   uint32_t* length, WNX_SET set, WNX_TAG* tag) override {
        if (passThrough) return pass("wnxRead", [&] {
            return WnxSeam::read(link, params, buffer, length, set, tag);
        });
        std::lock_guard lock(mutex_);
        Request& r = queue("wnxRead", set, link, params, sizeof *params, tag);
        r.buffer = buffer;
        r.length = *length;
        if (set != 0) r.lengthOut = length;
        // Outside a set the request runs at once.
        if (set == 0 && buffer != nullptr && !readAnswer.empty())
            std::memcpy(buffer, readAnswer.data(), std::min<size_t>(readAnswer.size(), *length));
        return nextLocked("wnxRead");
    }
    wnxStatus write(const WNX_DATA_LINK* link, const WNX_WRITE_PARAMS* params, const void* data,
                    WNX_SET set, WNX_TAG* tag) override {
        if (passThrough)
            return pass("wnxWrite", [&] { return WnxSeam::write(link, params, data, set, tag); });
        std::lock_guard lock(mutex_);
        Request& r = queue("wnxWrite", set, link, params, sizeof *params, tag);
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The length word holds the length on the name protocols, its low byte on 6.
        const int32_t instruction = link->instructionProtocol;
        const uint32_t n = instruction == 6 ? (params->length & 0xFF)
                           : instruction == 9 ? 0
                                              : params->length;
        r.data.assign(bytes, bytes + n);
        return nextLocked("wnxWrite");
    }
    wnxStatus command(const WNX_DATA_LINK* link, int32_t command, const void* data,
                      uint16_t length, WNX_SET set, WNX_TAG* tag) override {
        if (passThrough) return pass("wnxCommand", [&] {
            return WnxSeam::command(link, command, data, length, set, tag);
        });
        std::lock_guard lock(mutex_);
        Request& r = queue("wnxCommand", set, link, nullptr, 0, tag);
        r.command = command;
        if (data != nullptr) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            r.data.assign(bytes, bytes + length);
        }
        return nextLocked("wnxCommand");
    }

  private:
    Request& queue(const char* call, WNX_SET set, const WNX_DATA_LINK* link, const void* params,
                   size_t size, WNX_TAG* tag) {
        auto r = std::make_unique<Request>();
        r->call = call;
        r->set = set;
        r->link = *link;
        r->words.resize(size / 4);
        if (params != nullptr) std::memcpy(r->words.data(), params, r->words.size() * 4);
        r->command = 0;
        r->buffer = nullptr;
        r->length = 0;
        r->index = requests_.size();
        *tag = r.get();
        requests_.push_back(std::move(r));
        return *requests_.back();
    }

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
    WNX_SET lastSet_ = 0;
    std::vector<std::unique_ptr<Request>> requests_;
    std::vector<Processing> processings_;
    std::thread library_;
    commlib::WnxSeamScope scope_;
};

}  // namespace commlib_api_test
