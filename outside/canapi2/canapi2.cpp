// The PEAK library stand-in: one process-wide record of hardware, nets and clients behind one
// lock (see canapi2/canapi2.h and canapi2/control.h).
#include "canapi2/canapi2.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "canapi2/control.h"
#include "win/sync.h"

// C linkage keeps the names unmangled for lookup by name, and default visibility exports them even
// in a build that hides symbols.
#define CANAPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Numbers index the arrays directly, so entry 0 of nets and clients stays unused and 0 can stand
// for no client.
constexpr size_t kSlots = 33;     // numbers 1-32
constexpr size_t kHardware = 17;  // numbers 1-16

// Net and time travel with the frame, because a client has one queue for all its nets and CAN_Read
// reports both.
struct Queued {
    CanApiMessage message;
    uint8_t net;
    uint32_t timeMs;
};

struct Net {
    bool registered = false;
    std::string name;
    uint8_t hardware = 0;
    uint16_t bitRate = 0;
};

// One registered client. Its connections are indexed by net number, while the identifier range and
// the event apply to all its nets together.
struct Client {
    bool registered = false;
    std::string name;
    win::Handle event = 0;
    std::array<bool, kSlots> connected{};
    uint32_t from = 1, to = 0;  // identifier range registered (empty until CAN_RegisterMsg)
    std::deque<Queued> queue;
};

// Everything the exported functions share. The mutex guards all of it: each export that touches
// the state locks once at its start, and the helpers rely on that.
struct Driver {
    std::mutex mutex;
    std::array<bool, kHardware> hardware{};
    std::array<Net, kSlots> nets{};
    std::array<Client, kSlots> clients{};
    int32_t registerNets = 0;
    // Frames accepted by CAN_Write, oldest first; injected frames are not added.
    std::vector<CanApiMessage> written;
    uint32_t writeAnswer = 0;
    // How many of the next writes get writeAnswer instead of being carried out.
    int32_t writeAnswers = 0;
    int32_t controllerResets = 0;
    // Stands in for the clock: it goes up by one with each accepted write.
    uint32_t ticks = 0;
};

Driver& driver() {
    static Driver d;
    return d;
}

bool validSlot(uint8_t n) {
    return n >= 1 && n < kSlots;
}

// Queues the frames to every client of the net but `except` whose range takes them, and sets
// each receiving client's event once.
void deliverLocked(Driver& d, uint8_t net, const CanApiMessage* messages, int32_t count,
                   uint32_t timeMs, uint8_t except) {
    // The caller already holds the mutex, which is not recursive, so none is taken here. Since
    // clients count from 1, an `except` of 0 leaves nobody out.
    for (size_t c = 1; c < kSlots; ++c) {
        Client& client = d.clients[c];
        if (c == except || !client.registered || !client.connected[net]) continue;
        bool any = false;
        for (int32_t i = 0; i < count; ++i) {
            const CanApiMessage& m = messages[i];
            const bool extended = m.type == 2;
            // Only type 2 frames are held against the range. A client with the initial range 1 to
            // 0 therefore gets no extended frames, but all others of its nets.
            if (extended && (m.id < client.from || m.id > client.to)) continue;
            client.queue.push_back({m, net, timeMs});
            any = true;
        }
        // Set after the frames are queued and once for the whole batch, so a woken client has to
        // read until the queue is empty, not one frame per event.
        if (any && client.event) win::setEvent(client.event);
    }
}

// Copies a value to the caller's buffer, which may be larger than the value but not smaller.
// Callers name T, since it fixes the width: a plain 1 would be an int and need four bytes instead
// of one.
template <class T>
uint32_t put(void* buffer, uint16_t size, T value) {
    if (!buffer || size < sizeof value) return kCanApiBadParameterValue;
    std::memcpy(buffer, &value, sizeof value);
    return 0;
}

}  // namespace

// Gives out the lowest free number, and kCanApiTooMany once all 32 are taken.
CANAPI_EXPORT uint32_t CAN_RegisterClient(const char* name, uint32_t, uint8_t* client) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    for (size_t c = 1; c < kSlots; ++c) {
        if (d.clients[c].registered) continue;
        d.clients[c] = Client{};
        d.clients[c].registered = true;
        d.clients[c].name = name ? name : "";
        *client = uint8_t(c);
        return 0;
    }
    return kCanApiTooMany;
}

// Queue, connections and range go with the client. The event handle is only forgotten, not closed.
CANAPI_EXPORT uint32_t CAN_RemoveClient(uint8_t client) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    if (!validSlot(client) || !d.clients[client].registered) return kCanApiNoClient;
    d.clients[client] = Client{};
    return 0;
}

// Drops the waiting frames only; connections, range and event stay.
CANAPI_EXPORT uint32_t CAN_ResetClient(uint8_t client) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    if (!validSlot(client) || !d.clients[client].registered) return kCanApiNoClient;
    d.clients[client].queue.clear();
    return 0;
}

