// The USB interface library stand-in: one process-wide record behind one lock. Messages are
// handed to the mailboxes on a thread of the library's own, never on the caller's. Once
// usbDestroyMailbox has returned, the mailbox's buffer and owner are not reached again: it
// waits for a hand-over to that mailbox under way (unless made from the hand-over itself).
#include "wnxusb/wnxusb.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "wnxusb/control.h"

#define WNXUSB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Bytes = std::vector<uint8_t>;

// The data is a copy of its own, so a test can read it back after the sender has reused its
// buffer.
struct Sent {
    uint8_t address[2];
    Bytes data;
};

// Every field below is read and written under the mutex. Connection and mailbox numbers start at
// 1, which leaves 0 free to mean "none" in handingTo.
struct Library {
    std::mutex mutex;
    std::map<uint32_t, std::string> connections;
    uint32_t nextConnection = 1;
    uint8_t lastDevice = 0;
    std::string lastName;
    // Kept in order of creation; wnxusbMailbox indexes by that order and wnxusbDeliver hands
    // messages over in it.
    std::vector<std::pair<uint32_t, UsbMailboxRequest>> mailboxes;  // (connection, request)
    uint32_t nextMailbox = 1;
    std::vector<Sent> sent;
    int32_t connectAnswer = 0;
    int32_t sendAnswer = 0;
    int32_t mailboxAnswer = 0;
    // The mailbox a message is being handed to now (0: none), and on which thread.
    uint32_t handingTo = 0;
    // Means something only while handingTo is not 0; it is not cleared after a hand-over.
    std::thread::id handingThread;
    std::condition_variable handedOver;
};

Library& library() {
    static Library l;
    return l;
}

}  // namespace

WNXUSB_EXPORT int32_t usbGetVersion(UsbVersion* version) {
    std::memset(version, 0, sizeof *version);
    std::snprintf(version->library, sizeof version->library, "WNXUSB 3.1");
    std::snprintf(version->driver, sizeof version->driver, "3.1.4");
    std::snprintf(version->firmware, sizeof version->firmware, "2.07");
    std::snprintf(version->hardware, sizeof version->hardware, "B");
    return 0;
}

WNXUSB_EXPORT int32_t usbConnect(uint8_t device, const char* name, uint32_t* connection) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    // Recorded before the answer is looked at, so a refused attempt still shows in
    // wnxusbConnections. A null name is kept as an empty one.
    l.lastDevice = device;
    l.lastName = name ? name : "";
    if (l.connectAnswer != 0) return l.connectAnswer;
    *connection = l.nextConnection++;
    l.connections[*connection] = l.lastName;
    return 0;
}

WNXUSB_EXPORT void usbDisconnect(uint32_t connection) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    l.connections.erase(connection);
    // A connection takes its mailboxes with it, so later deliveries no longer find them.
    std::erase_if(l.mailboxes, [&](const auto& m) { return m.first == connection; });
}

WNXUSB_EXPORT int32_t usbSend(const UsbSendRecord* record) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    // Tested before the set answer: an unknown connection gives 2 whatever wnxusbSetSendAnswer
    // chose.
    if (!l.connections.contains(record->connection)) return 2;
    if (l.sendAnswer != 0) return l.sendAnswer;
    // The address is stored with address1 first and address0 second, the order wnxusbSent gives
    // back.
    l.sent.push_back(
        {{record->address1, record->address0}, Bytes(record->data, record->data + record->length)});
    return 0;
}

WNXUSB_EXPORT int32_t usbCreateMailbox(uint32_t connection, UsbMailboxRequest* request) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    if (!l.connections.contains(connection)) return 2;
    if (l.mailboxAnswer != 0) return l.mailboxAnswer;
    // The number goes into the caller's request before the request is copied into the list, so the
    // stored copy carries it too; destroying and delivering both search by it.
    request->mailbox = l.nextMailbox++;
    l.mailboxes.emplace_back(connection, *request);
    return 0;
}

WNXUSB_EXPORT void usbDestroyMailbox(uint32_t connection, uint32_t mailbox) {
    Library& l = library();
    std::unique_lock lock(l.mutex);
    // Removing the entry comes before the wait: the delivering thread looks the mailbox up again
    // under this mutex, so no new hand-over to it can begin while this call waits.
    std::erase_if(l.mailboxes, [&](const auto& m) {
        return m.first == connection && m.second.mailbox == mailbox;
    });
    // The wait gives up the mutex, which the delivering thread needs to set handingTo back to 0. A
    // call made from inside receive runs on handingThread and must pass at once, or it would wait
    // for itself for ever. With mailbox 2 being handed a message, destroying mailbox 3 does not
    // wait.
    l.handedOver.wait(lock, [&] {
        return l.handingTo != mailbox || l.handingThread == std::this_thread::get_id();
    });
}

// ---- Control ----

