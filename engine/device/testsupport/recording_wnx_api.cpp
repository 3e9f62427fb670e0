#include "device_testsupport/recording_wnx_api.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace brastle::testing {
namespace {

std::string text(const char* s) { return s ? std::string("\"") + s + "\"" : "null"; }

std::string linkText(const WNX_DATA_LINK* link) {
    if (!link) return "link=null";
    std::ostringstream out;
    out << "device=" << link->device << " protocol=" << link->instructionProtocol
        << " timeout=" << link->timeoutMs << " tries=" << link->tries;
    return out.str();
}

}  // namespace

RecordingWnxApi::RecordingWnxApi() = default;

RecordingWnxApi::~RecordingWnxApi() { waitForCallbacks(); }

void RecordingWnxApi::script(const std::string& name, wnxStatus status) {
    std::lock_guard lock(mutex_);
    scripts_[name].push_back(status);
}

void RecordingWnxApi::scriptRequest(wnxStatus status) {
    std::lock_guard lock(mutex_);
    requestStatuses_.push_back(status);
}

void RecordingWnxApi::scriptReadData(std::vector<uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    readData_.push_back(std::move(bytes));
}

std::vector<RecordingWnxApi::Call> RecordingWnxApi::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> RecordingWnxApi::callNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const Call& call : calls_) names.push_back(call.name);
    return names;
}

size_t RecordingWnxApi::count(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(),
                                              [&](const Call& c) { return c.name == name; }));
}

void RecordingWnxApi::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void RecordingWnxApi::waitForCallbacks() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(callbackThreads_);
    }
    for (std::thread& thread : threads) thread.join();
}

wnxStatus RecordingWnxApi::nextLocked(const std::string& name) {
    auto found = scripts_.find(name);
    if (found == scripts_.end() || found->second.empty()) return 0;
    const wnxStatus status = found->second.front();
    found->second.pop_front();
    return status;
}

wnxStatus RecordingWnxApi::requestStatusLocked(const std::string& name) {
    auto found = scripts_.find(name);
    if (found != scripts_.end() && !found->second.empty()) return nextLocked(name);
    if (requestStatuses_.empty()) return 0;
    const wnxStatus status = requestStatuses_.front();
    requestStatuses_.pop_front();
    return status;
}

void RecordingWnxApi::recordLocked(std::string name, std::string args, std::vector<uint8_t> data) {
    calls_.push_back(Call{std::move(name), std::move(args), std::move(data)});
    called_.notify_all();
}

void RecordingWnxApi::waitForCall(const std::string& name) {
    std::unique_lock lock(mutex_);
    called_.wait(lock, [&] {
        return std::any_of(calls_.begin(), calls_.end(),
                           [&](const Call& call) { return call.name == name; });
    });
}

wnxStatus RecordingWnxApi::initialize() {
    std::lock_guard lock(mutex_);
    recordLocked("wnxInitialize", "");
    nextLocked("wnxInitialize");
    return 1;
}

void RecordingWnxApi::terminate() {
    std::lock_guard lock(mutex_);
    recordLocked("wnxTerminate", "");
}

wnxStatus RecordingWnxApi::openDevice(WNX_DEVICE* device, int32_t port, uint16_t irq,
                                      uint16_t pcPortAddr, uint32_t pcMemAddr, int32_t dlaType,
                                      int32_t linkProtocol, uint16_t dlaChannel, int32_t pcBaud,
                                      int32_t dlaBaud, const char* password, uint16_t piggyback,
                                      uint8_t* localAddress, uint8_t remoteAddress,
                                      wnxDeviceOptions* options) {
    std::lock_guard lock(mutex_);
    std::ostringstream args;
    args << "port=" << port << " irq=" << irq << " pcPortAddr=" << pcPortAddr
         << " pcMemAddr=" << pcMemAddr << " dla=" << dlaType << " protocol=" << linkProtocol
         << " channel=" << dlaChannel << " pcBaud=" << pcBaud << " dlaBaud=" << dlaBaud
         << " password=" << text(password) << " piggyback=" << piggyback << " local="
         << (localAddress ? std::to_string(*localAddress) : "null")
         << " remote=" << int{remoteAddress};
    if (options) {
        args << " options={name=" << text(options->name)
             << " protocolString=" << text(options->protocolString) << " word="
             << options->pcPortAddr << " flags=" << options->j1939Flags << "}";
    } else {
        args << " options=null";
    }
    recordLocked("wnxOpenDevice", args.str());
    const wnxStatus status = nextLocked("wnxOpenDevice");
    if (status != 0) return status;
    if (!device || !localAddress) return 64;
    if (claimedAddress) *localAddress = *claimedAddress;
    if (options) {
        options->dlaType = dlaType;
        options->linkProtocol = linkProtocol;
    }
    const WNX_DEVICE handle = nextDevice_++;
    Device& opened = devices_[handle];
    opened.info.port = port;
    opened.info.dlaType = dlaType;
    opened.info.dlaChannel = dlaChannel;
    opened.info.linkProtocol = linkProtocol;
    opened.info.dlaBaud = dlaBaud;
    opened.info.irq = irq;
    opened.info.pcBaud = pcBaud;
    opened.info.pcPortAddr = pcPortAddr;
    opened.info.pcMemAddr = pcMemAddr;
    opened.info.localAddress = *localAddress;
    opened.info.remoteAddress = remoteAddress;
    opened.info.linkHandle = 0x10000u | handle;
    *device = handle;
    return 0;
}

