// The DPA adapter library stand-in: one adapter per built copy behind one lock, with 64 KiB of
// buffer memory. Transmissions wait until the test completes them; completions and received
// messages reach their mailboxes on a thread of the library's own.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dpa/control.h"
#include "dpa/dpa.h"

// Plays the adapter library for tests: the entry points used by the host record what they are
// asked and give scripted answers, while the dpa control functions set the script and read the
// record back. All of them share one Adapter and take its mutex. A mailbox belongs to the host and
// is kept here as a bare pointer from LoadMailBox until UnloadMailBox or dpaReset. Transmissions
// collect until dpaComplete calls their callbacks, and dpaReceive delivers messages to the loaded
// receive mailboxes. Callbacks run on a separate thread with the mutex released.
#define DPA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Bytes = std::vector<uint8_t>;

// A snapshot of one transmission. The bytes are copied, so the host can change its buffer
// afterwards without altering the record.
struct Transmit {
    uint32_t identifier;
    uint8_t mode;
    uint8_t reused;
    Bytes data;
};

struct Adapter {
    std::mutex mutex;
    std::string version = "Dearborn,6.2,3.1,9.2";
    std::map<std::string, std::pair<int32_t, int32_t>> answers;  // entry: (answer, count)
    std::map<std::string, int32_t> calls;
    DpaPortRecord port{};
    bool hasPort = false;
    DpaBaudRecord baud{};
    bool hasBaud = false;
    // 64 KiB, so a 16-bit address always lies inside; only address plus length can run past the
    // end.
    uint8_t memory[0x10000] = {};
    std::vector<int32_t> bufferLoads;
    std::vector<Transmit> transmits;
    // Sent but not yet completed. A mailbox transmitted twice before completion is listed twice
    // and gets two callbacks.
    std::vector<DpaMailBox*> inFlight;
    std::vector<DpaMailBox*> transmitBoxes;
    std::vector<DpaMailBox*> receiveBoxes;
    uint32_t nextNumber = 1;
};

// Created on first use and shared by all entry points in this library.
Adapter& adapter() {
    static Adapter a;
    return a;
}

// Counts the call; the answer the test set for it, or 0.
int32_t enterLocked(Adapter& a, const char* entry) {
    // Counted before the answer is chosen, so calls that are made to fail are counted too.
    ++a.calls[entry];
    auto it = a.answers.find(entry);
    if (it == a.answers.end() || it->second.second <= 0) return 0;
    // Uses up one scripted answer. With answer 5 and count 2, the first two calls return 5 and the
    // third returns 0.
    --it->second.second;
    return it->second.first;
}

// For entry points that need no other state. Code that already holds the lock has to call
// enterLocked, because std::mutex cannot be locked twice by one thread.
int32_t enter(const char* entry) {
    Adapter& a = adapter();
    std::lock_guard lock(a.mutex);
    return enterLocked(a, entry);
}

// Records the message and marks the mailbox as waiting for completion. In mode 1 the bytes come
// from the adapter's buffer memory, otherwise from the host's data pointer. The end is cut off at
// the end of the memory: address 0xFFF0 with length 0x20 gives 16 bytes. The caller holds the
// lock.
void transmitLocked(Adapter& a, DpaMailBox* m, uint8_t reused) {
    Transmit t{m->identifier, m->mode, reused, {}};
    if (m->mode == 1)
        t.data.assign(a.memory + m->bufferAddress,
                      a.memory + std::min<size_t>(size_t(m->bufferAddress) + m->length, 0x10000));
    else
        t.data.assign(m->data, m->data + m->length);
    a.transmits.push_back(std::move(t));
    a.inFlight.push_back(m);
}

}  // namespace

DPA_EXPORT int32_t InitCommLink(uint16_t* handle, const DpaPortRecord* port) {
    Adapter& a = adapter();
    std::lock_guard lock(a.mutex);
    // Stored before the answer is looked up, so a test can see the requested port even when the
    // call is refused.
    a.port = *port;
    a.hasPort = true;
    if (int32_t r = enterLocked(a, "InitCommLink"); r != 0) return r;
    *handle = 7;
    return 0;
}

DPA_EXPORT int32_t RestoreCommLink(uint16_t) {
    return enter("RestoreCommLink");
}

