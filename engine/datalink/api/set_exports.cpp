// The set calls of the flat API.
#include "api/api_call.h"
#include "api/device.h"
#include "api/library_request.h"
#include "api/set.h"

using namespace datalink;

namespace {

// These calls turn set handles, request tags and option values from the caller into work on Set
// objects, and turn the results back into API codes. withSet holds the API channel from the lookup
// to the end of the body, so a body works on the set it was given without looking it up again. A
// tag is the request's own pointer, so a walk keeps no position here: the caller passes back the
// last tag and setNext goes on from it. wnxCreateSet makes the handle that the other calls need,
// and wnxDeleteSet ends it.
enum WalkMode : int32_t { kFirst = 0, kNext = 1, kThis = 2, kFirstFailed = 3, kNextFailed = 4 };

// The cast checks nothing. setNext and setFind answer 17 for a tag that is not in the set, so one
// of them has to accept the tag before the request is read.
INSTR_STRUCT* requestOf(WNX_TAG tag) {
    return static_cast<INSTR_STRUCT*>(tag);
}

// From `r` (0 with `request`, or the end), on to the first request whose status is not 0.
wnxStatus skipSucceeded(Set* set, wnxStatus r, INSTR_STRUCT** request) {
    while (r == 0 && reqGetStatus(*request) == 0) r = setNext(set, *request, request);
    // A result of 0 means *request has failed, and 7 means the walk ended first. With request
    // statuses 0, 0 and 5, the first two are passed over and the third is returned.
    return r;
}

// Under the API channel: the set the handle names (3 when none) handed to `body`.
template <class Body>
wnxStatus withSet(WNX_SET handle, Body body) {
    return underApiChannel([&]() -> wnxStatus {
        Set* set = setLookup(handle);
        return set ? body(set) : wnx::kUnknownSet;
    });
}

}  // namespace

extern "C" {

WNX_EXPORT wnxStatus wnxCreateSet(WNX_SET* handle) {
    if (!handle) return wnx::kNullSet;
    return underApiChannel([&]() -> wnxStatus {
        *handle = 0;
        // Checked before anything is built, so a full table costs no set; a handle of 0 from
        // hdlAdd further down is therefore an internal error.
        if (hdlIsFull(setTable())) return wnx::kTooManySets;
        Set* set = nullptr;
        if (setCreate(&set) != 0) return wnx::kNoMemory;
        WNX_SET made = hdlAdd(setTable(), set);
        if (made == 0) {
            // The new set is already registered and holds its service use, so it must go through
            // setDelete. It is idle, so setDelete does not refuse it.
            setDelete(set);
            return wnx::kInternalError;
        }
        set->handle = made;
        *handle = made;
        return 0;
    });
}

WNX_EXPORT wnxStatus wnxDeleteSet(WNX_SET handle) {
    return withSet(handle, [&](Set* set) -> wnxStatus {
        // A set being processed is refused with 15 and keeps its handle, which is why the handle
        // is removed only after setDelete succeeds.
        if (wnxStatus r = setDelete(set)) return r;
        return hdlRemove(setTable(), handle) ? 0 : wnx::kInternalError;
    });
}

WNX_EXPORT wnxStatus wnxProcessSet(WNX_SET handle, const wnxProcessOptions* options) {
    return withSet(handle, [&](Set* set) -> wnxStatus {
        // Every failure becomes the one set error; the caller finds the failing requests with
        // wnxGetSetError.
        return setProcess(set, options) == 0 ? 0 : wnx::kSetError;
    });
}

WNX_EXPORT wnxStatus wnxAbortSet(WNX_SET handle) {
    return withSet(handle, [](Set* set) { return setAbort(set); });
}

WNX_EXPORT wnxStatus wnxCheckProgress(WNX_SET handle, uint16_t* percent) {
    if (!percent) return wnx::kNullData;
    return withSet(handle, [&](Set* set) { return setProgress(set, percent); });
}

WNX_EXPORT wnxStatus wnxGetSetError(WNX_SET handle, WNX_TAG* tag, int32_t mode) {
    if (!tag) return wnx::kNullTag;
    return withSet(handle, [&](Set* set) -> wnxStatus {
        INSTR_STRUCT* found = nullptr;
        wnxStatus r;
        switch (mode) {
            case kFirst:
                r = setFirst(set, &found);
                break;
            case kNext:
                r = setNext(set, requestOf(*tag), &found);
                break;
            case kThis:
                // Membership comes first, because reqGetStatus reads through the tag.
                if (wnxStatus missing = setFind(set, requestOf(*tag))) return missing;
                return reqGetStatus(requestOf(*tag));
            case kFirstFailed:
                r = skipSucceeded(set, setFirst(set, &found), &found);
                break;
            case kNextFailed:
                // The search starts behind *tag, so a failure already reported is not returned
                // again.
                r = skipSucceeded(set, setNext(set, requestOf(*tag), &found), &found);
                break;
            default:
                return wnx::kInvalidOption;
        }
        // At the end of the walk, or for an unknown tag, *tag keeps its value. After this line the
        // result is the found request's own status, so a nonzero return can also come with a new
        // tag.
        if (r) return r;
        *tag = found;
        return reqGetStatus(found);
    });
}

WNX_EXPORT wnxStatus wnxListSet(WNX_SET handle, WNX_TAG* tag, int32_t mode) {
    if (!tag) return wnx::kNullTag;
    return withSet(handle, [&](Set* set) -> wnxStatus {
        INSTR_STRUCT* found = nullptr;
        wnxStatus r;
        if (mode == kFirst)
            r = setFirst(set, &found);
        else if (mode == kNext)
            r = setNext(set, requestOf(*tag), &found);
        else
            return wnx::kInvalidOption;
        if (r) return r;
        *tag = found;
        // Unlike wnxGetSetError, this returns 0 whatever the status of the request.
        return 0;
    });
}

WNX_EXPORT wnxStatus wnxRemoveFromSet(WNX_SET handle, WNX_TAG tag) {
    return withSet(handle, [&](Set* set) { return setRemoveRequest(set, requestOf(tag)); });
}

WNX_EXPORT wnxStatus wnxGetBuffer(WNX_SET handle, WNX_TAG tag, WNX_DEVICE deviceHandle,
                                  uint32_t* length, void** buffer) {
    if (!length) return wnx::kNullLength;
    if (!buffer) return wnx::kNullData;
    return underApiChannel([&]() -> wnxStatus {
        INSTR_STRUCT* request = nullptr;
        if (handle != 0) {
            Set* set = setLookup(handle);
            if (!set) return wnx::kUnknownSet;
            if (wnxStatus r = setFind(set, requestOf(tag))) return r;
            request = requestOf(tag);
        } else {
            // Handle 0 stands for the device's single-instruction set, which is not in the set
            // table; its first request is taken and the tag is ignored.
            Device* device = devLookup(deviceHandle);
            if (!device) return wnx::kUnknownDevice;
            if (wnxStatus r = setFirst(device->singleSet, &request)) return r;
        }
        *length = request->dataLength;
        *buffer = request->dataBuffer;
        // Both outputs are written even when there is no data. The buffer is the request's own,
        // not a copy, so it must not be used once the request is destroyed.
        return request->dataLength ? 0 : wnx::kNoBuffer;
    });
}

wnxStatus wnxSetMaxPendingReplies(WNX_SET handle, uint16_t limit) {
    Set* set = setLookup(handle);
    if (!set) return wnx::kUnknownSet;
    setSetMaxPendingReplies(set, uint8_t(limit));
    return 0;
}

}  // extern "C"