wnxStatus RecordingWnxApi::closeDevice(WNX_DEVICE device) {
    std::lock_guard lock(mutex_);
    recordLocked("wnxCloseDevice", "device=" + std::to_string(device));
    const wnxStatus status = nextLocked("wnxCloseDevice");
    if (status != 0) return status;
    return devices_.erase(device) ? 0 : 8;
}

wnxStatus RecordingWnxApi::getDeviceInfo(WNX_DEVICE device, wnxDeviceInfoRecord* info) {
    std::lock_guard lock(mutex_);
    recordLocked("wnxGetDeviceInfo", "device=" + std::to_string(device));
    const wnxStatus status = nextLocked("wnxGetDeviceInfo");
    if (status != 0) return status;
    auto found = devices_.find(device);
    if (found == devices_.end()) return 8;
    if (info) *info = found->second.info;
    return 0;
}

wnxStatus RecordingWnxApi::changeSingleInstOpt(WNX_DEVICE device, uint32_t options) {
    std::lock_guard lock(mutex_);
    recordLocked("wnxChangeSingleInstOpt",
                 "device=" + std::to_string(device) + " options=" + std::to_string(options));
    return nextLocked("wnxChangeSingleInstOpt");
}

wnxStatus RecordingWnxApi::setDefaultDeviceOptions(int32_t linkProtocol, int32_t dlaType,
                                                   wnxDeviceOptions* options) {
    std::lock_guard lock(mutex_);
    recordLocked("wnxSetDefaultDeviceOptions", "protocol=" + std::to_string(linkProtocol) +
                                                   " dla=" + std::to_string(dlaType));
    const wnxStatus status = nextLocked("wnxSetDefaultDeviceOptions");
    if (status != 0) return status;
    if (!options) return 64;
    *options = wnxDeviceOptions{};
    options->dlaType = dlaType;
    options->linkProtocol = linkProtocol;
    options->optionFlags = 1;
    options->localAddress = 249;
    return 0;
}

wnxStatus RecordingWnxApi::queueLocked(WNX_SET set, WNX_TAG* tag, Queued request) {
    auto found = sets_.find(set);
    if (found == sets_.end()) return 3;
    request.tag = nextTag_++;
    if (tag) *tag = reinterpret_cast<WNX_TAG>(request.tag);
    found->second.push_back(std::move(request));
    return 0;
}

wnxStatus RecordingWnxApi::read(const WNX_DATA_LINK* link, const WNX_READ_PARAMS* params,
                                void* buffer, uint32_t* length, WNX_SET set, WNX_TAG* tag) {
    std::lock_guard lock(mutex_);
    std::ostringstream args;
    args << linkText(link);
    if (params) {
        args << " length=" << params->length << " type=" << params->readType
             << " name=" << params->name << " address=" << params->address;
    }
    args << " set=" << set;
    recordLocked("wnxRead", args.str());
    if (!link) return 65;
    if (!params) return 69;
    if (!buffer) return 64;
    if (!length) return 67;
    Queued request;
    request.status = requestStatusLocked("wnxRead");
    request.buffer = buffer;
    request.length = length;
    request.wanted = params->length;
    if (!readData_.empty()) {
        request.reply = std::move(readData_.front());
        readData_.pop_front();
    }
    if (set != 0) return queueLocked(set, tag, std::move(request));
    if (request.status != 0) return request.status;
    const uint32_t copied =
        std::min<uint32_t>(request.wanted, static_cast<uint32_t>(request.reply.size()));
    std::memset(buffer, 0, request.wanted);
    if (copied) std::memcpy(buffer, request.reply.data(), copied);
    *length = request.reply.empty() ? request.wanted : copied;
    return 0;
}

