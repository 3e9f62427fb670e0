/*
 * Runs groups of library requests as sets, each split into one part per pair of instruction
 * protocol and device. setAddRequest finds or makes the part and hands it the request; setProcess
 * prepares and starts the parts, then returns at once or runs the service until the set is done.
 * Finished requests report through setNoteError and setNoteCompletion, and `done` below `count` is
 * what marks a set as busy. A busy set refuses to be changed in content, processed again or
 * deleted. Where both locks are needed, the set's is taken before the part's.
 */
#include "api/set.h"

#include <new>

#include "api/device.h"
#include "api/library_request.h"
#include "api/protocol_set_table.h"
#include "datalink/wnx_status.h"
#include "kernel/event.h"
#include "kernel/library.h"
#include "kernel/service.h"
#include "win/thread.h"

namespace datalink {
namespace {

// The list has a head node without a set; it is made with the first set and destroyed with the
// last.
SListNode* registry = nullptr;  // every set, in creation order; guarded by channel 26

// A cursor is the node before the element it stands for, which is why the list head serves as the
// cursor of the first part and why slistRemove, given a cursor, removes the part that partAt
// answers. Past the last part the answer is null, and that ends the loops.
ProtocolPart* partAt(const SListNode* cursor) {
    return static_cast<ProtocolPart*>(slistGet(cursor));
}

// An idle set has both counts equal, an empty one has 0 and 0. Starting sets `done` to 0, so a set
// of three is busy at 0, 1 and 2 and idle again at 3.
bool processingLocked(const Set& set) {
    return set.done < set.count;
}

// ---- A part's operations, each under the part's lock ----

wnxStatus partPrepare(ProtocolPart* part) {
    if (!part->device) return wnx::kUnknownDevice;
    ChannelLock lock(kChannelObject, part->lock);
    if (!lock.taken()) return wnx::kThreadDied;
    return part->row->prepare ? part->row->prepare(part->protoSet, part->device) : 0;
}

// Has no result to give: a part without a device, or whose lock cannot be taken, is passed over.
void partStart(ProtocolPart* part) {
    if (!part->device) return;
    ChannelLock lock(kChannelObject, part->lock);
    if (lock.taken() && part->row->start) part->row->start(part->protoSet, part->device);
}

wnxStatus partAbort(ProtocolPart* part) {
    if (!part->device) return wnx::kUnknownDevice;
    ChannelLock lock(kChannelObject, part->lock);
    if (!lock.taken()) return wnx::kThreadDied;
    return part->row->abort ? part->row->abort(part->protoSet, part->device) : 0;
}

wnxStatus partSetOptions(ProtocolPart* part, uint32_t options) {
    if (!part->device) return wnx::kUnknownDevice;
    ChannelLock lock(kChannelObject, part->lock);
    if (!lock.taken()) return wnx::kThreadDied;
    return part->row->setOptions ? part->row->setOptions(part->protoSet, options, part->device) : 0;
}

wnxStatus partAddRequest(ProtocolPart* part, INSTR_STRUCT* request) {
    ChannelLock lock(kChannelObject, part->lock);
    if (!lock.taken()) return wnx::kThreadDied;
    return part->row->addRequest ? part->row->addRequest(part->protoSet, request) : 0;
}

void partFirst(ProtocolPart* part) {
    ChannelLock lock(kChannelObject, part->lock);
    if (lock.taken() && part->row->first) part->row->first(part->protoSet);
}

void partNext(ProtocolPart* part) {
    ChannelLock lock(kChannelObject, part->lock);
    if (lock.taken() && part->row->next) part->row->next(part->protoSet);
}

// Null means the part's position is past its last request, but also that the lock was not taken or
// the family has no such operation. Callers treat all of these as the end of the part.
INSTR_STRUCT* partCurrent(ProtocolPart* part) {
    ChannelLock lock(kChannelObject, part->lock);
    if (!lock.taken() || !part->row->current) return nullptr;
    return part->row->current(part->protoSet);
}

void partRemoveCurrent(ProtocolPart* part) {
    ChannelLock lock(kChannelObject, part->lock);
    if (lock.taken() && part->row->removeCurrent) part->row->removeCurrent(part->protoSet);
}

// Takes no lock, because the lock itself is destroyed here. The part must already be out of its
// set's list, so that no walk can still reach it.
void partDestroy(ProtocolPart* part) {
    if (part->row->destroy && part->protoSet) part->row->destroy(part->protoSet);
    osDestroyLock(part->lock);
    delete part;
}

// Unlinks a part from the set's list (it is not destroyed).
void unlinkPartLocked(Set& set, ProtocolPart* part) {
    for (SListNode* node = set.parts; partAt(node); node = node->next) {
        if (partAt(node) == part) {
            slistRemove(node);
            break;
        }
    }
    // The cursor may be the very node that was just removed, so it is dropped; the next setNext
    // finds its place again from the tag.
    set.cursor = nullptr;
}

SListNode* lastNode(SListNode* head) {
    while (head->next) head = head->next;
    return head;
}

// ---- The set registry ----

bool registryAdd(Set* set) {
    ChannelLock lock(kChannelSetRegistry);
    if (!lock.taken()) return false;
    bool made = false;
    if (!registry) {
        registry = slistCreate();
        made = registry != nullptr;
        if (!registry) return false;
    }
    if (slistInsert(lastNode(registry), set)) return true;
    // Only a head made by this call is taken down again; an older one still carries other sets.
    if (made) slistDestroy(&registry);
    return false;
}

void registryRemove(Set* set) {
    ChannelLock lock(kChannelSetRegistry);
    if (!lock.taken() || !registry) return;
    // Looks one node ahead, because removal needs the node before the set.
    for (SListNode* node = registry; node->next; node = node->next) {
        if (node->next->data == set) {
            slistRemove(node);
            break;
        }
    }
    if (!registry->next) slistDestroy(&registry);
}

// ---- Under the set's lock ----

void clearLocked(Set& set) {
    // Empties the parts but keeps them, so the next request for the same protocol and device
    // reuses its part. Both counts go to 0 together, which leaves the set idle.
    set.count = set.done = 0;
    set.cursor = nullptr;
    for (SListNode* node = set.parts; ProtocolPart* part = partAt(node); node = node->next) {
        partFirst(part);
        while (INSTR_STRUCT* request = partCurrent(part)) {
            // The family lets go of the request before it is freed, so its list never holds a
            // dangling pointer. The position is then set to the new first request, and the loop
            // ends when there is none.
            partRemoveCurrent(part);
            reqDestroy(request);
            partFirst(part);
        }
    }
}

void startLocked(Set& set) {
    // Must come before the parts start: it makes the set busy, and setNoteCompletion ignores
    // completions of a set that is not.
    set.done = 0;
    for (SListNode* node = set.parts; ProtocolPart* part = partAt(node); node = node->next)
        partStart(part);
}

wnxStatus abortLocked(Set& set) {
    if (!processingLocked(set)) return wnx::kSetNotProcessing;
    // Aborted requests report back on this thread while it holds the set's lock. The flag tells
    // setNoteError and setNoteCompletion not to take that lock again.
    set.abortFlag = 1;
    wnxStatus first = 0;
    for (SListNode* node = set.parts; ProtocolPart* part = partAt(node); node = node->next) {
        // Every part is aborted even after one fails; the first failure is the result.
        wnxStatus r = partAbort(part);
        if (r && !first) first = r;
    }
    set.abortFlag = 0;
    return first;
}

// Goes to the first request of the first part that has one, passing over empty parts. The set's
// cursor then names the part, and the part keeps its own position within it; both together are the
// place in the set.
wnxStatus firstLocked(Set& set, INSTR_STRUCT** request) {
    for (SListNode* node = set.parts; ProtocolPart* part = partAt(node); node = node->next) {
        partFirst(part);
        if (INSTR_STRUCT* current = partCurrent(part)) {
            set.cursor = node;
            *request = current;
            return 0;
        }
    }
    return wnx::kEndOfSet;
}

// From the request at the cursor to the one after it.
wnxStatus advanceLocked(Set& set, INSTR_STRUCT** request) {
    SListNode* node = set.cursor;
    ProtocolPart* part = partAt(node);
    if (!part) return wnx::kEndOfSet;
    // The part is asked first. Only when it has run out do the later parts follow, each from its
    // beginning, and the set's cursor moves only when one of them has a request.
    partNext(part);
    if (INSTR_STRUCT* current = partCurrent(part)) {
        *request = current;
        return 0;
    }
    for (node = node->next; (part = partAt(node)); node = node->next) {
        partFirst(part);
        if (INSTR_STRUCT* current = partCurrent(part)) {
            set.cursor = node;
            *request = current;
            return 0;
        }
    }
    return wnx::kEndOfSet;
}

// Walks the whole set from the start and, on a match, leaves the place in the set at the tag.
// setNext and setRemoveRequest depend on that. The tag is only compared, never read through, so a
// stale one is just not found.
wnxStatus findLocked(Set& set, INSTR_STRUCT* tag) {
    INSTR_STRUCT* current = nullptr;
    for (wnxStatus r = firstLocked(set, &current); r == 0; r = advanceLocked(set, &current))
        if (current == tag) return 0;
    return wnx::kUnknownTag;
}

bool atCursorLocked(Set& set, INSTR_STRUCT* tag) {
    ProtocolPart* part = set.cursor ? partAt(set.cursor) : nullptr;
    return part && partCurrent(part) == tag;
}

// The completion event: the callback of an asynchronous set, and its restart.
void onSetCompletion(void* userData, uint16_t) {
    auto* set = static_cast<Set*>(userData);
    int32_t status;
    uint32_t mode;
    wnxSetCallback callback;
    void* callbackData;
    WNX_SET handle;
    {
        // Everything the callback needs is copied under the lock, which is then released: the
        // callback may use the set or delete it.
        ChannelLock lock(kChannelObject, set->lock);
        if (!lock.taken()) return;
        status = set->status;
        mode = set->mode;
        callback = set->callback;
        callbackData = set->userData;
        handle = set->handle;
    }
    if (!callback) return;
    if (status != 0) {
        // The callback hears only that the set failed, not which status it was, and a failed set
        // is not restarted.
        callback(wnx::kSetError, handle, callbackData);
        return;
    }
    callback(0, handle, callbackData);
    // The callback may have deleted the set: only a set its handle still names restarts.
    if ((mode & WNX_MODE_RESTART) && handle != 0 && setLookup(handle) == set) {
        ChannelLock lock(kChannelObject, set->lock);
        if (lock.taken()) startLocked(*set);
    }
}

// The Brastle build runs a blocking wait at the time-critical priority hint.
class BlockingPriority {
  public:
    BlockingPriority() : raised_(variant() == Variant::Brastle) {
        if (raised_) win::setCurrentThreadPriority(win::ThreadPriority::TimeCritical);
    }
    ~BlockingPriority() {
        if (raised_) win::setCurrentThreadPriority(win::ThreadPriority::Normal);
    }