DPA_EXPORT int32_t CheckDataLink(uint16_t, char* text) {
    Adapter& a = adapter();
    std::lock_guard lock(a.mutex);
    if (int32_t r = enterLocked(a, "CheckDataLink"); r != 0) return r;
    // Writes at most 80 bytes including the terminator, so the caller's buffer must be that large
    // and a longer version is cut to 79 characters.
    std::snprintf(text, 80, "%s", a.version.c_str());
    return 0;
}

DPA_EXPORT int32_t ResetDPA(uint16_t, uint8_t) {
    return enter("ResetDPA");
}

DPA_EXPORT int32_t InitDataLink(uint16_t, const DpaDataLinkRecord*) {
    return enter("InitDataLink");
}

DPA_EXPORT int32_t LoadDPABuffer(uint16_t, uint16_t address, const uint8_t* data,
                                 uint16_t length) {
    Adapter& a = adapter();
    std::lock_guard lock(a.mutex);
    if (int32_t r = enterLocked(a, "LoadDPABuffer"); r != 0) return r;
    // Address 0xFFFF with length 2 would end at 0x10001 and is refused with 3, leaving memory and
    // the list of loads as they were.
    if (size_t(address) + length > sizeof a.memory) return 3;
    std::memcpy(a.memory + address, data, length);
    a.bufferLoads.push_back(length);
    return 0;
}

DPA_EXPORT int32_t ReadDPABuffer(uint16_t, uint16_t address, uint8_t* data, uint16_t length) {
    Adapter& a = adapter();
    std::lock_guard lock(a.mutex);
    if (int32_t r = enterLocked(a, "ReadDPABuffer"); r != 0) return r;
    if (size_t(address) + length > sizeof a.memory) return 3;
    std::memcpy(data, a.memory + address, length);
    return 0;
}

DPA_EXPORT int32_t LoadMailBox(uint16_t, DpaMailBox* m) {
    Adapter& a = adapter();
    std::lock_guard lock(a.mutex);
    if (int32_t r = enterLocked(a, "LoadMailBox"); r != 0) return r;
    m->number = a.nextNumber++;
    // A transmit mailbox sends its first message just by being loaded, recorded with reused 0. A
    // receive mailbox is only registered and waits for dpaReceive.
    if (m->transmit) {
        a.transmitBoxes.push_back(m);
        transmitLocked(a, m, 0);
    } else {
        a.receiveBoxes.push_back(m);
    }
    return 0;
}

DPA_EXPORT int32_t UnloadMailBox(uint16_t, DpaMailBox* m) {
    Adapter& a = adapter();
    std::lock_guard lock(a.mutex);
    // Dropped from the lists before the answer is looked up, so the mailbox is gone even when the
    // unload is made to report an error. A later completion or message no longer finds it.
    std::erase(a.transmitBoxes, m);
    std::erase(a.receiveBoxes, m);
    std::erase(a.inFlight, m);
    return enterLocked(a, "UnloadMailBox");
}

DPA_EXPORT int32_t TransmitMailBoxAsync(uint16_t, DpaMailBox* m) {
    Adapter& a = adapter();
    std::lock_guard lock(a.mutex);
    if (int32_t r = enterLocked(a, "TransmitMailBoxAsync"); r != 0) return r;
    // The 1 marks a repeated send from a mailbox that is already loaded, in contrast to the 0 of
    // the first send in LoadMailBox.
    transmitLocked(a, m, 1);
    return 0;
}

DPA_EXPORT int32_t TransmitMailBox(uint16_t, DpaMailBox* m) {
    Adapter& a = adapter();
    std::lock_guard lock(a.mutex);
    if (int32_t r = enterLocked(a, "TransmitMailBox"); r != 0) return r;
    transmitLocked(a, m, 1);
    return 0;
}

DPA_EXPORT int32_t UpdateTransmitMailBox(uint16_t, DpaMailBox* m, uint8_t) {
    Adapter& a = adapter();
    std::lock_guard lock(a.mutex);
    if (int32_t r = enterLocked(a, "UpdateTransmitMailBox"); r != 0) return r;
    transmitLocked(a, m, 1);
    return 0;
}

DPA_EXPORT int32_t ConfigureTransportProtocol(uint16_t, const DpaTransportRecord*) {
    return enter("ConfigureTransportProtocol");
}

