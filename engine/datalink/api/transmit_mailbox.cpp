// Transmit mailboxes: a queue of messages sent one at a time. A failed transmission reaches the
// caller once, through the notification, and leaves the mailbox disabled with its queue intact
// until tmbEnable.
#include <cstring>
#include <new>
#include <vector>

#include "api/api_call.h"
#include "api/link_table.h"
#include "api/mailboxes.h"
#include "datalink/wnx_status.h"
#include "kernel/event.h"
#include "kernel/library.h"
#include "kernel/os_thread.h"

namespace datalink {
namespace {

// Messages wait in two parallel rings, one for the bytes and one for the frame addresses, and
// entries enter and leave both together. tmbInsertMessage adds at the tail, sendStep hands the
// head to the link stack, and onTransmitComplete drops it and calls sendStep again, so each
// success starts the next message. The mailbox's lock guards this state but is released while the
// stack transmits and while the user's callback runs. A nonzero lastStatus blocks sending until
// the mailbox has been disabled and enabled again. Notices reach the callback through an event
// handled in the service pass.
TransmitMailbox* lookupTransmitMailbox(wnxTmbHandle handle) {
    return hdlLookupAs<TransmitMailbox>(transmitMailboxTable(), handle);
}

const LinkStackOps& opsOf(const TransmitMailbox* mailbox) {
    return latStackOps(mailbox->attachment);
}

// Stops the mailbox; the caller holds its lock.
void stopLocked(TransmitMailbox* mailbox) {
    // lastStatus is left alone, so the reason for a failure outlasts the stop until tmbEnable
    // clears it. A suspension does not outlast it: suspended is cleared too.
    mailbox->enabled = 0;
    mailbox->notifyPending = 0;
    mailbox->suspended = 0;
    // Aborting removes nothing from the rings, so the interrupted message is still at the head and
    // is the first one sent after tmbEnable. The stack's abort is optional; inFlight is cleared
    // either way, as otherwise sendStep would never send again.
    if (mailbox->inFlight) {
        const LinkStackOps& ops = opsOf(mailbox);
        if (ops.abortTransmit) ops.abortTransmit(mailbox->transmitter);
        mailbox->inFlight = 0;
    }
}

// The caller holds the lock.
void notifyCheckLocked(TransmitMailbox* mailbox) {
    if (mailbox->suspended) {
        // The notice is remembered rather than signalled; tmbResumeCallBack clears the flag and
        // runs this check again.
        mailbox->notifyPending = 1;
        return;
    }
    if (!mailbox->enabled) return;
    // A failure is signalled at once, while a success waits until the queue has drained to the
    // threshold. With a threshold of 2 and 4 messages queued, the first completion leaves 3 and
    // only notifyPending stays set; the second leaves 2 and signals. Later completions set
    // notifyPending again, so they signal at 1 and at 0 as well.
    if (mailbox->lastStatus == 0 &&
        !(mailbox->notifyPending && ringCount(mailbox->data) <= mailbox->notifyThreshold))
        return;
    mailbox->notifyPending = 0;
    evtSignal(mailbox->event);
}

// Sends the oldest message when the mailbox may: enabled, nothing failed, nothing in flight.
void sendStep(TransmitMailbox* mailbox) {
    ChannelLock held(kChannelObject, mailbox->lock);
    if (!held.taken()) return;
    // Calling this at any time is harmless, so callers need not check the state first. The
    // inFlight test is what keeps it to one message at a time.
    if (!mailbox->enabled || mailbox->lastStatus != 0 || mailbox->inFlight ||
        ringCount(mailbox->data) == 0)
        return;
    // Set before the lock is released, so that another thread entering sendStep during the
    // transmit call turns back instead of sending the same head twice.
    mailbox->inFlight = 1;
    // Copies, so that an empty queue while the stack sends cannot pull the bytes away.
    uint8_t* slot = nullptr;
    const uint16_t length = ringPeekLength(mailbox->data);
    ringPeek(mailbox->data, &slot);
    std::vector<uint8_t> data(slot, slot + length);
    uint8_t address[kFrameAddressSize];
    ringPeek(mailbox->addresses, &slot);
    std::memcpy(address, slot, sizeof address);
    // Taken under the lock with the message, so a later tmbSetTimeout or tmbSetRetry affects the
    // next send and not this one.
    const uint32_t timeout = mailbox->timeout;
    const uint16_t retries = mailbox->retries;
    const LinkStackOps& ops = opsOf(mailbox);
    // The stack is called without the lock, so that a completion arriving on another thread does
    // not have to wait for transmit to return.
    held.release();
    wnxStatus r = ops.transmit ? ops.transmit(mailbox->transmitter, address, data.data(), length,
                                              timeout, retries)
                               : wnx::kTransmitFailed;
    // On success nothing more is done here: inFlight stays set until the completion or a stop
    // clears it.
    if (!held.retake()) return;
    if (r != 0) {
        // The message was never dropped from the rings, so it stays at the head for another try.
        // The nonzero lastStatus stops further sends, and the signalled event leads to
        // onTransmitNotification, which disables the mailbox and reports the status.
        mailbox->inFlight = 0;
        mailbox->lastStatus = r;
        evtSignal(mailbox->event);
    }
}

// Called by the link stack, on any thread, when the message in flight completed.
void onTransmitComplete(void* userData, int32_t status) {
    auto* mailbox = static_cast<TransmitMailbox*>(userData);
    {
        ChannelLock held(kChannelObject, mailbox->lock);
        if (!held.taken()) return;
        mailbox->lastStatus = status;
        if (status != 0) {
            // Signalled directly, without notifyCheckLocked, so neither the threshold nor a
            // suspension holds a failure back. The message stays at the head of the rings.
            evtSignal(mailbox->event);
            return;
        }
        mailbox->inFlight = 0;
        // The message leaves the queue only now that it has been sent. Both rings drop together;
        // dropping one alone would pair every later message with the wrong address.
        ringDrop(mailbox->data);
        ringDrop(mailbox->addresses);
        // Must be set before the check, which signals a success only when a notice is pending.
        mailbox->notifyPending = 1;
        notifyCheckLocked(mailbox);
    }
    // Called after the block has given up the lock, because sendStep takes the lock itself and
    // releases it around the transmit call.
    sendStep(mailbox);
}

// The notification, in the service pass.
void onTransmitNotification(void* userData, uint16_t) {
    auto* mailbox = static_cast<TransmitMailbox*>(userData);
    bool wasEnabled;
    int32_t status;
    {
        ChannelLock held(kChannelObject, mailbox->lock);
        if (!held.taken()) return;
        // Read before stopLocked clears it; the other way round, a failure would never reach the
        // callback.
        wasEnabled = mailbox->enabled != 0;
        status = mailbox->lastStatus;
        if (status != 0) stopLocked(mailbox);
    }
    // The callback runs without the mailbox's lock and after a failed mailbox has been stopped, so
    // a tmbEnable made from it finds the mailbox disabled and clears the error. A mailbox disabled
    // before this pass gets no callback, even though its event was already queued.
    if (wasEnabled) mailbox->callback(mailbox->handle, status, mailbox->userData);
}

// Frees what the mailbox holds (not its handle); the transmitter is closed when it was opened.
void freeMailbox(TransmitMailbox* mailbox) {
    // Also used for a mailbox that create could not finish, so the transmitter and the lock may be
    // absent. The stack's functions are found through the attachment, which must therefore still
    // be held by the caller.
    if (mailbox->transmitter) {
        const LinkStackOps& ops = opsOf(mailbox);
        if (ops.closeTransmitter) ops.closeTransmitter(mailbox->transmitter);
    }
    ringDestroy(&mailbox->data);
    ringDestroy(&mailbox->addresses);
    if (mailbox->lock) osDestroyLock(mailbox->lock);
    delete mailbox;
}

wnxStatus create(wnxTmbHandle* handle, Attachment* attachment, wnxMailboxCallback callback,
                 void* userData, uint16_t count, uint16_t size, uint16_t threshold,
                 int32_t priority) {
    auto* mailbox = new (std::nothrow) TransmitMailbox;
    if (!mailbox) return wnx::kNoMemory;
    // Set first, because opsOf needs it here and again in freeMailbox when a later step fails.
    mailbox->attachment = attachment;
    mailbox->data = ringCreate(size, count);
    mailbox->addresses = ringCreate(kFrameAddressSize, count);
    wnxStatus r = mailbox->data && mailbox->addresses ? 0 : wnx::kNoMemory;
    const LinkStackOps& ops = opsOf(mailbox);
    if (r == 0)
        r = ops.openTransmitter ? ops.openTransmitter(attachment->port, mailbox,
                                                      onTransmitComplete, priority,
                                                      &mailbox->transmitter)
                                : wnx::kNoMemory;
    // The steps are chained on r: the first failure skips the rest and leads to the common cleanup
    // below.
    if (r == 0 && (mailbox->event = evtCreate(onTransmitNotification, mailbox, kLevelMailbox)) == 0)
        r = wnx::kNoMemory;
    if (r == 0 && osCreateLock(&mailbox->lock) != kLockTaken) {
        // Cleared so that freeMailbox does not destroy a lock that was never made.
        mailbox->lock = nullptr;
        r = libraryFailed() ? wnx::kThreadDied : wnx::kNoMemory;
    }
    if (r != 0) {
        if (mailbox->event) evtDelete(mailbox->event);
        freeMailbox(mailbox);
        // Whatever code the stack gave for the transmitter, the caller sees kNoMemory; only
        // kThreadDied is passed on.
        return r == wnx::kThreadDied ? r : wnx::kNoMemory;
    }
    mailbox->callback = callback;
    mailbox->userData = userData;
    mailbox->notifyThreshold = threshold;
    mailbox->messageCount = count;
    mailbox->messageSize = size;
    mailbox->priority = priority;
    mailbox->linkProtocol = attachment->entry->linkProtocol;
    // The attachment is counted as busy only once the parts exist, so the cleanup above has no
    // count to give back, while the one below must drop it.
    latAddBusy(attachment);
    // The handle comes last, so a lookup cannot find a mailbox whose callback or sizes are not yet
    // filled in.
    mailbox->handle = hdlAdd(transmitMailboxTable(), mailbox);
    if (mailbox->handle == 0) {
        evtDelete(mailbox->event);
        freeMailbox(mailbox);
        latDropBusy(attachment);
        return wnx::kHandleTableFull;
    }
    *handle = mailbox->handle;
    return 0;
}

// Disables the mailbox and discards its queue; it is enabled again when it was.
void empty(TransmitMailbox* mailbox, bool keepEnabled) {
    ChannelLock held(kChannelObject, mailbox->lock);
    // Saved because stopLocked clears it. Stopping comes before discarding, so the message in
    // flight is aborted before its entry goes.
    const uint16_t was = mailbox->enabled;
    stopLocked(mailbox);
    ringDiscard(mailbox->data);
    ringDiscard(mailbox->addresses);
    if (keepEnabled) mailbox->enabled = was;
}

// The mailbox leaves the table and is freed; its attachment may go with it.
void destroyNow(TransmitMailbox* mailbox) {
    // Kept in a local because the mailbox is gone when the busy count is dropped. The drop comes
    // last, since closing the transmitter still needs the attachment.
    Attachment* attachment = mailbox->attachment;
    hdlRemove(transmitMailboxTable(), mailbox->handle);
    freeMailbox(mailbox);
    latDropBusy(attachment);
}

wnxStatus destroyTransmitMailbox(wnxTmbHandle handle) {
    TransmitMailbox* mailbox = lookupTransmitMailbox(handle);
    if (!mailbox) return wnx::kInvalidMailbox;
    if (variant() == Variant::Wnx) {
        empty(mailbox, false);
        evtDelete(mailbox->event);  // deferred while the notification is queued
        destroyNow(mailbox);
        return 0;
    }
    return mbxDestroyWithRetries<TransmitMailbox>(
        kChannelTransmitMailboxes, transmitMailboxTable(), handle, [](TransmitMailbox* mailbox) {
            // Runs again on each attempt, which does no harm: a second pass finds the mailbox
            // stopped and its rings empty.
            empty(mailbox, false);
            int16_t idle;
            {
                // The block ends before destroyNow, which destroys this very lock.
                ChannelLock held(kChannelObject, mailbox->lock);
                idle = evtDeleteIfIdle(mailbox->event);
            }
            // The event could not be deleted yet, and its handler would use the mailbox, so the
            // mailbox stays in the table, disabled and empty, and false reports that it was not
            // destroyed.
            if (idle == 1) return false;
            destroyNow(mailbox);
            return true;
        });
}

template <class Body>
wnxStatus onTransmitMailbox(wnxTmbHandle handle, Body body) {
    // Bodies given to this run with the mailbox's lock held, as those calling stopLocked and
    // notifyCheckLocked require. Calls that need sendStep or empty use underChannel instead,
    // because those take the lock themselves.
    return mbxOnMailbox<TransmitMailbox>(kChannelTransmitMailboxes, transmitMailboxTable(),
                                         handle, body);
}

}  // namespace

HandleTable& transmitMailboxTable() {
    // Built on the first call, so it does not depend on the order in which static objects are
    // initialised.
    static HandleTable table(kMailboxTableSize, kChannelTransmitMailboxHandles);
    return table;
}

wnxStatus tmbDestroyDroppingNotification(wnxTmbHandle handle) {
    return mbxDestroyDroppingNotification<TransmitMailbox>(
        kChannelTransmitMailboxes, transmitMailboxTable(), handle,
        [](TransmitMailbox* mailbox) { stopLocked(mailbox); },
        [](TransmitMailbox* mailbox) { destroyNow(mailbox); });
}

}  // namespace datalink

