// The RP1210A vendor stand-in: one process-wide record of clients, commands and messages
// (vendor_control.h); the RP1210A calls answer from it. Its clients share one bus per protocol,
// as the clients of one adapter do: a message one of them sends reaches every other client of
// the same protocol whose filters pass it (never the sender), in the layout RP1210_ReadMessage
// gives it.
//
// Like an adapter's own RP1210A library it also has the three administration functions the
// runtime host's plug-ins bind by the same library name: it latches no adapter errors.
//
// It stands for an outside library, whose cost is not the system's: each RP1210A call charges
// the CPU time it takes on the calling thread to that thread's record, so that a benchmark can
// count the vendor's time apart (vendorCpuNanoseconds).
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "rp1210vendor/vendor_control.h"

#define VENDOR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int16_t kInvalidClient = -129;
constexpr int16_t kMessageTooLong = 141;

// RP1210A commands that decide what a client receives.
constexpr int16_t kCmdPassAll = 3;
constexpr int16_t kCmdJ1939Filter = 4;
// J1939 filter flags: which of the filter's fields must match.
constexpr uint8_t kFilterPgn = 0x01;
constexpr uint8_t kFilterPriority = 0x02;
constexpr uint8_t kFilterSource = 0x04;
constexpr uint8_t kFilterDestination = 0x08;
constexpr size_t kJ1939FilterSize = 7;  // flags, PGN (3, low byte first), priority, source, dest
constexpr size_t kJ1939SendHead = 6;    // PGN (3), how/priority, source, destination
constexpr size_t kJ1708SendHead = 1;    // priority, then the message from its MID on

using Bytes = std::vector<uint8_t>;

enum class Bus { J1939, J1708, Other };

struct Client {
    bool connected = true;
    Bus bus = Bus::Other;
    bool passAll = false;
    std::vector<Bytes> j1939Filters;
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

// The CPU time the RP1210A calls took on one thread, and the thread's name when it first called.
struct ThreadCharge {
    std::string name;
    std::atomic<int64_t> nanoseconds{0};
};

struct Charges {
    std::mutex mutex;
    std::list<ThreadCharge> threads;  // never shrinks: each thread keeps its record's address
    std::map<pid_t, ThreadCharge*> byThread;
};

Charges& charges() {
    static Charges c;
    return c;
}

// Found by the kernel's thread id rather than kept in a thread_local: this library is opened
// after the program starts, so such data would be a dynamic TLS block, which the leak checker's
// scan of the threads at exit sizes from the allocator's header and may read far past.
ThreadCharge& threadCharge() {
    const pid_t id = pid_t(syscall(SYS_gettid));
    Charges& c = charges();
    std::lock_guard lock(c.mutex);
    ThreadCharge*& mine = c.byThread[id];
    if (mine == nullptr) {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        mine = &c.threads.emplace_back();
        mine->name = name;
    }
    return *mine;
}

int64_t threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Charges the CPU time of the call it lives in to the calling thread.
class CpuCharge {
  public:
    CpuCharge() : record_(threadCharge()), start_(threadCpuNanoseconds()) {}
    ~CpuCharge() { record_.nanoseconds.fetch_add(threadCpuNanoseconds() - start_); }
    CpuCharge(const CpuCharge&) = delete;
    CpuCharge& operator=(const CpuCharge&) = delete;