DPA_EXPORT int32_t SetBaudRate(uint16_t, const DpaBaudRecord* record) {
    Adapter& a = adapter();
    std::lock_guard lock(a.mutex);
    // Kept even when the scripted answer is an error, as with the port.
    a.baud = *record;
    a.hasBaud = true;
    return enterLocked(a, "SetBaudRate");
}

// ---- Control ----

DPA_EXPORT void dpaReset(const char* version) {
    Adapter& a = adapter();
    std::lock_guard lock(a.mutex);
    a.version = version;
    a.answers.clear();
    a.calls.clear();
    // Only the flags are cleared; the old records stay in place but are reported as missing.
    // Buffer memory and mailbox numbering also carry on from before.
    a.hasPort = a.hasBaud = false;
    a.bufferLoads.clear();
    a.transmits.clear();
    // Waiting transmissions are forgotten without a callback.
    a.inFlight.clear();
    a.transmitBoxes.clear();
    a.receiveBoxes.clear();
}

DPA_EXPORT void dpaSetAnswer(const char* entry, int32_t answer, int32_t count) {
    std::lock_guard lock(adapter().mutex);
    // Replaces what was set for this entry before. A count of 0 makes it answer 0 again.
    adapter().answers[entry] = {answer, count};
}

DPA_EXPORT int32_t dpaCalls(const char* entry) {
    Adapter& a = adapter();
    std::lock_guard lock(a.mutex);
    auto it = a.calls.find(entry);
    return it == a.calls.end() ? 0 : it->second;
}

DPA_EXPORT int32_t dpaPort(DpaPortRecord* port) {
    std::lock_guard lock(adapter().mutex);
    *port = adapter().port;
    // The record is copied out in either case; only the result says whether InitCommLink was
    // called since the last reset.
    return adapter().hasPort ? 0 : -1;
}

DPA_EXPORT int32_t dpaBaud(DpaBaudRecord* baud) {
    std::lock_guard lock(adapter().mutex);
    *baud = adapter().baud;
    return adapter().hasBaud ? 0 : -1;
}

DPA_EXPORT int32_t dpaTransmitCount(void) {
    std::lock_guard lock(adapter().mutex);
    return int32_t(adapter().transmits.size());
}

DPA_EXPORT int32_t dpaTransmit(int32_t index, uint32_t* identifier, uint8_t* mode,
                               uint8_t* reused, uint8_t* data, int32_t size) {
    Adapter& a = adapter();
    std::lock_guard lock(a.mutex);
    if (index < 0 || size_t(index) >= a.transmits.size()) return -1;
    const Transmit& t = a.transmits[size_t(index)];
    *identifier = t.identifier;
    *mode = t.mode;
    *reused = t.reused;
    std::memcpy(data, t.data.data(), std::min<size_t>(t.data.size(), size_t(std::max(size, 0))));
    // Returns the full length even if less was copied, so the caller can notice a short buffer: 12
    // bytes with size 8 copies 8 and returns 12. A negative size copies nothing.
    return int32_t(t.data.size());
}

DPA_EXPORT int32_t dpaBufferLoads(int32_t* lengths, int32_t size) {
    Adapter& a = adapter();
    std::lock_guard lock(a.mutex);
    for (size_t i = 0; i < a.bufferLoads.size() && i < size_t(size); ++i)
        lengths[i] = a.bufferLoads[i];
    return int32_t(a.bufferLoads.size());
}

DPA_EXPORT int32_t dpaTransmitMailBoxes(void) {
    std::lock_guard lock(adapter().mutex);
    return int32_t(adapter().transmitBoxes.size());
}

DPA_EXPORT int32_t dpaReceiveMailBoxes(void) {
    std::lock_guard lock(adapter().mutex);
    return int32_t(adapter().receiveBoxes.size());
}

DPA_EXPORT int32_t dpaReceiveMailBox(int32_t index, uint32_t* identifier, uint32_t* mask,
                                     uint8_t* mode) {
    Adapter& a = adapter();
    std::lock_guard lock(a.mutex);
    if (index < 0 || size_t(index) >= a.receiveBoxes.size()) return -1;
    const DpaMailBox* m = a.receiveBoxes[size_t(index)];
    *identifier = m->identifier;
    *mask = m->mask;
    *mode = m->mode;
    return 0;
}

