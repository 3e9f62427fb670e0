// Sets: library requests grouped to be processed together, in the background or while the
// caller waits, with one completion notice and one error walk.
//
// A set is "being processed" exactly while done < count; an idle set keeps done == count, and
// only an idle set can be cleared, deleted, changed or given requests. For every pair of
// instruction protocol and device among its requests it keeps one protocol part, whose
// protocol-set object (made by the row of the protocol-set table) builds and runs the protocol
// requests. Every set is in the set registry from creation to deletion; sets made by
// wnxCreateSet are also in the set table, a device's single-instruction set (handle 0) is not.
//
// Completion notices (from the families, through the requests) are taken under the set's lock,
// except while the set's abort flag is set: then the abort that set it holds the lock on the same
// thread.
#pragma once

#include <cstdint>

#include "datalink/wnx.h"
#include "kernel/handle_table.h"
#include "kernel/list.h"
#include "kernel/os_lock.h"

namespace datalink {

struct Device;
struct INSTR_STRUCT;
struct ProtocolSetOps;

inline constexpr uint16_t kSetTableSize = 128;
inline constexpr uint32_t kDefaultSetOptions = 4;
inline constexpr uint32_t kDefaultSetMode = WNX_MODE_IDLE_HOOK;

struct ProtocolPart {
    int32_t instructionProtocol = 0;
    Device* device = nullptr;
    void* protoSet = nullptr;
    const ProtocolSetOps* row = nullptr;  // the row that made protoSet
    LockObject* lock = nullptr;
};

struct Set {
    uint32_t options = kDefaultSetOptions;
    uint32_t mode = kDefaultSetMode;
    void* userData = nullptr;
    wnxSetCallback callback = nullptr;
    int32_t status = 58;  // 0 when processing starts, then the first error
    WNX_SET handle = 0;
    SListNode* cursor = nullptr;  // the part node at which the last walk stopped
    uint16_t completionEvent = 0;
    SListNode* parts = nullptr;  // ProtocolPart*, in order of creation
    uint16_t abortFlag = 0;
    LockObject* lock = nullptr;
    uint16_t count = 0;
    uint16_t done = 0;
};

HandleTable& setTable();
Set* setLookup(WNX_SET handle);

// 0 and a new idle set (registered, its service use acquired); 2 when it cannot be built.
wnxStatus setCreate(Set** set);
// 15 being processed; otherwise cleared, its parts destroyed, freed.
wnxStatus setDelete(Set* set);
// For the library stop: in one hold of the set's lock, its callback and restart mode cleared,
// any processing aborted and the set freed as setDelete frees it; 15 when the abort left it
// processing (it is then kept).
wnxStatus setEndAtStop(Set* set);
// 15 being processed; otherwise every request removed and destroyed.
wnxStatus setClear(Set* set);
// 15 being processed; the request joins the part of its instruction protocol and device.
wnxStatus setAddRequest(Set* set, INSTR_STRUCT* request);
// Prepares, starts and (blocking) runs the service until done; the set's result, not 87.
wnxStatus setProcess(Set* set, const wnxProcessOptions* options);
// 14 not being processed; else the first failure of the parts' aborts.
wnxStatus setAbort(Set* set);
// Hands an options word to every part (the single-instruction set's change); first failure.
wnxStatus setChangeOptions(Set* set, uint32_t options);
wnxStatus setProgress(Set* set, uint16_t* percent);

// Told by its requests.
void setNoteError(Set* set, int32_t status);
void setNoteCompletion(Set* set);

// Walks: 0 with the request; 7 at the end; 17 (next, find) when the tag is not in the set.
wnxStatus setFirst(Set* set, INSTR_STRUCT** request);
wnxStatus setNext(Set* set, INSTR_STRUCT* after, INSTR_STRUCT** request);
wnxStatus setFind(Set* set, INSTR_STRUCT* tag);
// 15 being processed; 17 not in the set; 0 removed and destroyed.
wnxStatus setRemoveRequest(Set* set, INSTR_STRUCT* tag);

// A closing device's parts leave every set.
void setsRemoveDeviceParts(Device* device);
// The limit of pending replies for every process of the set's devices.
void setSetMaxPendingReplies(Set* set, uint8_t limit);

}  // namespace datalink