  private:
    ThreadCharge& record_;
    int64_t start_;
};

// The protocol named by a connect's protocol string ("J1939", "J1708:Baud=Auto" ...).
Bus busOf(const char* protocol) {
    const std::string name = protocol ? std::string(protocol).substr(0, 5) : std::string();
    if (name == "J1939") return Bus::J1939;
    if (name == "J1708") return Bus::J1708;
    return Bus::Other;
}

uint32_t vendorTimestampMs() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool passesJ1939Filter(const Bytes& filter, const uint8_t* sent) {
    const uint8_t flags = filter[0];
    if ((flags & kFilterPgn) && !std::equal(filter.begin() + 1, filter.begin() + 4, sent))
        return false;
    if ((flags & kFilterPriority) && filter[4] != (sent[3] & 0x07)) return false;
    if ((flags & kFilterSource) && filter[5] != sent[4]) return false;
    if ((flags & kFilterDestination) && filter[6] != sent[5]) return false;
    return true;
}

bool receives(const Client& c, Bus bus, const Bytes& sent) {
    if (!c.connected || c.bus != bus) return false;
    if (c.passAll) return true;
    if (bus != Bus::J1939) return false;
    return std::any_of(c.j1939Filters.begin(), c.j1939Filters.end(),
                       [&](const Bytes& f) { return passesJ1939Filter(f, sent.data()); });
}

// A sent message as a reader gets it: a 4-byte time stamp (most significant byte first), then
// for J1939 the sent head and data as they were, for J1708 the message without its priority.
Bytes receivedForm(Bus bus, const Bytes& sent) {
    const uint32_t stamp = vendorTimestampMs();
    Bytes message{uint8_t(stamp >> 24), uint8_t(stamp >> 16), uint8_t(stamp >> 8), uint8_t(stamp)};
    const size_t skip = bus == Bus::J1708 ? kJ1708SendHead : 0;
    message.insert(message.end(), sent.begin() + long(skip), sent.end());
    return message;
}

void deliverLocked(Vendor& v, int16_t sender, const Bytes& sent) {
    const Bus bus = v.clients[sender].bus;
    const size_t head = bus == Bus::J1939 ? kJ1939SendHead : kJ1708SendHead;
    if (bus == Bus::Other || sent.size() < head) return;
    bool any = false;
    for (auto& [id, client] : v.clients) {
        if (id == sender || !receives(client, bus, sent)) continue;
        client.queue.push_back(receivedForm(bus, sent));
        any = true;
    }
    if (any) v.changed.notify_all();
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

VENDOR_EXPORT int16_t RP1210_ClientConnect(void*, int16_t, const char* protocol, int32_t, int32_t,
                                           int16_t appPacketizing) {
    const CpuCharge charge;
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    ++v.connects;
    v.lastAppPacketizing = appPacketizing;
    const int16_t id = v.nextClient++;
    v.clients[id] = Client{};
    v.clients[id].bus = busOf(protocol);
    return id;
}

VENDOR_EXPORT int16_t RP1210_ClientDisconnect(int16_t client) {
    const CpuCharge charge;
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
    const CpuCharge charge;
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    auto it = v.clients.find(client);
    if (it == v.clients.end() || !it->second.connected) return -kInvalidClient;
    if (v.sendAnswers > 0) {
        --v.sendAnswers;
        return v.sendAnswer;
    }
    v.sent.push_back(bytesOf(message, size));
    deliverLocked(v, client, v.sent.back());
    return 0;
}

VENDOR_EXPORT int16_t RP1210_ReadMessage(int16_t client, char* buffer, int16_t size, int16_t) {
    const CpuCharge charge;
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
    const CpuCharge charge;
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    auto it = v.clients.find(client);
    if (it == v.clients.end()) return -kInvalidClient;
    v.commands[command].push_back(bytesOf(bytes, size));
    if (command == kCmdPassAll) it->second.passAll = true;
    if (command == kCmdJ1939Filter && size >= int16_t(kJ1939FilterSize))
        it->second.j1939Filters.push_back(bytesOf(bytes, int(kJ1939FilterSize)));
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
    const CpuCharge charge;
    Vendor& v = vendor();
    std::lock_guard lock(v.mutex);
    std::memcpy(info, v.hardwareStatus, size_t(std::clamp<int16_t>(size, 0, 16)));
    return 0;
}

VENDOR_EXPORT int32_t adminInit(const char*, uint32_t) {
    return 1;
}

VENDOR_EXPORT void adminResetError(void) {}

VENDOR_EXPORT int32_t adminGetError(void) {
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

VENDOR_EXPORT int64_t vendorCpuNanoseconds(const char* excludedPrefix) {
    const std::string excluded = excludedPrefix ? excludedPrefix : "";
    Charges& c = charges();
    std::lock_guard lock(c.mutex);
    int64_t total = 0;
    for (const ThreadCharge& thread : c.threads)
        if (excluded.empty() || thread.name.compare(0, excluded.size(), excluded) != 0)
            total += thread.nanoseconds.load();
    return total;
}