using namespace datalink;

extern "C" {

WNX_EXPORT wnxStatus tmbCreate(wnxTmbHandle* mailbox, LAT_HANDLE link, wnxMailboxCallback callback,
                               void* userData, uint16_t messageCount, uint16_t messageSize,
                               uint16_t notifyThreshold, int32_t priority) {
    if (!mailbox || !callback) return wnx::kNullData;
    if (messageCount == 0 || messageSize == 0) return wnx::kInvalidLength;
    if (priority < 0 || priority > 2) return wnx::kInvalidPriority;
    return underChannel(kChannelTransmitMailboxes, [&]() -> wnxStatus {
        // Held from the link lookup until create has marked the attachment busy, so creations pass
        // through this stretch one at a time.
        ChannelLock creation(kChannelTransmitMailboxCreation);
        if (!creation.taken()) return wnx::kThreadDied;
        Attachment* attachment = latResolve(link);
        if (!attachment) return wnx::kInvalidMailboxLink;
        return create(mailbox, attachment, callback, userData, messageCount, messageSize,
                      notifyThreshold, priority);
    });
}

WNX_EXPORT wnxStatus tmbDestroy(wnxTmbHandle mailbox) {
    return underChannel(kChannelTransmitMailboxes, [&] { return destroyTransmitMailbox(mailbox); });
}

WNX_EXPORT wnxStatus tmbEnable(wnxTmbHandle handle) {
    return underChannel(kChannelTransmitMailboxes, [&]() -> wnxStatus {
        TransmitMailbox* mailbox = lookupTransmitMailbox(handle);
        if (!mailbox) return wnx::kInvalidMailbox;
        {
            ChannelLock held(kChannelObject, mailbox->lock);
            // An enabled mailbox keeps its lastStatus. Clearing it there would wipe out a failure
            // whose notification has not run yet.
            if (!mailbox->enabled) {
                mailbox->enabled = 1;
                mailbox->lastStatus = 0;
            }
        }
        // Restarts a queue left by a stop or a failure, and messages inserted while the mailbox
        // was disabled.
        sendStep(mailbox);
        return 0;
    });
}

WNX_EXPORT wnxStatus tmbDisable(wnxTmbHandle handle) {
    return onTransmitMailbox(handle, [](TransmitMailbox* mailbox) {
        // The queue is kept, including a message whose sending is cut short here, so tmbEnable
        // sends that message again from the start.
        stopLocked(mailbox);
        return 0;
    });
}

WNX_EXPORT wnxStatus tmbEmpty(wnxTmbHandle handle) {
    return underChannel(kChannelTransmitMailboxes, [&]() -> wnxStatus {
        TransmitMailbox* mailbox = lookupTransmitMailbox(handle);
        if (!mailbox) return wnx::kInvalidMailbox;
        // An enabled mailbox stays enabled, but a pending notice and a suspension are cleared
        // along with the queue.
        empty(mailbox, true);
        return 0;
    });
}

WNX_EXPORT wnxStatus tmbSuspendCallBack(wnxTmbHandle handle) {
    return onTransmitMailbox(handle, [](TransmitMailbox* mailbox) {
        mailbox->suspended = 1;
        return 0;
    });
}

WNX_EXPORT wnxStatus tmbResumeCallBack(wnxTmbHandle handle) {
    return onTransmitMailbox(handle, [](TransmitMailbox* mailbox) {
        mailbox->suspended = 0;
        // Makes up for what was held back: a completion during the suspension signals now if the
        // queue is at or below the threshold. Several held completions give one signal.
        notifyCheckLocked(mailbox);
        return 0;
    });
}

WNX_EXPORT wnxStatus tmbInsertMessage(wnxTmbHandle handle, const uint8_t* frameAddress,
                                      const void* data, uint16_t length) {
    if (!frameAddress || !data) return wnx::kNullData;
    if (length == 0) return wnx::kInvalidLength;
    return underChannel(kChannelTransmitMailboxes, [&]() -> wnxStatus {
        TransmitMailbox* mailbox = lookupTransmitMailbox(handle);
        if (!mailbox) return wnx::kInvalidMailbox;
        {
            ChannelLock held(kChannelObject, mailbox->lock);
            if (!held.taken()) return wnx::kThreadDied;
            // The message in flight still counts, as it keeps its slot until it completes. With a
            // messageCount of 4, a fifth message is refused even while the first is being sent.
            if (ringCount(mailbox->data) >= mailbox->messageCount)
                return wnx::kTransmitQueueFull;
            const LinkStackOps& ops = opsOf(mailbox);
            const auto* bytes = static_cast<const uint8_t*>(data);
            if (ops.checkMessage &&
                !ops.checkMessage(mailbox->attachment->entry->stack, frameAddress, bytes, length))
                return wnx::kAnswerTooShort;
            // A message the stack accepts may still not fit the mailbox's slots.
            if (length > mailbox->messageSize) return wnx::kInvalidLength;
            ringPut(mailbox->data, bytes, length);
            // Stored in the same hold of the lock as the bytes, which keeps the two rings in step.
            // kFrameAddressSize bytes are read from the caller's address, whatever the link.
            ringPut(mailbox->addresses, frameAddress, kFrameAddressSize);
        }
        sendStep(mailbox);
        // 0 means the message was queued, not sent. A disabled mailbox accepts messages too, and a
        // failed send is reported through the notification.
        return 0;
    });
}

WNX_EXPORT wnxStatus tmbGetMessageCount(wnxTmbHandle handle, uint16_t* count) {
    if (!count) return wnx::kNullLength;
    return onTransmitMailbox(handle, [&](TransmitMailbox* mailbox) {
        *count = ringCount(mailbox->data);
        return 0;
    });
}

WNX_EXPORT wnxStatus tmbSetTimeout(wnxTmbHandle handle, uint32_t ms) {
    return onTransmitMailbox(handle, [&](TransmitMailbox* mailbox) {
        // Read by sendStep for each message, so messages already queued get the new value and the
        // one in flight keeps the old.
        mailbox->timeout = ms;
        return 0;
    });
}

WNX_EXPORT wnxStatus tmbSetRetry(wnxTmbHandle handle, uint16_t retries) {
    return onTransmitMailbox(handle, [&](TransmitMailbox* mailbox) {
        mailbox->retries = retries;
        return 0;
    });
}

WNX_EXPORT wnxStatus tmbGetInfo(wnxTmbHandle handle, wnxTmbInfo* info) {
    if (!info) return wnx::kNullData;
    return onTransmitMailbox(handle, [&](TransmitMailbox* mailbox) {
        info->link = latHandleOf(mailbox->attachment);
        info->messageCount = mailbox->messageCount;
        info->messageSize = mailbox->messageSize;
        info->notifyThreshold = mailbox->notifyThreshold;
        info->enabled = mailbox->enabled;
        info->timeout = mailbox->timeout;
        info->retries = mailbox->retries;
        info->priority = mailbox->priority;
        return 0;
    });
}

}  // extern "C"
