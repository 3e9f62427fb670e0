// What tells the three device libraries apart: names, slot counts, the caller's event-set
// layout, how OpenKAVOhw's address becomes a connection key, the control codes, and how a
// broken link is handled. The rest of the exports and the connection manager is shared code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace layers {

enum class LayerKind : uint8_t { travet, glimmet, narwel };

struct LayerProfile {
    LayerKind kind;
    std::string_view name;           // "travet": names of the shared objects
    std::string_view iniFileName;    // "travet.ini", beside the library
    std::string_view traceBaseName;  // "travet": trace file "travet.dmp"
    uint32_t slotCount;              // connection slots (4 USB, 1 otherwise)
    uint32_t eventPairs;             // pairs in the caller's CommEventSet layout
    bool usbControls;                // USB control codes 1..4 (others give 0); wake/suspend give 0
    bool ioFailsOnBrokenLink;        // ReadData/WriteData answer -1 on a broken link
    bool dropOnBrokenLink;           // ... and drop the connection at once (Bluetooth)
    bool closeDropsFaulted;          // CloseKAVO drops a faulted connection at once (TCP)
    bool reopenRefusesFaulted;       // a faulted closed-pending connection is rebuilt (TCP)
    bool repeatRequests;             // a refused request is asked again until the time-out (TCP)

    // Names of the objects shared between processes.
    std::string mutexName() const;               // "brenlow_travet_gdb_mutex_v1"
    std::string tableName() const;               // "brenlow_travet_gdb_fv_v1"
    std::string signalName(uint32_t pid) const;  // "brenlow_travet_signal_v1_<pid hex>"
    std::string answerName(uint32_t pid, uint32_t request) const;  // ..._<pid>_<request>
};

const LayerProfile& travetProfile();
const LayerProfile& glimmetProfile();
const LayerProfile& narwelProfile();
const LayerProfile& profileOf(LayerKind kind);

// Connection keys from OpenKAVOhw's address argument. Bluetooth: the number of a "COM%d"
// name, -1 when it does not parse. TCP: the dotted IPv4 address, else the first IPv4 address
// the name resolves to (in network byte order, as the socket calls take it), else 0xFFFFFFFF.
uint32_t comPortKey(const char* name);
uint32_t hostAddressKey(const char* name);

}  // namespace layers