DPA_EXPORT void dpaComplete(void) {
    std::vector<DpaMailBox*> done;
    {
        std::lock_guard lock(adapter().mutex);
        // Empties the waiting list while the lock is held and calls back after it is released. A
        // callback may then use the library again, for example to send the next message, without
        // blocking on the mutex.
        done.swap(adapter().inFlight);
    }
    std::thread([&] {
        // Runs on another thread than the caller's, as host code must expect. The join makes
        // dpaComplete return only after the last callback and keeps the captured list alive until
        // then.
        for (DpaMailBox* m : done) m->callback(m);
    }).join();
}

DPA_EXPORT void dpaReceive(uint32_t identifier, uint8_t destination, const uint8_t* data,
                           uint16_t length, uint32_t timeStamp) {
    std::vector<DpaMailBox*> targets;
    {
        Adapter& a = adapter();
        std::lock_guard lock(a.mutex);
        // Frames go to the frame mailboxes; a transport message to the mailbox that keeps it
        // in the buffer memory when there is one, else to the reassembling ones.
        bool kept = false;
        // Looks for a matching mailbox in mode 2 before any target is chosen, because its presence
        // shuts out the other transport mailboxes wherever it stands in the list.
        for (DpaMailBox* m : a.receiveBoxes)
            kept = kept || (m->protocol == 3 && m->mode == 2 &&
                            ((identifier ^ m->identifier) & m->mask) == 0);
        for (DpaMailBox* m : a.receiveBoxes) {
            if (m->protocol == 3) {
                // Only the bits set in the mask have to agree: identifier 0x7E8 passes a mailbox
                // for 0x7E0 with mask 0x7F0, since they differ only in bit 3.
                if (((identifier ^ m->identifier) & m->mask) != 0) continue;
                // Up to 8 bytes count as a frame and go to mode 0; 9 bytes or more go to the other
                // modes.
                if ((length > 8) != (m->mode != 0)) continue;
                if (length > 8 && kept && m->mode != 2) continue;
            }
            // Mailboxes of other protocols get here without any filtering by identifier or length.
            targets.push_back(m);
        }
    }
    std::thread([&] {
        for (DpaMailBox* m : targets) {
            // The callback gets this copy, with the values of this message filled in, while the
            // host's mailbox keeps its own fields. The copy also stays valid if the mailbox is
            // unloaded once the lock is released.
            DpaMailBox copy;
            {
                // A mailbox unloaded meanwhile is not touched again: its memory is the host's.
                Adapter& a = adapter();
                std::lock_guard lock(a.mutex);
                if (std::find(a.receiveBoxes.begin(), a.receiveBoxes.end(), m) ==
                    a.receiveBoxes.end())
                    continue;
                copy = *m;
                if (m->protocol == 3 && m->mode == 2) {
                    // Kept in the buffer memory for the host to read.
                    copy.identifier = identifier;
                    copy.destination = destination;
                    // Stops at the end of the buffer memory: from address 0xFF00 at most 256 bytes
                    // are kept, and count reports what was really stored.
                    const size_t n = std::min<size_t>(length, 0x10000 - m->bufferAddress);
                    std::memcpy(a.memory + m->bufferAddress, data, n);
                    copy.count = uint16_t(n);
                } else if (m->protocol == 3) {
                    copy.identifier = identifier;
                    copy.destination = destination;
                    // Cut to the size of the host's buffer; count holds the number of bytes
                    // actually copied.
                    const uint16_t n = std::min(length, m->length);
                    std::memcpy(m->data, data, n);
                    copy.count = n;
                } else {
                    // The first two bytes go into fields of their own and the rest into the data
                    // buffer. A message of 5 bytes gives mid, firstByte and 3 data bytes; one of a
                    // single byte gives firstByte 0 and count 0.
                    copy.mid = length ? data[0] : 0;
                    copy.firstByte = length > 1 ? data[1] : 0;
                    const uint16_t n = length > 2 ? std::min<uint16_t>(length - 2, m->length) : 0;
                    std::memcpy(m->data, data + 2, n);
                    copy.count = n;
                }
                copy.timeStamp = timeStamp;
            }
            // Called after the lock's scope has ended, so the callback can load, unload or send
            // mailboxes.
            copy.callback(&copy);
        }
    }).join();
}
