// Transmit and receive mailboxes (datalink/wnx_link.h): queues a caller opens on a link
// attachment. A transmit mailbox sends its messages one at a time through the link stack's
// transmitter and tells its caller when the queue has drained to the notify threshold or a
// transmission failed; a receive mailbox keeps what the stack's receiver delivers and tells its
// caller when messages wait. Notifications go through a level-1 event, so callbacks run in the
// service pass.
#pragma once

#include <cstdint>

#include "datalink/wnx_link.h"
#include "kernel/handle_table.h"
#include "kernel/os_lock.h"
#include "kernel/ring.h"
#include "link/link_stack.h"

namespace datalink {

struct Attachment;

inline constexpr uint16_t kMailboxTableSize = 128;
// Destruction gives up after this many tries, 10 ms apart, while a notification is pending.
inline constexpr int kMailboxDestroyTries = 200;
inline constexpr uint16_t kMailboxRetryMs = 10;

struct TransmitMailbox {
    uint16_t handle = 0;
    wnxMailboxCallback callback = nullptr;
    void* userData = nullptr;
    uint16_t notifyThreshold = 0;
    uint16_t messageCount = 0;
    uint16_t messageSize = 0;
    RingBuffer* data = nullptr;
    RingBuffer* addresses = nullptr;  // the 7-byte frame address of each message
    uint16_t event = 0;
    int32_t lastStatus = 0;
    uint32_t timeout = 0;
    uint16_t retries = 0;
    int32_t priority = 0;
    Attachment* attachment = nullptr;
    void* transmitter = nullptr;
    uint16_t inFlight = 0;
    uint16_t enabled = 1;
    uint16_t suspended = 0;
    uint16_t notifyPending = 0;
    int32_t linkProtocol = 0;
    LockObject* lock = nullptr;
};

// Each receive entry: status (4), time stamp (4), frame address (7).
inline constexpr uint16_t kReceiveEntrySize = 15;

struct ReceiveMailbox {
    uint16_t handle = 0;
    uint16_t event = 0;
    wnxMailboxCallback callback = nullptr;
    void* userData = nullptr;
    RingBuffer* data = nullptr;
    RingBuffer* entries = nullptr;
    uint16_t messageCount = 0;
    uint16_t minimumSize = 0;
    uint16_t maximumSize = 0;
    int32_t filterKind = 0;
    LinkFilterRecord first{};
    LinkFilterRecord second{};
    int32_t mode = 0;
    LinkReceiveOptions* options = nullptr;
    void* receiver = nullptr;
    int32_t pendingStatus = 0;
    uint16_t receiverMade = 0;
    Attachment* attachment = nullptr;
    LockObject* lock = nullptr;
};

HandleTable& transmitMailboxTable();
HandleTable& receiveMailboxTable();

}  // namespace datalink