CANAPI_EXPORT uint32_t CAN_ConnectToNet(uint8_t client, const char* netName, uint8_t* net) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    if (!validSlot(client) || !d.clients[client].registered) return kCanApiNoClient;
    if (!netName) return kCanApiNoNet;
    for (size_t n = 1; n < kSlots; ++n) {
        // The name must match exactly, and stored names are cut to 19 characters, so a net
        // registered with 25 is found only by its first 19. If two nets share a name, the lower
        // number wins.
        if (!d.nets[n].registered || d.nets[n].name != netName) continue;
        d.clients[client].connected[n] = true;
        *net = uint8_t(n);
        return 0;
    }
    return kCanApiNoNet;
}

CANAPI_EXPORT uint32_t CAN_DisconnectFromNet(uint8_t client, uint8_t net) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    if (!validSlot(client) || !d.clients[client].registered) return kCanApiNoClient;
    if (!validSlot(net)) return kCanApiNoNet;
    // Frames already queued from this net can still be read.
    d.clients[client].connected[net] = false;
    return 0;
}

CANAPI_EXPORT uint32_t CAN_SetClientParam(uint8_t client, uint16_t parameter, uint32_t value) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    if (!validSlot(client) || !d.clients[client].registered) return kCanApiNoClient;
    // 26 stores the event that deliverLocked sets; 27 is accepted without effect.
    if (parameter == 26)
        d.clients[client].event = value;
    else if (parameter != 27)
        return kCanApiBadParameterType;
    return 0;
}

CANAPI_EXPORT uint32_t CAN_GetClientParam(uint8_t client, uint16_t, void*, uint16_t) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    if (!validSlot(client) || !d.clients[client].registered) return kCanApiNoClient;
    return kCanApiBadParameterType;
}

CANAPI_EXPORT uint32_t CAN_Read(uint8_t client, CanApiMessage* message, uint8_t* net,
                                CanApiTime* time) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    if (!validSlot(client) || !d.clients[client].registered) return kCanApiNoClient;
    auto& queue = d.clients[client].queue;
    // The outputs are left untouched when nothing waits.
    if (queue.empty()) return kCanApiQueueEmpty;
    *message = queue.front().message;
    *net = queue.front().net;
    *time = CanApiTime{queue.front().timeMs, 0, 0};
    queue.pop_front();
    return 0;
}

CANAPI_EXPORT uint32_t CAN_Write(uint8_t client, uint8_t net, const CanApiMessage* message,
                                 const CanApiTime*) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    if (!validSlot(client) || !d.clients[client].registered) return kCanApiNoClient;
    if (!validSlot(net) || !d.clients[client].connected[net]) return kCanApiNoNet;
    // A prepared answer uses up one count, and that write is neither recorded nor delivered. With
    // a count of 2, the next two writes get the answer and the third goes through. Writes refused
    // by the checks above do not count.
    if (d.writeAnswers > 0) {
        --d.writeAnswers;
        return d.writeAnswer;
    }
    d.written.push_back(*message);
    // The tick is raised first, so the first write after a reset carries time 1. The sender does
    // not receive its own frame.
    deliverLocked(d, net, message, 1, ++d.ticks, client);
    return 0;
}

CANAPI_EXPORT uint32_t CAN_VersionInfo(char* text) {
    // The caller's buffer needs at least 32 bytes, 31 characters and the closing zero.
    std::strcpy(text, "PEAKCAN V 2.49.0.12 (in memory)");
    return 0;
}

CANAPI_EXPORT uint32_t CAN_RegisterMsg(uint8_t client, uint8_t net, const CanApiMessage* from,
                                       const CanApiMessage* to) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    if (!validSlot(client) || !d.clients[client].registered) return kCanApiNoClient;
    if (!validSlot(net)) return kCanApiNoNet;
    // The range belongs to the client, not to the net, and both ends are included. A later call
    // replaces it, even one for another net.
    d.clients[client].from = from->id;
    d.clients[client].to = to->id;
    return 0;
}

CANAPI_EXPORT uint32_t CAN_GetSystemTime(CanApiTime* time) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    *time = CanApiTime{d.ticks, 0, 0};
    return 0;
}

CANAPI_EXPORT uint32_t CAN_GetHwParam(uint8_t hardware, uint16_t parameter, void* buffer,
                                      uint16_t size) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    if (hardware >= kHardware || !d.hardware[hardware]) return kCanApiNoHardware;
    // Each parameter has a fixed width: one byte for 3, two for 59 and 60.
    switch (parameter) {
        case 3:
            return put<uint8_t>(buffer, size, 1);
        case 59:
            return put<uint16_t>(buffer, size, 4);
        case 60:
            return put<uint16_t>(buffer, size, 3);
        default:
            return kCanApiBadParameterType;
    }
}

CANAPI_EXPORT uint32_t CAN_SetHwParam(uint8_t hardware, uint16_t parameter, uint32_t) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    if (hardware >= kHardware || !d.hardware[hardware]) return kCanApiNoHardware;
    if (parameter != 90) return kCanApiBadParameterType;
    // Only counted, for canapiControllerResets; no net, client or queue changes.
    ++d.controllerResets;
    return 0;
}