WNXUSB_EXPORT void wnxusbReset(void) {
    // The connection and mailbox counters run on, so a number from before the reset does not match
    // anything created after it.
    Library& l = library();
    std::lock_guard lock(l.mutex);
    l.connections.clear();
    l.mailboxes.clear();
    l.sent.clear();
    l.lastDevice = 0;
    l.lastName.clear();
    l.connectAnswer = l.sendAnswer = l.mailboxAnswer = 0;
}

// The answer holds for each later usbConnect until it is set again or wnxusbReset puts it back to
// 0, which lets connections succeed.
WNXUSB_EXPORT void wnxusbSetConnectAnswer(int32_t answer) {
    std::lock_guard lock(library().mutex);
    library().connectAnswer = answer;
}

WNXUSB_EXPORT void wnxusbSetSendAnswer(int32_t answer) {
    std::lock_guard lock(library().mutex);
    library().sendAnswer = answer;
}

WNXUSB_EXPORT void wnxusbSetMailboxAnswer(int32_t answer) {
    std::lock_guard lock(library().mutex);
    library().mailboxAnswer = answer;
}

WNXUSB_EXPORT int32_t wnxusbConnections(uint8_t* device, char* name, int32_t size) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    if (device) *device = l.lastDevice;
    // A name longer than the buffer is cut and still ends in a null; a null name or a size of 0 or
    // less skips it.
    if (name && size > 0) std::snprintf(name, size_t(size), "%s", l.lastName.c_str());
    return int32_t(l.connections.size());
}

WNXUSB_EXPORT int32_t wnxusbMailboxCount(void) {
    std::lock_guard lock(library().mutex);
    return int32_t(library().mailboxes.size());
}

WNXUSB_EXPORT int32_t wnxusbMailbox(int32_t index, UsbMailboxRequest* request) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    // The index is a place in the list, not a mailbox number: after mailbox 1 of 1, 2 and 3 is
    // destroyed, index 0 gives mailbox 2.
    if (index < 0 || size_t(index) >= l.mailboxes.size()) return 0;
    *request = l.mailboxes[size_t(index)].second;
    return 1;
}

WNXUSB_EXPORT int32_t wnxusbSentCount(void) {
    std::lock_guard lock(library().mutex);
    return int32_t(library().sent.size());
}

WNXUSB_EXPORT int32_t wnxusbSent(int32_t index, uint8_t address[2], uint8_t* data, int32_t size) {
    Library& l = library();
    std::lock_guard lock(l.mutex);
    if (index < 0 || size_t(index) >= l.sent.size()) return -1;
    const Sent& s = l.sent[size_t(index)];
    std::memcpy(address, s.address, 2);
    // Copies no more than the caller has room for, and nothing for a negative size, but the full
    // length is returned: a 20-byte message read with size 8 copies 8 bytes and returns 20.
    std::memcpy(data, s.data.data(), std::min<size_t>(s.data.size(), size_t(std::max(size, 0))));
    return int32_t(s.data.size());
}

WNXUSB_EXPORT void wnxusbDeliver(const uint8_t address[7], const uint8_t* data, uint16_t length,
                                 uint32_t timeStamp, uint8_t noTimeStamp) {
    std::vector<uint32_t> targets;
    Library& l = library();
    {
        // Only the numbers are noted, and the lock ends with this block: the thread below takes
        // the same mutex, and joining it with the lock held would never end.
        std::lock_guard lock(l.mutex);
        for (const auto& m : l.mailboxes) targets.push_back(m.second.mailbox);
    }
    // Capturing by reference holds because the thread is joined in this same statement; the caller
    // returns after the last mailbox has been served.
    std::thread([&] {
        for (const uint32_t mailbox : targets) {
            UsbMailboxRequest r{};
            {
                // One destroyed meanwhile gets nothing.
                std::lock_guard lock(l.mutex);
                auto it = std::find_if(l.mailboxes.begin(), l.mailboxes.end(),
                                       [&](const auto& m) { return m.second.mailbox == mailbox; });
                if (it == l.mailboxes.end()) continue;
                r = it->second;
                // Set under the same lock as the search, so usbDestroyMailbox either removes the
                // entry first or sees this hand-over and waits for it.
                l.handingTo = mailbox;
                l.handingThread = std::this_thread::get_id();
            }
            UsbMessage m{};
            m.timeStamp = timeStamp;
            std::memcpy(m.address, address, 7);
            // A message longer than the mailbox's buffer is cut to it: 20 bytes into a buffer of 8
            // give a length of 8.
            m.length = std::min(length, r.bufferSize);
            m.noTimeStamp = noTimeStamp;
            m.owner = r.owner;
            std::memcpy(r.buffer, data, m.length);
            // Called without the mutex, so the receiver may call back into the library, even to
            // destroy its own mailbox.
            r.receive(&m);
            {
                std::lock_guard lock(l.mutex);
                l.handingTo = 0;
            }
            l.handedOver.notify_all();
        }
    }).join();
}
