// Receive mailboxes: what a link stack's receiver delivers, kept until the caller takes it. The
// receiver is made on the first switch-on or filter, and kept until the filter kind changes.
#include <cstring>
#include <new>

#include "api/api_call.h"
#include "api/link_table.h"
#include "api/mailboxes.h"
#include "datalink/wnx_status.h"
#include "kernel/event.h"
#include "kernel/library.h"
#include "kernel/os_thread.h"

namespace datalink {
namespace {

// What is kept of a delivery besides its bytes. It is packed so that its size is exactly the slot
// size the entries ring is created with.
struct ReceiveEntry {
    int32_t status;
    uint32_t timeStamp;
    uint8_t frameAddress[kFrameAddressSize];
} __attribute__((packed));
static_assert(sizeof(ReceiveEntry) == kReceiveEntrySize);

ReceiveMailbox* lookup(wnxRmbHandle handle) {
    return hdlLookupAs<ReceiveMailbox>(receiveMailboxTable(), handle);
}

// A link stack may leave operations null, so callers test each one before using it.
const LinkStackOps& opsOf(const ReceiveMailbox* mailbox) {
    return latStackOps(mailbox->attachment);
}

// Called by the link stack, on any thread, with a message or an error status.
void onReceive(void* userData, int32_t status, uint32_t timeStamp, const uint8_t* frameAddress,
               const uint8_t* data, uint16_t length) {
    auto* mailbox = static_cast<ReceiveMailbox*>(userData);
    // A delivery without data counts as empty, so nothing is read through the null pointer.
    if (!data) length = 0;
    ChannelLock held(kChannelObject, mailbox->lock);
    if (!held.taken()) return;
    // The size limits are inclusive and apply to good messages only. An error status is queued
    // whatever its length, so the caller hears of it.
    if (status == 0 && (length < mailbox->minimumSize || length > mailbox->maximumSize)) return;
    // A full mailbox loses one message, and the overrun is left for the next notification. With
    // room for two and A then B waiting, an arriving C replaces A under WNX_RMB_KEEP_NEWEST,
    // leaving B and C; in the other modes C is dropped and A and B stay.
    if (ringCount(mailbox->data) >= mailbox->messageCount) {
        mailbox->pendingStatus = wnx::kReceiveOverrun;
        if (mailbox->mode != WNX_RMB_KEEP_NEWEST) {
            evtSignal(mailbox->event);
            return;
        }
        // Both rings drop together. If only one did, each later message would be paired with
        // another message's status, time stamp and address.
        ringDrop(mailbox->data);
        ringDrop(mailbox->entries);
    }
    // The address starts as zeros and stays so when the stack gives none.
    ReceiveEntry entry{status, timeStamp, {}};
    if (frameAddress) std::memcpy(entry.frameAddress, frameAddress, kFrameAddressSize);
    ringPut(mailbox->data, data, length);
    ringPut(mailbox->entries, &entry, sizeof entry);
    evtSignal(mailbox->event);
}

// Makes the receiver with the mailbox's kind and records; the caller holds the lock.
wnxStatus makeReceiverLocked(ReceiveMailbox* mailbox) {
    // On failure the mailbox keeps its null receiver, so a later switch-on or filter call can try
    // again. The receiver gets pointers to the mailbox's own filter records and options, and the
    // mailbox itself as the user data that onReceive casts back.
    const LinkStackOps& ops = opsOf(mailbox);
    if (!ops.openReceiver) return wnx::kInvalidReceiveFilter;
    void* receiver = nullptr;
    wnxStatus r = ops.openReceiver(mailbox->attachment->port, mailbox, onReceive,
                                   mailbox->filterKind, &mailbox->first, &mailbox->second,
                                   mailbox->minimumSize, mailbox->maximumSize, mailbox->options,
                                   &receiver);
    if (r == 0) {
        mailbox->receiver = receiver;
        mailbox->receiverMade = 1;
    }
    return r;
}

// Stops the receiver and takes it from the mailbox; the caller holds the lock and closes what
// this answers with the lock released (closeReceiverUnlocked).
void* detachReceiverLocked(ReceiveMailbox* mailbox) {
    void* receiver = mailbox->receiver;
    if (!receiver) return nullptr;
    const LinkStackOps& ops = opsOf(mailbox);
    if (ops.stopReceive) ops.stopReceive(receiver);
    mailbox->receiver = nullptr;
    mailbox->receiverMade = 0;
    return receiver;
}

// A close waits for the receiver's deliveries under way, which take the mailbox's lock, so the
// lock is not held; the call's channel (4) keeps every other mailbox call out meanwhile.
void closeReceiverUnlocked(ReceiveMailbox* mailbox, void* receiver) {
    const LinkStackOps& ops = opsOf(mailbox);
    if (receiver && ops.closeReceiver) ops.closeReceiver(receiver);
}

// Only a change to or from WNX_RMB_OFF touches the receiver. Switching off stops it but keeps it,
// so the next switch-on starts the same one; a change between two active modes just alters how
// onReceive and onNotification behave. The mode is recorded even when no receiver could be made,
// and rmbSetFilter then starts the one it makes according to that mode.
void setModeLocked(ReceiveMailbox* mailbox, int32_t mode) {
    if (mode == mailbox->mode) return;
    const LinkStackOps& ops = opsOf(mailbox);
    if (mode == WNX_RMB_OFF) {
        if (mailbox->receiver && ops.stopReceive) ops.stopReceive(mailbox->receiver);
    } else if (mailbox->mode == WNX_RMB_OFF) {
        if (mailbox->receiver || makeReceiverLocked(mailbox) == 0) {
            if (ops.startReceive) ops.startReceive(mailbox->receiver);
        }
    }
    mailbox->mode = mode;
}

// The notification, in the service pass.
void onNotification(void* userData, uint16_t) {
    auto* mailbox = static_cast<ReceiveMailbox*>(userData);
    int32_t status;
    {
        ChannelLock held(kChannelObject, mailbox->lock);
        if (!held.taken()) return;
        // The pending status is taken and cleared in one step under the lock, so each status is
        // reported once. It is cleared even when the mailbox is off and the callback is not run.
        status = mailbox->pendingStatus;
        mailbox->pendingStatus = 0;
        if (mailbox->mode == WNX_RMB_OFF) return;
        // A one-shot mailbox goes off before its callback runs, so the callback can switch it on
        // again without that being undone afterwards.
        if (mailbox->mode == WNX_RMB_ONCE) setModeLocked(mailbox, WNX_RMB_OFF);
    }
    // The lock is released by now, so the callback may itself call the mailbox functions, which
    // take it.
    mailbox->callback(mailbox->handle, status, mailbox->userData);
}

// Also frees a half-built mailbox from create, hence the test of the lock. The event is not freed
// here: it must be deleted first, since its notification uses the mailbox.
void freeMailbox(ReceiveMailbox* mailbox) {
    ringDestroy(&mailbox->data);
    ringDestroy(&mailbox->entries);
    delete mailbox->options;
    if (mailbox->lock) osDestroyLock(mailbox->lock);
    delete mailbox;
}

// Builds a mailbox without a receiver. The parts are made in turn and the first failure sets the
// result, after which one path undoes whatever exists. The caller's handle is written only on
// success.
wnxStatus create(wnxRmbHandle* handle, Attachment* attachment, wnxMailboxCallback callback,
                 void* userData, uint16_t count, uint16_t minimum, uint16_t maximum,
                 const wnxRmbOptions* options) {
    ChannelLock record(kChannelReceiveMailboxRecord);
    if (!record.taken()) return wnx::kThreadDied;
    auto* mailbox = new (std::nothrow) ReceiveMailbox;
    if (!mailbox) return wnx::kNoMemory;
    mailbox->attachment = attachment;
    mailbox->options = new (std::nothrow) LinkReceiveOptions{};
    mailbox->data = ringCreate(maximum, count);
    mailbox->entries = ringCreate(kReceiveEntrySize, count);
    wnxStatus r = mailbox->options && mailbox->data && mailbox->entries ? 0 : wnx::kNoMemory;
    if (r == 0 && (mailbox->event = evtCreate(onNotification, mailbox, kLevelMailbox)) == 0)
        r = wnx::kNoMemory;
    if (r == 0 && osCreateLock(&mailbox->lock) != kLockTaken) {
        // Cleared so that freeMailbox does not destroy a lock that was never made.
        mailbox->lock = nullptr;
        r = libraryFailed() ? wnx::kThreadDied : wnx::kNoMemory;
    }
    if (r != 0) {
        if (mailbox->event) evtDelete(mailbox->event);
        freeMailbox(mailbox);
        return r;
    }
    if (options) {
        // Only exactly 1 turns a flag on; a caller's 2 is stored as 0.
        mailbox->options->firstFlag = options->firstFlag == 1 ? 1 : 0;
        mailbox->options->secondFlag = options->secondFlag == 1 ? 1 : 0;
    }
    mailbox->messageCount = count;
    mailbox->minimumSize = minimum;
    mailbox->maximumSize = maximum;
    mailbox->callback = callback;
    mailbox->userData = userData;
    // The mailbox counts as a user of its attachment from here until destroyNow, or until the undo
    // below when the handle table is full.
    latAddBusy(attachment);
    record.release();
    mailbox->handle = hdlAdd(receiveMailboxTable(), mailbox);
    if (mailbox->handle == 0) {
        evtDelete(mailbox->event);
        freeMailbox(mailbox);
        latDropBusy(attachment);
        return wnx::kHandleTableFull;
    }
    *handle = mailbox->handle;
    return 0;
}

// Its notification is gone: the mailbox leaves the table and is freed; its attachment may go
// with it.
void destroyNow(ReceiveMailbox* mailbox) {
    void* receiver;
    {
        // The lock is held only to detach. It must be free again before the close, and gone from
        // use before freeMailbox destroys it.
        ChannelLock held(kChannelObject, mailbox->lock);
        receiver = detachReceiverLocked(mailbox);
    }
    // No delivery reaches the mailbox once its receiver is closed.
    closeReceiverUnlocked(mailbox, receiver);
    // Read out now because the mailbox is freed before the attachment is let go. The attachment
    // must outlast the close above, which finds its operations through it.
    Attachment* attachment = mailbox->attachment;
    // The handle goes before the memory, so no lookup can answer a freed mailbox.
    hdlRemove(receiveMailboxTable(), mailbox->handle);
    freeMailbox(mailbox);
    latDropBusy(attachment);
}

// Switches the mailbox off first, so that the receiver is stopped and no new notification keeps
// the event busy, then tries to delete it. An unknown handle skips the first step and gets its
// status from the second.
wnxStatus destroy(wnxRmbHandle handle) {
    if (ReceiveMailbox* mailbox = lookup(handle)) {
        ChannelLock held(kChannelObject, mailbox->lock);
        setModeLocked(mailbox, WNX_RMB_OFF);
    }
    return mbxDestroyWithRetries<ReceiveMailbox>(
        kChannelReceiveMailboxes, receiveMailboxTable(), handle, [](ReceiveMailbox* mailbox) {
            {
                ChannelLock held(kChannelObject, mailbox->lock);
                // 1 means the notification is still in use. Nothing has been freed then, so the
                // attempt can be repeated.
                if (evtDeleteIfIdle(mailbox->event) == 1) return false;
            }
            destroyNow(mailbox);
            return true;
        });
}

// A body may take the held lock as a second argument, to release it for a while as rmbSetFilter
// does.
template <class Body>
wnxStatus onMailbox(wnxRmbHandle handle, Body body) {
    return mbxOnMailbox<ReceiveMailbox>(kChannelReceiveMailboxes, receiveMailboxTable(), handle,
                                        body);
}

// A null filter from the caller becomes a record of zeros, so nothing of the previous filter stays
// behind.
void copyRecord(LinkFilterRecord& record, const uint8_t* given) {
    if (given)
        std::memcpy(record.bytes, given, kFilterRecordSize);
    else
        std::memset(record.bytes, 0, kFilterRecordSize);
}

}  // namespace

HandleTable& receiveMailboxTable() {
    static HandleTable table(kMailboxTableSize, kChannelReceiveMailboxHandles);
    return table;
}

wnxStatus rmbDestroyDroppingNotification(wnxRmbHandle handle) {
    return mbxDestroyDroppingNotification<ReceiveMailbox>(
        kChannelReceiveMailboxes, receiveMailboxTable(), handle,
        [](ReceiveMailbox* mailbox) { setModeLocked(mailbox, WNX_RMB_OFF); },
        [](ReceiveMailbox* mailbox) { destroyNow(mailbox); });
}

}  // namespace datalink