CANAPI_EXPORT uint32_t CAN_GetNetParam(uint8_t net, uint16_t parameter, void* buffer,
                                       uint16_t size) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    if (!validSlot(net) || !d.nets[net].registered) return kCanApiNoNet;
    switch (parameter) {
        case 3:
            // The full 20 bytes are asked for even when the name is short. Clearing them first and
            // copying at most 19 leaves a closing zero.
            if (!buffer || size < 20) return kCanApiBadParameterValue;
            std::memset(buffer, 0, 20);
            std::memcpy(buffer, d.nets[net].name.data(),
                        std::min<size_t>(d.nets[net].name.size(), 19));
            return 0;
        case 7:
            return put<uint16_t>(buffer, size, d.nets[net].bitRate);
        case 19:
            return put<uint8_t>(buffer, size, d.nets[net].hardware);
        default:
            return kCanApiBadParameterType;
    }
}

CANAPI_EXPORT uint32_t CAN_GetDriverParam(uint16_t, void*, uint16_t) {
    return kCanApiBadParameterType;
}

CANAPI_EXPORT uint32_t CAN_RegisterNet(uint8_t net, const char* name, uint8_t hardware,
                                       uint16_t bitRate) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    if (!validSlot(net)) return kCanApiNoNet;
    if (hardware >= kHardware || !d.hardware[hardware]) return kCanApiNoHardware;
    // A number in use is refused, not overwritten; CAN_RemoveNet has to free it first.
    if (d.nets[net].registered) return kCanApiTooMany;
    // Cut to 19 characters so that the name and its closing zero fit the 20-byte buffers it is
    // read into.
    d.nets[net] =
        Net{true, name ? std::string(name).substr(0, 19) : std::string(), hardware, bitRate};
    // Counts successful registrations since the last reset; removing a net does not lower it.
    ++d.registerNets;
    return 0;
}

CANAPI_EXPORT uint32_t CAN_RemoveNet(uint8_t net) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    if (!validSlot(net) || !d.nets[net].registered) return kCanApiNoNet;
    d.nets[net] = Net{};
    // Otherwise a net registered later under the same number would deliver to clients that never
    // connected to it.
    for (Client& c : d.clients) c.connected[net] = false;
    return 0;
}

// Only tells whether the hardware is present; nothing is reset and controllerResets does not move.
CANAPI_EXPORT uint32_t CAN_ResetHardware(uint8_t hardware) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    return hardware < kHardware && d.hardware[hardware] ? 0 : kCanApiNoHardware;
}

CANAPI_EXPORT uint32_t CAN_Status(uint8_t hardware) {
    // Takes no lock itself, because the called function locks the same non-recursive mutex.
    return CAN_ResetHardware(hardware);
}

// ---- Control ----

CANAPI_EXPORT void canapiReset(void) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    d.hardware = {};
    d.nets = {};
    d.clients = {};
    d.registerNets = 0;
    d.written.clear();
    // writeAnswer may keep its old value, as it is not read while this count is 0.
    d.writeAnswers = 0;
    d.controllerResets = 0;
    d.ticks = 0;
}

CANAPI_EXPORT void canapiSetHardware(uint8_t hardware, int32_t present) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    // Taking hardware away leaves the nets registered on it in place.
    if (hardware < kHardware) d.hardware[hardware] = present != 0;
}

CANAPI_EXPORT int32_t canapiNet(uint8_t net, char* name20, uint8_t* hardware, uint16_t* bitRate) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    // On 0 the outputs are not written.
    if (!validSlot(net) || !d.nets[net].registered) return 0;
    std::snprintf(name20, 20, "%s", d.nets[net].name.c_str());
    *hardware = d.nets[net].hardware;
    *bitRate = d.nets[net].bitRate;
    return 1;
}

CANAPI_EXPORT int32_t canapiRegisterNetCount(void) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    return d.registerNets;
}

CANAPI_EXPORT void canapiInject(uint8_t net, const CanApiMessage* messages, int32_t count,
                                uint32_t timeMs) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    // Passes 0 as the sender, so every client connected to the net can receive. The time is the
    // caller's; neither the tick nor the written frames change.
    if (validSlot(net)) deliverLocked(d, net, messages, count, timeMs, 0);
}

CANAPI_EXPORT int32_t canapiQueued(uint8_t client) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    return validSlot(client) ? int32_t(d.clients[client].queue.size()) : 0;
}

CANAPI_EXPORT int32_t canapiWrittenCount(void) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    return int32_t(d.written.size());
}

CANAPI_EXPORT int32_t canapiWritten(int32_t index, CanApiMessage* message) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    // Index 0 is the oldest write. Reading removes nothing; the list grows until canapiReset.
    if (index < 0 || size_t(index) >= d.written.size()) return 0;
    *message = d.written[size_t(index)];
    return 1;
}

CANAPI_EXPORT void canapiSetWriteAnswer(uint32_t answer, int32_t count) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    // Replaces any answers still left over; a count of 0 returns to normal writes.
    d.writeAnswer = answer;
    d.writeAnswers = count;
}

CANAPI_EXPORT int32_t canapiControllerResets(void) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    return d.controllerResets;
}
