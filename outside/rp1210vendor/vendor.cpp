// The RP1210A vendor stand-in: one process-wide record of clients, commands and messages
// (vendor_control.h); the RP1210A calls answer from it.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "rp1210vendor/vendor_control.h"

#define VENDOR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int16_t kInvalidClient = -129;
constexpr int16_t kMessageTooLong = 141;

using Bytes = std::vector<uint8_t>;

struct Client {
    bool connected = true;
    std::deque<Bytes> queue;
};

struct Vendor {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int16_t, Client> clients;
    int16_t nextClient = 0;
    int32_t connects = 0;
    int16_t lastAppPacketizing = -1;
    std::map<int16_t, std::vector<Bytes>> commands;
    std::vector<Bytes> sent;
    int16_t sendAnswer = 0;
    int32_t sendAnswers = 0;
    int16_t protectAnswer = 0;
    uint8_t hardwareStatus[16] = {};
    int32_t strayReads = 0;
};

Vendor& vendor() {
    static Vendor v;
    return v;
}

Bytes bytesOf(const void* data, int size) {
    const auto* p = static_cast<const uint8_t*>(data);
    return size > 0 && p ? Bytes(p, p + size) : Bytes{};
}

int16_t copyOut(const Bytes& from, uint8_t* to, int16_t size) {
    const auto n = int16_t(std::min<size_t>(from.size(), size_t(std::max<int16_t>(size, 0))));
    if (n > 0) std::memcpy(to, from.data(), size_t(n));
    return int16_t(from.size());
}

}  // namespace

VENDOR_EXPORT int16_t RP1210_ClientConnect(void*, int16_t, const char*, int32_t, int32_t,
                                           int16_t appPacketizing) {
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    ++v.connects;
    v.lastAppPacketizing = appPacketizing;
    const int16_t id = v.nextClient++;
    v.clients[id] = Client{};
    return id;
}

VENDOR_EXPORT int16_t RP1210_ClientDisconnect(int16_t client) {
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    auto it = v.clients.find(client);
    if (it == v.clients.end() || !it->second.connected) return -kInvalidClient;
    it->second.connected = false;
    v.changed.notify_all();
    return 0;
}

VENDOR_EXPORT int16_t RP1210_SendMessage(int16_t client, const char* message, int16_t size, int16_t,
                                         int16_t) {
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    auto it = v.clients.find(client);
    if (it == v.clients.end() || !it->second.connected) return -kInvalidClient;
    if (v.sendAnswers > 0) {
        --v.sendAnswers;
        return v.sendAnswer;
    }
    v.sent.push_back(bytesOf(message, size));
    return 0;
}

VENDOR_EXPORT int16_t RP1210_ReadMessage(int16_t client, char* buffer, int16_t size, int16_t) {
    Vendor& v = vendor();
    std::unique_lock lock(v.mutex);
    auto it = v.clients.find(client);
    if (it == v.clients.end()) {
        ++v.strayReads;
        return kInvalidClient;
    }
    Client& c = it->second;
    v.changed.wait(lock, [&] { return !c.connected || !c.queue.empty(); });
    if (c.queue.empty()) return kInvalidClient;
    Bytes message = std::move(c.queue.front());
    c.queue.pop_front();
    if (!buffer || size < 0 || message.size() > size_t(size)) return -kMessageTooLong;
    std::memcpy(buffer, message.data(), message.size());
    return int16_t(message.size());
}

VENDOR_EXPORT int16_t RP1210_SendCommand(int16_t command, int16_t client, const char* bytes,
                                         int16_t size) {
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    if (!v.clients.contains(client)) return -kInvalidClient;
    v.commands[command].push_back(bytesOf(bytes, size));
    return command == 19 ? v.protectAnswer : 0;
}

VENDOR_EXPORT void RP1210_ReadVersion(char* dllMajor, char* dllMinor, char* apiMajor,
                                      char* apiMinor) {
    *dllMajor = '3';
    *dllMinor = '1';
    *apiMajor = '2';
    *apiMinor = '0';
}

VENDOR_EXPORT int16_t RP1210_GetHardwareStatus(int16_t, char* info, int16_t size, int16_t) {
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    std::memcpy(info, v.hardwareStatus, size_t(std::clamp<int16_t>(size, 0, 16)));
    return 0;
}

VENDOR_EXPORT void vendorReset(void) {
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    v.clients.clear();
    v.nextClient = 0;
    v.connects = 0;
    v.lastAppPacketizing = -1;
    v.commands.clear();
    v.sent.clear();
    v.sendAnswers = 0;
    v.protectAnswer = 0;
    std::memset(v.hardwareStatus, 0, sizeof v.hardwareStatus);
    v.strayReads = 0;
}

VENDOR_EXPORT void vendorQueueMessage(int16_t client, const uint8_t* bytes, int16_t size) {
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    v.clients[client].queue.push_back(bytesOf(bytes, size));
    v.changed.notify_all();
}

VENDOR_EXPORT void vendorSetSendAnswer(int16_t answer, int32_t count) {
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    v.sendAnswer = answer;
    v.sendAnswers = count;
}

VENDOR_EXPORT void vendorSetProtectAnswer(int16_t answer) {
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    v.protectAnswer = answer;
}

VENDOR_EXPORT void vendorSetHardwareStatus(const uint8_t* bytes16) {
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    std::memcpy(v.hardwareStatus, bytes16, 16);
}

VENDOR_EXPORT int32_t vendorConnectCount(void) {
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    return v.connects;
}

VENDOR_EXPORT int16_t vendorLastAppPacketizing(void) {
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    return v.lastAppPacketizing;
}

VENDOR_EXPORT int32_t vendorCommandCount(int16_t command) {
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    auto it = v.commands.find(command);
    return it == v.commands.end() ? 0 : int32_t(it->second.size());
}

VENDOR_EXPORT int16_t vendorLastCommand(int16_t command, uint8_t* bytes, int16_t size) {
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    auto it = v.commands.find(command);
    if (it == v.commands.end() || it->second.empty()) return -1;
    return copyOut(it->second.back(), bytes, size);
}

VENDOR_EXPORT int32_t vendorSentCount(void) {
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    return int32_t(v.sent.size());
}

VENDOR_EXPORT int16_t vendorSentMessage(int32_t index, uint8_t* bytes, int16_t size) {
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    if (index < 0 || size_t(index) >= v.sent.size()) return -1;
    return copyOut(v.sent[size_t(index)], bytes, size);
}

VENDOR_EXPORT int32_t vendorStrayReads(void) {
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    return v.strayReads;
}