using namespace datalink;

extern "C" {

WNX_EXPORT wnxStatus rmbCreate(wnxRmbHandle* mailbox, LAT_HANDLE link, wnxMailboxCallback callback,
                               void* userData, uint16_t messageCount, uint16_t minimumSize,
                               uint16_t maximumSize, const wnxRmbOptions* options) {
    if (!mailbox || !callback) return wnx::kNullData;
    // Equal limits are allowed and fix the message length; a minimum of 0 admits empty messages.
    if (messageCount == 0 || maximumSize == 0 || maximumSize < minimumSize)
        return wnx::kInvalidLength;
    return underChannel(kChannelReceiveMailboxes, [&]() -> wnxStatus {
        ChannelLock creation(kChannelReceiveMailboxCreation);
        if (!creation.taken()) return wnx::kThreadDied;
        Attachment* attachment = latResolve(link);
        if (!attachment) return wnx::kInvalidMailboxLink;
        return create(mailbox, attachment, callback, userData, messageCount, minimumSize,
                      maximumSize, options);
    });
}

WNX_EXPORT wnxStatus rmbDestroy(wnxRmbHandle mailbox) {
    return underChannel(kChannelReceiveMailboxes, [&] { return destroy(mailbox); });
}

WNX_EXPORT wnxStatus rmbSetMode(wnxRmbHandle handle, int32_t mode) {
    return onMailbox(handle, [&](ReceiveMailbox* mailbox) {
        setModeLocked(mailbox, mode);
        return 0;
    });
}

WNX_EXPORT wnxStatus rmbEmpty(wnxRmbHandle handle) {
    // Both rings are emptied under one lock to keep them in step. The mode and the receiver are
    // left alone, so new messages keep arriving.
    return onMailbox(handle, [](ReceiveMailbox* mailbox) {
        ringDiscard(mailbox->data);
        ringDiscard(mailbox->entries);
        mailbox->pendingStatus = 0;
        return 0;
    });
}

WNX_EXPORT wnxStatus rmbGetMessageCount(wnxRmbHandle handle, uint16_t* count) {
    if (!count) return wnx::kNullLength;
    return onMailbox(handle, [&](ReceiveMailbox* mailbox) {
        *count = ringCount(mailbox->data);
        return 0;
    });
}

WNX_EXPORT wnxStatus rmbGetMessage(wnxRmbHandle handle, uint8_t* frameAddress, void* data,
                                   uint16_t* length, uint32_t* timeStamp) {
    if (!data || !frameAddress || !timeStamp) return wnx::kNullData;
    if (!length) return wnx::kNullLength;
    // Takes the oldest message out of both rings. The caller's buffer must have room for the
    // mailbox's maximum size, since the length is only written, not read. An empty mailbox leaves
    // all the outputs untouched.
    return onMailbox(handle, [&](ReceiveMailbox* mailbox) -> wnxStatus {
        if (ringCount(mailbox->data) == 0 || ringCount(mailbox->entries) == 0)
            return wnx::kNoMessage;
        uint8_t* slot = nullptr;
        // Length and bytes must be read before the drop, which gives the slot back to the ring.
        const uint16_t size = ringPeekLength(mailbox->data);
        ringPeek(mailbox->data, &slot);
        std::memcpy(data, slot, size);
        ReceiveEntry entry;
        ringPeek(mailbox->entries, &slot);
        std::memcpy(&entry, slot, sizeof entry);
        ringDrop(mailbox->data);
        ringDrop(mailbox->entries);
        *length = entry.status == 0 ? size : 0;
        *timeStamp = entry.timeStamp;
        std::memcpy(frameAddress, entry.frameAddress, kFrameAddressSize);
        // An error entry is consumed like a message: its status is the result, with length 0 but a
        // valid time stamp and address. Reading a good message clears the pending status.
        mailbox->pendingStatus = entry.status;
        return entry.status;
    });
}

WNX_EXPORT wnxStatus rmbSetFilter(wnxRmbHandle handle, int32_t filterKind,
                                  const uint8_t* firstFilter, const uint8_t* secondFilter) {
    // With the kind unchanged, an existing receiver just gets the new records. A new kind needs a
    // new receiver, so the old one is detached and closed and the code below makes another.
    return onMailbox(handle, [&](ReceiveMailbox* mailbox, ChannelLock& held) -> wnxStatus {
        copyRecord(mailbox->first, firstFilter);
        copyRecord(mailbox->second, secondFilter);
        if (filterKind != mailbox->filterKind) {
            void* old = detachReceiverLocked(mailbox);
            mailbox->filterKind = filterKind;
            // The close waits for deliveries that need this lock, so holding it here would
            // deadlock. The old receiver is already detached, so nobody finds it meanwhile.
            held.release();
            closeReceiverUnlocked(mailbox, old);
            if (!held.retake()) return wnx::kThreadDied;
        }
        const LinkStackOps& ops = opsOf(mailbox);
        if (mailbox->receiver)
            return ops.setReceiveFilter ? ops.setReceiveFilter(mailbox->receiver, &mailbox->first,
                                                               &mailbox->second, 0)
                                        : 0;
        wnxStatus r = makeReceiverLocked(mailbox);
        if (r == 0) {
            // The new receiver is brought in line with the current mode, and is stopped explicitly
            // when the mailbox is off.
            if (mailbox->mode != WNX_RMB_OFF && ops.startReceive)
                ops.startReceive(mailbox->receiver);
            else if (mailbox->mode == WNX_RMB_OFF && ops.stopReceive)
                ops.stopReceive(mailbox->receiver);
        }
        return r;
    });
}

WNX_EXPORT wnxStatus rmbGetInfo(wnxRmbHandle handle, wnxRmbInfo* info) {
    if (!info) return wnx::kNullData;
    return onMailbox(handle, [&](ReceiveMailbox* mailbox) {
        const LinkStackOps& ops = opsOf(mailbox);
        // The records are copied out after this call, so whatever the stack puts in them is what
        // the caller gets.
        if (mailbox->receiver && ops.setReceiveFilter)
            ops.setReceiveFilter(mailbox->receiver, &mailbox->first, &mailbox->second, 1);
        info->link = latHandleOf(mailbox->attachment);
        info->messageCount = mailbox->messageCount;
        info->minimumSize = mailbox->minimumSize;
        info->maximumSize = mailbox->maximumSize;
        info->filterKind = mailbox->filterKind;
        std::memcpy(info->firstFilter, mailbox->first.bytes, kFilterRecordSize);
        std::memcpy(info->secondFilter, mailbox->second.bytes, kFilterRecordSize);
        info->mode = mailbox->mode;
        const LinkReceiveOptions& o = *mailbox->options;
        // The tests run in order: unconfirmed options give 3 whatever the flag says, and the flag
        // decides only once they are confirmed.
        info->timeStampKind = !o.confirmed        ? 3
                              : o.firstFlag == 1 ? 1
                              : o.firstFlag == 2 ? 2
                                                 : 0;
        return 0;
    });
}

}  // extern "C"