wnxStatus RecordingWnxApi::write(const WNX_DATA_LINK* link, const WNX_WRITE_PARAMS* params,
                                 const void* data, WNX_SET set, WNX_TAG* tag) {
    std::lock_guard lock(mutex_);
    std::ostringstream args;
    args << linkText(link);
    std::vector<uint8_t> bytes;
    if (params) {
        args << " length=" << params->length << " type=" << params->writeType
             << " name=" << params->name << " address=" << params->address
             << " method=" << params->writeMethod;
        if (data) {
            const auto* begin = static_cast<const uint8_t*>(data);
            bytes.assign(begin, begin + params->length);
        }
    }
    args << " set=" << set;
    recordLocked("wnxWrite", args.str(), std::move(bytes));
    if (!link) return 65;
    if (!params) return 73;
    if (!data) return 64;
    Queued request;
    request.status = requestStatusLocked("wnxWrite");
    if (set != 0) return queueLocked(set, tag, std::move(request));
    return request.status;
}

wnxStatus RecordingWnxApi::command(const WNX_DATA_LINK* link, int32_t command, const void* data,
                                   uint16_t length, WNX_SET set, WNX_TAG* tag) {
    std::lock_guard lock(mutex_);
    std::ostringstream args;
    args << linkText(link) << " command=" << command << " length=" << length
         << " data=" << (data ? "given" : "null") << " set=" << set;
    std::vector<uint8_t> bytes;
    if (data && length) {
        const auto* begin = static_cast<const uint8_t*>(data);
        bytes.assign(begin, begin + length);
    }
    recordLocked("wnxCommand", args.str(), std::move(bytes));
    if (!link) return 65;
    Queued request;
    request.status = requestStatusLocked("wnxCommand");
    if (set != 0) return queueLocked(set, tag, std::move(request));
    return request.status;
}

wnxStatus RecordingWnxApi::createSet(WNX_SET* set) {
    std::lock_guard lock(mutex_);
    recordLocked("wnxCreateSet", "");
    const wnxStatus status = nextLocked("wnxCreateSet");
    if (status != 0) return status;
    const WNX_SET handle = nextSet_++;
    sets_[handle];
    if (set) *set = handle;
    return 0;
}

wnxStatus RecordingWnxApi::deleteSet(WNX_SET set) {
    std::lock_guard lock(mutex_);
    recordLocked("wnxDeleteSet", "set=" + std::to_string(set));
    const wnxStatus status = nextLocked("wnxDeleteSet");
    if (status != 0) return status;
    return sets_.erase(set) ? 0 : 3;
}

wnxStatus RecordingWnxApi::setMaxPendingReplies(WNX_SET set, uint16_t limit) {
    std::lock_guard lock(mutex_);
    recordLocked("wnxSetMaxPendingReplies",
                 "set=" + std::to_string(set) + " limit=" + std::to_string(limit));
    const wnxStatus status = nextLocked("wnxSetMaxPendingReplies");
    if (status != 0) return status;
    return sets_.count(set) ? 0 : 3;
}

wnxStatus RecordingWnxApi::processSet(WNX_SET set, const wnxProcessOptions* options) {
    std::unique_lock lock(mutex_);
    std::ostringstream args;
    args << "set=" << set;
    if (options) args << " options=0x" << std::hex << options->options << " mode=" << options->mode;
    recordLocked("wnxProcessSet", args.str());
    wnxStatus status = nextLocked("wnxProcessSet");
    if (status != 0) return status;
    auto found = sets_.find(set);
    if (found == sets_.end()) return 3;
    for (Queued& request : found->second) {
        if (request.status != 0) {
            status = 87;
            continue;
        }
        if (!request.buffer) continue;
        const uint32_t copied =
            std::min<uint32_t>(request.wanted, static_cast<uint32_t>(request.reply.size()));
        std::memset(request.buffer, 0, request.wanted);
        if (copied) std::memcpy(request.buffer, request.reply.data(), copied);
        *request.length = request.reply.empty() ? request.wanted : copied;
    }
    if (options && (options->mode & WNX_MODE_ASYNC) && options->callback) {
        const wnxSetCallback callback = options->callback;
        void* userData = options->userData;
        callbackThreads_.emplace_back([callback, status, set, userData] {
            callback(status, set, userData);
        });
        return 0;
    }
    return status;
}

wnxStatus RecordingWnxApi::getSetError(WNX_SET set, WNX_TAG* tag, int32_t mode) {
    std::lock_guard lock(mutex_);
    recordLocked("wnxGetSetError", "set=" + std::to_string(set) + " mode=" + std::to_string(mode));
    const wnxStatus scripted = nextLocked("wnxGetSetError");
    if (scripted != 0) return scripted;
    auto found = sets_.find(set);
    if (found == sets_.end()) return 3;
    if (!tag) return 64;
    if (mode != 2) return 17;  // only the look-up by tag is needed by the device
    for (const Queued& request : found->second) {
        if (request.tag == reinterpret_cast<uintptr_t>(*tag)) return request.status;
    }
    return 17;
}

}  // namespace brastle::testing
