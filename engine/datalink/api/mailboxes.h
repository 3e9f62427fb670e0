// Transmit and receive mailboxes (datalink/wnx_link.h): queues a caller opens on a link
// attachment. A transmit mailbox sends its messages one at a time through the link stack's
// transmitter and tells its caller when the queue has drained to the notify threshold or a
// transmission failed; a receive mailbox keeps what the stack's receiver delivers and tells its
// caller when messages wait. Notifications go through a level-1 event, so callbacks run in the
// service pass.
#pragma once

#include <cstdint>
#include <type_traits>

#include "api/api_call.h"
#include "datalink/wnx_link.h"
#include "datalink/wnx_status.h"
#include "kernel/event.h"
#include "kernel/handle_table.h"
#include "kernel/os_lock.h"
#include "kernel/os_thread.h"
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

// The body of a call on one mailbox, under the call's channel and the mailbox's lock. A body
// that lets the lock go for a while is given its holder (`body(mailbox, held)`), so that the
// holder knows when the lock could not be had again and does not release another's hold.
template <class Mailbox, class Body>
wnxStatus mbxOnMailbox(int32_t channel, HandleTable& table, uint16_t handle, Body body) {
    return underChannel(channel, [&]() -> wnxStatus {
        auto* mailbox = hdlLookupAs<Mailbox>(table, handle);
        if (!mailbox) return wnx::kInvalidMailbox;
        ChannelLock held(kChannelObject, mailbox->lock);
        if (!held.taken()) return wnx::kThreadDied;
        if constexpr (std::is_invocable_v<Body&, Mailbox*, ChannelLock&>)
            return body(mailbox, held);
        else
            return body(mailbox);
    });
}

// A destruction that waits for a pending notification: `tryOnce(mailbox)` answers true when it
// destroyed the mailbox. Between tries the call's channel (held by the caller) is released for
// 10 ms and the handle looked up again; 102 after the last try.
template <class Mailbox, class TryOnce>
wnxStatus mbxDestroyWithRetries(int32_t channel, HandleTable& table, uint16_t handle,
                                TryOnce tryOnce) {
    auto* mailbox = hdlLookupAs<Mailbox>(table, handle);
    if (!mailbox) return wnx::kInvalidMailbox;
    for (int attempt = 0; attempt < kMailboxDestroyTries; ++attempt) {
        if (tryOnce(mailbox)) return 0;
        osUnlock(channel);
        osSleep(kMailboxRetryMs);
        if (osLock(channel) != kLockTaken) return wnx::kThreadDied;
        if (!(mailbox = hdlLookupAs<Mailbox>(table, handle))) return wnx::kInvalidMailbox;
    }
    return wnx::kThreadDied;
}

// A destruction that drops a pending notification: the mailbox is stopped, its notification
// deleted (after a dispatch that runs it right now, outside the call's channel and the
// mailbox's lock, which the notification's callback may take), and the mailbox freed.
template <class Mailbox, class Stop, class Free>
wnxStatus mbxDestroyDroppingNotification(int32_t channel, HandleTable& table, uint16_t handle,
                                         Stop stopLocked, Free destroyNow) {
    uint16_t event = 0;
    wnxStatus r = mbxOnMailbox<Mailbox>(channel, table, handle, [&](Mailbox* mailbox) {
        stopLocked(mailbox);
        event = mailbox->event;
        return 0;
    });
    if (r != 0) return r;
    evtDeleteUnlessDispatching(event);
    return underChannel(channel, [&]() -> wnxStatus {
        auto* mailbox = hdlLookupAs<Mailbox>(table, handle);
        if (!mailbox) return wnx::kInvalidMailbox;
        destroyNow(mailbox);
        return 0;
    });
}

// For the library's own protocol owners, closing the mailboxes they made: a pending
// notification has no reader once its owner goes, so it is dropped rather than waited for (as
// rmbDestroy and tmbDestroy do, on the clock, while the service pass that would run it may be
// held off by the very call that closes the owner). Not for a caller of the library, but for
// what a caller left open when the library stops: the mailbox is switched off first, so its
// notification would call no caller, and an unload has ended the service thread that would run
// it.
wnxStatus rmbDestroyDroppingNotification(wnxRmbHandle handle);
wnxStatus tmbDestroyDroppingNotification(wnxTmbHandle handle);

}  // namespace datalink
