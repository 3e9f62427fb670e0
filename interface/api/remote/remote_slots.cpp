// The slot table of the remote API client (remote_slots.h).
#include "remote/remote_slots.h"

#include <cstdlib>
#include <cstring>

#include "admin/api_state.h"
#include "base/text.h"
#include "binding/siblings.h"
#include "config/software_config.h"
#include "remote/remote_trace_link.h"

namespace kavolib::remote {
namespace {

// Keeps a fixed table of slots and takes each one from opening to closing. Opening picks a slot by
// host, gives it buffers, trace settings and a trace file, and then connects its link; later calls
// reach it by index through usableSlot. Closing and resetting both stop the link before the trace
// file and window go. A link's receive thread is handed the slot's shared trace sink, not the
// slot, so it does not depend on the slot's other fields.
struct SlotTable {
    std::array<RemoteSlot, kSlotCount> slots;
    bool setUp = false;
    uint32_t timeout = kDefaultTimeoutMs + kDefaultReceiveMs;
};

// Never destroyed: links and their threads may outlive static destruction at process exit.
SlotTable& table() {
    static auto* t = new SlotTable;
    return *t;
}

void setUpTableOnce() {
    SlotTable& t = table();
    // Sinks are made once per set-up, because a running receive thread may share them. After
    // resetAllSlots the next open makes new ones.
    if (t.setUp) return;
    for (int32_t i = 0; i < kSlotCount; ++i) {
        RemoteSlot& slot = t.slots[std::size_t(i)];
        slot.trace = std::make_shared<TraceSink>();
        slot.trace->slot = i;
    }
    t.setUp = true;
}

std::shared_ptr<Buffer> newBuffer(std::size_t size) { return std::make_shared<Buffer>(size); }

void allocateBuffers(RemoteSlot& slot) {
    // Only missing buffers are made, so a slot that is opened again keeps those it has.
    for (BufferPair* pair : {&slot.pairA, &slot.pairB}) {
        if (!pair->request) pair->request = newBuffer(kBufferSize);
        if (!pair->answer) pair->answer = newBuffer(kBufferSize);
    }
    if (!slot.result) slot.result = newBuffer(kResultBufferSize);
}

void freeSlot(RemoteSlot& slot) {
    // This only marks the slot free. Buffers, cache and record stay, and callers must have dealt
    // with the link before.
    slot.inUse = false;
    slot.host.clear();
}

}  // namespace

void openInterfaceTraceFile(RemoteSlot& slot) {
    // A file that is already open is kept; opening again would overwrite its handle and leave
    // nothing to close it with.
    if (slot.trace->interfaceTraceFile != -1) return;
    const TKavoSysIni* system = systemSection();
    // Unit letter A gives "ifhA.trc"; without a unit name the letter is NUL and the name is
    // "ifh.trc".
    const std::string name = std::string("ifh") + slot.unitLetter + ".trc";
    int32_t handle = -1;
    bound::traceInit(&handle, system ? system->tracePath : nullptr, name.c_str(), 1);
    slot.trace->interfaceTraceFile = handle;
}

void closeInterfaceTraceFile(RemoteSlot& slot) {
    // Taking the handle and storing -1 in one step means a second close finds nothing to close.
    const int32_t handle = slot.trace->interfaceTraceFile.exchange(-1);
    if (handle != -1) bound::traceClose(handle);
}

RemoteSlot* usableSlot(int32_t slot) {
    if (slot < 0 || slot >= kSlotCount || !table().setUp) return nullptr;
    RemoteSlot& s = table().slots[std::size_t(slot)];
    // In use does not mean connected: the link may have been lost since, which slotConnected tests
    // separately.
    return s.inUse ? &s : nullptr;
}

bool slotConnected(int32_t slot) {
    const RemoteSlot* s = usableSlot(slot);
    return s && s->link && s->link->connected();
}

uint32_t remoteTimeout() { return table().timeout; }
void setRemoteTimeout(uint32_t ms) { table().timeout = ms; }

uint16_t serverPort() {
    if (const char* text = std::getenv("KAVO_REMOTE_PORT")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        // The whole text must be a number in range: "5680" is taken, while "5680x", "0" and
        // "70000" fall back to the default port.
        if (end != text && *end == 0 && value > 0 && value <= 65535) return uint16_t(value);
    }
    return kDefaultPort;
}

BufferPair& pairOf(RemoteSlot& slot, bool pairB) { return pairB ? slot.pairB : slot.pairA; }

int16_t openSlot(int32_t* slotOut, const std::string& host, const ConnectRecord& record) {
    *slotOut = -1;
    setUpTableOnce();
    SlotTable& t = table();
    int32_t index = -1;
    // A slot already serving this host, whatever the letter case, is preferred; the second loop
    // takes the first free slot only when none was found.
    for (int32_t i = 0; i < kSlotCount && index < 0; ++i) {
        const RemoteSlot& s = t.slots[std::size_t(i)];
        if (s.inUse && base::ansiEqualNoCase(s.host, host)) index = i;
    }
    for (int32_t i = 0; i < kSlotCount && index < 0; ++i) {
        RemoteSlot& s = t.slots[std::size_t(i)];
        if (s.inUse) continue;
        s.host = host.substr(0, kMaxHostLength);
        s.inUse = true;
        index = i;
    }
    if (index < 0) return toApi(ifh::kInitialization);
    RemoteSlot& slot = t.slots[std::size_t(index)];

    allocateBuffers(slot);
    const TKavoSysIni* system = systemSection();
    slot.systemTraceLevel = int16_t(system ? system->systemTraceIfh : 0);
    slot.unitLetter[0] = record.unitName.empty() ? 0 : record.unitName[0];
    if (record.hasDevice) {
        slot.interfaceTraceLevel = int16_t(record.ifhTrace);
        slot.comTraceLevel = int16_t(record.comTrace);
    }
    openInterfaceTraceFile(slot);

    // One host serves one context at a time: a connected slot is not handed out again.
    if (slot.link && slot.link->connected()) return 0;
    // Reached with a new slot or with one whose link was lost. On failure the trace file is closed
    // and the slot freed, so a later open can take it, and the caller's index stays -1.
    if (!connectLink(slot)) {
        closeInterfaceTraceFile(slot);
        freeSlot(slot);
        return toApi(65);
    }
    // Stored only once the link is up, so a failed connect does not replace the record.
    slot.record = record;
    *slotOut = index;
    return 0;
}

int16_t closeSlotApi(int32_t index) {
    RemoteSlot* slot = usableSlot(index);
    if (!slot) return toApi(ifh::kInitialization);
    // The receive thread writes into the trace file: stop it before the file is closed.
    if (slot->link) {
        closeLink(slot->link);
        slot->link.reset();
    }
    closeInterfaceTraceFile(*slot);
    closeRemoteTraceWindow(*slot->trace);
    freeSlot(*slot);
    return 0;
}

void resetAllSlots() {
    SlotTable& t = table();
    if (!t.setUp) return;
    // Links are closed in a pass of their own because closeLink may give the API lock up; the
    // records are wiped only after the last link has been closed.
    for (int32_t i = 0; i < kSlotCount; ++i) {
        RemoteSlot& slot = t.slots[std::size_t(i)];
        if (slot.link) closeLink(slot.link);
        closeInterfaceTraceFile(slot);
        if (slot.trace) closeRemoteTraceWindow(*slot.trace);
    }
    // Fresh records: buffers, caches and settings go; links still owned by a running
    // transaction live on until it returns.
    for (RemoteSlot& slot : t.slots) {
        slot.link.reset();
        slot.pairA = slot.pairB = BufferPair{};
        slot.result.reset();
        slot.cache = StatusCache{};
        slot.record = ConnectRecord{};
        slot.traceSize = 0;
        slot.systemTraceLevel = slot.interfaceTraceLevel = slot.comTraceLevel = 0;
        slot.unitLetter[0] = 0;
        freeSlot(slot);
    }
    // From here usableSlot refuses every index until the next openSlot sets the table up again.
    t.setUp = false;
}

void closeLink(const std::shared_ptr<RemoteLink>& link) {
    // A thread that does not hold the API lock has nothing to give up, so it closes the link
    // directly.
    if (!apiLock().heldByThisThread()) return link->close();
    ApiUnlocked unlocked;
    link->close();
}

bool connectLink(RemoteSlot& slot) {
    // The old link is closed before a new one starts, since both deliver into the same trace sink.
    if (slot.link) {
        closeLink(slot.link);
        slot.link.reset();
    }
    int32_t socketError = 0;
    // The callback holds its own reference to the sink, which therefore outlives a reset of the
    // slot while the link can still deliver.
    std::shared_ptr<TraceSink> sink = slot.trace;
    slot.link = RemoteLink::open(
        slot.host, serverPort(),
        [sink](const uint8_t* payload, uint16_t length) {
            deliverUnsolicited(*sink, payload, length);
        },
        &socketError);
    return slot.link != nullptr;
}

}  // namespace kavolib::remote