  private:
    bool raised_;
};

}  // namespace

HandleTable& setTable() {
    static HandleTable table(kSetTableSize, kChannelSetHandles);
    return table;
}

Set* setLookup(WNX_SET handle) {
    return hdlLookupAs<Set>(setTable(), handle);
}

// Makes an empty, idle set that has no handle yet. Each step that fails undoes the ones before it,
// and `out` is written only on success.
wnxStatus setCreate(Set** out) {
    ChannelLock creation(kChannelSetCreation);
    if (!creation.taken()) return wnx::kThreadDied;
    auto* set = new (std::nothrow) Set;
    if (!set) return wnx::kNoMemory;
    set->parts = slistCreate();
    if (!set->parts) {
        delete set;
        return wnx::kNoMemory;
    }
    // Paired with the svcRelease in freeLocked, so each set holds the service for as long as it
    // lives.
    if (svcAcquire() != 0) {
        slistDestroy(&set->parts);
        delete set;
        return wnx::kNoMemory;
    }
    set->completionEvent = evtCreate(onSetCompletion, set, kLevelSetCompletion);
    // From here `r` holds a lock status, not an API status; the failure path below translates it.
    // A failed event or registry entry is entered as an OS failure and so comes out as kNoMemory.
    wnxStatus r = set->completionEvent ? osCreateLock(&set->lock) : int16_t(kLockOsFailure);
    if (r == 0 && !registryAdd(set)) {
        osDestroyLock(set->lock);
        r = kLockOsFailure;
    }
    if (r != 0) {
        if (set->completionEvent) evtDelete(set->completionEvent);
        svcRelease();
        slistDestroy(&set->parts);
        delete set;
        return r == kLockLibraryFailed ? wnx::kThreadDied : wnx::kNoMemory;
    }
    *out = set;
    return 0;
}

namespace {

// Frees an idle set whose lock the caller holds, and the lock with it.
void freeLocked(Set* set) {
    // Copied because the set is deleted before its lock is released and destroyed.
    LockObject* lock = set->lock;
    clearLocked(*set);
    while (ProtocolPart* part = partAt(set->parts)) {
        // Removing after the list head takes the first part each time, until none is left.
        slistRemove(set->parts);
        partDestroy(part);
    }
    slistDestroy(&set->parts);
    // The event and the registry both hold a pointer to the set, so they let go of it before it is
    // deleted.
    evtDelete(set->completionEvent);
    registryRemove(set);
    delete set;
    svcRelease();
    osUnlock(kChannelObject, lock);
    osDestroyLock(lock);
}

// Frees the set when it is idle; 15, the lock released, when it is being processed.
wnxStatus freeIfIdleLocked(Set* set) {
    if (processingLocked(*set)) {
        osUnlock(kChannelObject, set->lock);
        return wnx::kSetProcessing;
    }
    freeLocked(set);
    return 0;
}

}  // namespace

wnxStatus setDelete(Set* set) {
    // Locked by hand rather than with a ChannelLock: on success the lock is destroyed along with
    // the set, and a guard would then release a lock that no longer exists.
    if (osLock(kChannelObject, set->lock) != kLockTaken) return wnx::kThreadDied;
    return freeIfIdleLocked(set);
}

wnxStatus setEndAtStop(Set* set) {
    if (osLock(kChannelObject, set->lock) != kLockTaken) return wnx::kThreadDied;
    // Without a callback the abort's completions signal nothing, and without the restart mode
    // no completion still on its way starts the set again.
    set->callback = nullptr;
    set->mode &= ~uint32_t(WNX_MODE_RESTART);
    // An idle set answers kSetNotProcessing, which does not matter here. If requests are still
    // unfinished after the abort, the set is not freed and the caller gets kSetProcessing.
    abortLocked(*set);
    return freeIfIdleLocked(set);
}

wnxStatus setClear(Set* set) {
    ChannelLock lock(kChannelObject, set->lock);
    if (!lock.taken()) return wnx::kThreadDied;
    if (processingLocked(*set)) return wnx::kSetProcessing;
    clearLocked(*set);
    return 0;
}

// On any failure the request stays the caller's to destroy, and a part made for it is taken out
// again. On success the set owns it.
wnxStatus setAddRequest(Set* set, INSTR_STRUCT* request) {
    ChannelLock lock(kChannelObject, set->lock);
    if (!lock.taken()) return wnx::kThreadDied;
    if (processingLocked(*set)) return wnx::kSetProcessing;
    const int32_t instruction = request->address.instructionProtocol;
    ProtocolPart* part = nullptr;
    for (SListNode* node = set->parts; ProtocolPart* p = partAt(node); node = node->next) {
        // Both must match: the same protocol on two devices gives two parts.
        if (p->instructionProtocol == instruction && p->device == request->device) {
            part = p;
            break;
        }
    }
    bool created = false;
    if (!part) {
        ChannelLock creation(kChannelPartCreation);
        if (!creation.taken()) return wnx::kThreadDied;
        const ProtocolSetOps* row = protocolSetTable().row(size_t(instruction));
        if (!row || !row->create) return wnx::kInvalidInstructionProtocol;  // family not built
        part = new (std::nothrow) ProtocolPart;
        if (!part) return wnx::kNoMemory;
        part->instructionProtocol = instruction;
        part->device = request->device;
        part->row = row;
        // The set's stored options go into the new part, which is how options given earlier reach
        // parts made later.
        part->protoSet = row->create(set->options);
        if (!part->protoSet || osCreateLock(&part->lock) != kLockTaken ||
            !slistInsert(lastNode(set->parts), part)) {
            if (part->protoSet && row->destroy) row->destroy(part->protoSet);
            if (part->lock) osDestroyLock(part->lock);
            delete part;
            return wnx::kNoMemory;
        }
        created = true;
    }
    if (wnxStatus r = partAddRequest(part, request)) {
        if (created) {
            unlinkPartLocked(*set, part);
            partDestroy(part);
        }
        return r;
    }
    // The request's own address serves as the tag that callers use to find it later.
    request->tag = request;
    request->set = set;
    set->count = uint16_t(set->count + 1);
    // Keeps the counts equal, so the set stays idle until it is processed: a third request takes
    // both from 2 to 3.
    set->done = set->count;
    return 0;
}

wnxStatus setProcess(Set* set, const wnxProcessOptions* options) {
    {
        ChannelLock lock(kChannelObject, set->lock);
        if (!lock.taken()) return wnx::kThreadDied;
        if (processingLocked(*set)) return wnx::kSetProcessing;
        if (options) {
            // Options are passed on only when they differ from the stored ones. With null
            // `options`, the settings of the previous call stay in force.
            if (options->options != set->options)
                for (SListNode* node = set->parts; ProtocolPart* part = partAt(node);
                     node = node->next)
                    partSetOptions(part, options->options);
            set->options = options->options;
            set->mode = options->mode;
            set->userData = options->userData;
            set->callback = options->callback;
        }
        // All parts are prepared before any is started. A failure returns with the counts still
        // equal, so the set is idle and can be processed again.
        for (SListNode* node = set->parts; ProtocolPart* part = partAt(node); node = node->next)
            if (wnxStatus r = partPrepare(part)) return r;
        // Cleared before the start, because setNoteError records a status only over 0.
        set->status = 0;
        startLocked(*set);
        svcResetIdleStamp();
        if (set->mode & WNX_MODE_ASYNC) return 0;
    }
    // Blocking: this thread holds channel 2, so it runs the service itself until done.
    const uint16_t housekeeping = (set->mode & WNX_MODE_IDLE_HOOK) ? 1 : 0;
    osWakeService(0);
    {
        BlockingPriority priority;
        for (;;) {
            {
                // The lock is held for the test alone. Completions handled in the service pass
                // take it themselves, so keeping it during the wait would stop the set from ever
                // finishing.
                ChannelLock lock(kChannelObject, set->lock);
                if (!lock.taken()) return wnx::kThreadDied;
                if (!processingLocked(*set)) break;
            }
            osWaitService();
            svcPass(housekeeping);
        }
    }
    ChannelLock lock(kChannelObject, set->lock);
    if (!lock.taken()) return wnx::kThreadDied;
    return set->status;
}

wnxStatus setAbort(Set* set) {
    ChannelLock lock(kChannelObject, set->lock);
    if (!lock.taken()) return wnx::kThreadDied;
    return abortLocked(*set);
}

wnxStatus setChangeOptions(Set* set, uint32_t options) {
    ChannelLock lock(kChannelObject, set->lock);
    if (!lock.taken()) return wnx::kThreadDied;
    // Stored first, so parts made later are created with the new options. Unlike adding or
    // clearing, this is allowed while the set is being processed.
    set->options = options;
    wnxStatus first = 0;
    for (SListNode* node = set->parts; ProtocolPart* part = partAt(node); node = node->next) {
        wnxStatus r = partSetOptions(part, options);
        if (r && !first) first = r;
    }
    return first;
}

wnxStatus setProgress(Set* set, uint16_t* percent) {
    ChannelLock lock(kChannelObject, set->lock);
    if (!lock.taken()) return wnx::kThreadDied;
    // Besides giving 100 for an idle set, this keeps the division below from meeting an empty one.
    // A busy set reaches 99 at most: 1 of 3 done gives 33, 2 of 3 gives 66.
    if (!processingLocked(*set)) {
        *percent = 100;
        return wnx::kSetNotProcessing;
    }
    *percent = uint16_t(uint32_t(set->done) * 100u / set->count);
    return 0;
}

void setNoteError(Set* set, int32_t status) {
    if (set->abortFlag) return;  // the abort running on this thread decides
    ChannelLock lock(kChannelObject, set->lock);
    if (!lock.taken()) return;
    // The first error stays: if one request fails with 5 and a later one with 9, the set ends with
    // 5.
    if (set->status == 0) set->status = status;
    if (set->mode & WNX_MODE_ABORT_ON_ERROR) abortLocked(*set);
}

void setNoteCompletion(Set* set) {
    // During an abort the aborting thread holds the set's lock already.
    const bool aborting = set->abortFlag != 0;
    if (!aborting && osLock(kChannelObject, set->lock) != kLockTaken) return;
    // A completion that arrives when the set is already idle is not counted, so `done` cannot pass
    // `count`. In an asynchronous set of three with a callback, the third completion signals the
    // event.
    if (processingLocked(*set)) {
        set->done = uint16_t(set->done + 1);
        if (set->done == set->count && (set->mode & WNX_MODE_ASYNC) && set->callback)
            evtSignal(set->completionEvent);
    }
    if (!aborting) osUnlock(kChannelObject, set->lock);
}

wnxStatus setFirst(Set* set, INSTR_STRUCT** request) {
    ChannelLock lock(kChannelObject, set->lock);
    if (!lock.taken()) return wnx::kThreadDied;
    return firstLocked(*set, request);
}

wnxStatus setNext(Set* set, INSTR_STRUCT* after, INSTR_STRUCT** request) {
    ChannelLock lock(kChannelObject, set->lock);
    if (!lock.taken()) return wnx::kThreadDied;
    // Stepping through a set in order finds the tag at the cursor and costs one step. If another
    // call has moved the cursor, the tag is searched for from the start.
    if (!atCursorLocked(*set, after))
        if (wnxStatus r = findLocked(*set, after)) return r;
    return advanceLocked(*set, request);
}

// Also moves the set's place to the tag, so a setNext after it goes on from there.
wnxStatus setFind(Set* set, INSTR_STRUCT* tag) {
    ChannelLock lock(kChannelObject, set->lock);
    if (!lock.taken()) return wnx::kThreadDied;
    return findLocked(*set, tag);
}

wnxStatus setRemoveRequest(Set* set, INSTR_STRUCT* tag) {
    ChannelLock lock(kChannelObject, set->lock);
    if (!lock.taken()) return wnx::kThreadDied;
    if (processingLocked(*set)) return wnx::kSetProcessing;
    if (wnxStatus r = findLocked(*set, tag)) return r;
    // The search has left the part's position on the tag, and that is the request removed. It must
    // leave the family before it is freed.
    partRemoveCurrent(partAt(set->cursor));
    reqDestroy(tag);
    set->count = uint16_t(set->count - 1);
    // Both counts drop by one, so the set stays idle; lowering `count` alone would leave `done`
    // above it.
    set->done = uint16_t(set->done - 1);
    return 0;
}

void setsRemoveDeviceParts(Device* device) {
    ChannelLock lock(kChannelSetRegistry);
    if (!lock.taken() || !registry) return;
    for (SListNode* s = registry->next; s; s = s->next) {
        auto* set = static_cast<Set*>(s->data);
        // The loop has no step of its own. After a removal the next part follows the same node, so
        // moving on would skip it: with parts A, B and C and both A and B on the device, B is then
        // examined from the node that led to A.
        for (SListNode* node = set->parts; ProtocolPart* part = partAt(node);) {
            if (part->device != device) {
                node = node->next;
                continue;
            }
            slistRemove(node);
            partDestroy(part);
            set->cursor = nullptr;
        }
    }
}

void setSetMaxPendingReplies(Set* set, uint8_t limit) {
    // Parts whose device has no generic device are passed over.
    for (SListNode* node = set->parts; ProtocolPart* part = partAt(node); node = node->next)
        if (GenericDevice* device = devGetGenericDevice(part->device))
            device->setMaxPendingReplies(limit);
}

}  // namespace datalink
