/*
 * Creates and destroys library requests and gathers the completions of the protocol requests made
 * for each one. A request counts on its device from creation to destruction. Its expected count
 * has to be set before the first completion arrives, since the set is told of completion when the
 * two counts meet.
 */
#include "api/library_request.h"

#include <new>

#include "api/device.h"
#include "api/set.h"
#include "datalink/wnx_status.h"

namespace datalink {

wnxStatus reqCreate(INSTR_STRUCT** out, int32_t type, const WNX_DATA_LINK& address,
                    Device* device) {
    auto* request = new (std::nothrow) INSTR_STRUCT;
    if (!request) return wnx::kNoMemory;
    if (int16_t r = osCreateLock(&request->lock)) {
        delete request;
        return r == kLockLibraryFailed ? wnx::kThreadDied : wnx::kNoMemory;
    }
    request->type = type;
    request->address = address;
    request->device = device;
    // Counted only once nothing can fail any more, so the error returns above have no count to
    // take back.
    devCountRequest(device, +1);
    *out = request;
    return 0;
}

void reqDestroy(INSTR_STRUCT* request) {
    if (!request) return;
    // The lock outlives the request: its pointer is saved, the request is freed while it is held,
    // and only then is it released and destroyed.
    LockObject* lock = request->lock;
    osLock(kChannelObject, lock);
    delete[] request->dataBuffer;
    devCountRequest(request->device, -1);
    delete request;
    osUnlock(kChannelObject, lock);
    osDestroyLock(lock);
}

WNX_TAG reqGetHandle(INSTR_STRUCT* request) {
    ChannelLock lock(kChannelObject, request->lock);
    return request->tag;
}

int32_t reqGetStatus(INSTR_STRUCT* request) {
    ChannelLock lock(kChannelObject, request->lock);
    return request->status;
}

void reqSetStatus(INSTR_STRUCT* request, int32_t status) {
    ChannelLock lock(kChannelObject, request->lock);
    // Overwrites any status, unlike reqNoteCompletion, which keeps the first error.
    request->status = status;
}

void reqResetStatus(INSTR_STRUCT* request) {
    ChannelLock lock(kChannelObject, request->lock);
    request->done = 0;
    request->status = wnx::kPending;
}

void reqSetExpectedCount(INSTR_STRUCT* request, uint16_t count) {
    ChannelLock lock(kChannelObject, request->lock);
    request->expected = count;
}

uint16_t reqGetExpectedCount(INSTR_STRUCT* request) {
    ChannelLock lock(kChannelObject, request->lock);
    return request->expected;
}

void reqNoteCompletion(INSTR_STRUCT* request, int32_t status) {
    // The request is updated under its lock and the set told after its release: a set that
    // aborts on error cancels every protocol request, and another piece of this same request
    // completes inside that abort and comes back here on this thread.
    Set* set = nullptr;
    int32_t error = 0;
    bool failed = false;
    bool completed = false;
    {
        ChannelLock lock(kChannelObject, request->lock);
        if (!lock.taken()) return;
        request->done = uint16_t(request->done + 1);
        // Only the first error is kept. With three expected and results 0, 5 and 7, the status
        // goes 58, 5, 5, and the set is told of error 5 twice and of completion once.
        if (status != 0 && request->status == wnx::kPending) request->status = status;
        failed = status != 0;
        error = request->status;
        if (request->done == request->expected) {
            if (request->status == wnx::kPending && status == 0) request->status = 0;
            completed = true;
        }
        set = request->set;
    }
    if (!set) return;
    // The error goes to the set before the completion, so the set knows of the failure when the
    // request finishes.
    if (failed) setNoteError(set, error);
    if (completed) setNoteCompletion(set);
}

}  // namespace datalink
