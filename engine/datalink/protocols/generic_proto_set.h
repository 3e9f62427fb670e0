// GenericProtoSet: the protocol set of one (instruction protocol, device) pair of a library set.
// It keeps the set's library requests of that protocol (newest first, walked by a cursor),
// turns them into protocol requests in prepare, queues those in start, and throws what it built
// away whenever the list or the option word changes, so that the next prepare builds afresh.
//
// The library core reaches a family's set only through the protocol-set operations table;
// protocolSetOps<T>() gives the columns 2-11 of a row whose family derives from this class.
// Every call runs under the lock of the set's protocol part; the set locks nothing itself.
#pragma once

#include <cstdint>
#include <new>

#include "api/protocol_set_table.h"
#include "datalink/wnx.h"
#include "datalink/wnx_status.h"
#include "kernel/list.h"

namespace datalink {

struct Device;
struct INSTR_STRUCT;

// Option word of a set: a mask of disabled optimisations (a set bit switches one off).
inline constexpr uint32_t kOptNoCombineDuplicates = 0x001;
inline constexpr uint32_t kOptNoMultiplePending = 0x002;
inline constexpr uint32_t kOptNoSplitAvoidingTransport = 0x004;
inline constexpr uint32_t kOptNoBufferedAccessCode = 0x008;
inline constexpr uint32_t kOptNoJoinContiguousReads = 0x010;
inline constexpr uint32_t kOptNoJoinNearReads = 0x020;
inline constexpr uint32_t kOptNoJoinContiguousWrites = 0x040;
inline constexpr uint32_t kOptNoJoinNearWrites = 0x080;
inline constexpr uint32_t kOptNoRestrictedAccess = 0x100;
inline constexpr uint32_t kOptNoUnrestrictedAccess = 0x200;
inline constexpr uint32_t kOptNoCombineIntoOneMessage = 0x400;
inline constexpr uint32_t kOptNoPackedRequests = 0x800;

class GenericProtoSet {
  public:
    explicit GenericProtoSet(uint32_t options);
    // Frees the list; the library requests belong to the set.
    virtual ~GenericProtoSet();
    GenericProtoSet(const GenericProtoSet&) = delete;
    GenericProtoSet& operator=(const GenericProtoSet&) = delete;

    virtual wnxStatus abortAll(Device* device) = 0;
    virtual wnxStatus prepare(Device* device) = 0;
    virtual wnxStatus start(Device* device) = 0;
    // checkRequest first: a refused request changes nothing. 2 without memory.
    virtual wnxStatus addRequest(INSTR_STRUCT* request);
    void rewind();
    // The end indication (1) at the end, else 0 and the cursor one on.
    wnxStatus next();
    INSTR_STRUCT* current() const;
    virtual void removeCurrent();
    virtual wnxStatus setOptions(uint32_t options, Device* device);
    int16_t atEnd() const;
    // Deletes every protocol request prepare built.
    virtual void discardBuilt() {}
    virtual wnxStatus checkRequest(INSTR_STRUCT*) { return wnx::kSuccess; }
    void finishPrepare(int16_t fresh);
    virtual void buildMessages() = 0;
    virtual void resetRequests() = 0;

    int16_t valid() const { return valid_; }
    uint32_t options() const { return options_; }

  protected:
    uint32_t options_;
    int16_t valid_ = 0;
    SListNode* requests_ = nullptr;
    SListNode* cursor_ = nullptr;
};

// Columns 2-11 of a protocol-set row for a family class T; create builds T(options) and
// answers none when it is not valid.
template <class T>
ProtocolSetOps protocolSetOps(uint32_t linkMask) {
    ProtocolSetOps ops;
    ops.linkMask = linkMask;
    ops.create = [](uint32_t options) -> void* {
        auto* set = new (std::nothrow) T(options);
        if (set && !set->valid()) {
            delete set;
            set = nullptr;
        }
        return static_cast<GenericProtoSet*>(set);
    };
    ops.destroy = [](void* s) { delete static_cast<GenericProtoSet*>(s); };
    ops.addRequest = [](void* s, INSTR_STRUCT* r) {
        return static_cast<GenericProtoSet*>(s)->addRequest(r);
    };
    ops.start = [](void* s, Device* d) { return static_cast<GenericProtoSet*>(s)->start(d); };
    ops.prepare = [](void* s, Device* d) { return static_cast<GenericProtoSet*>(s)->prepare(d); };
    ops.abort = [](void* s, Device* d) {
        static_cast<GenericProtoSet*>(s)->abortAll(d);
        return wnxStatus(wnx::kSuccess);
    };
    ops.setOptions = [](void* s, uint32_t o, Device* d) {
        return static_cast<GenericProtoSet*>(s)->setOptions(o, d);
    };
    ops.removeCurrent = [](void* s) { static_cast<GenericProtoSet*>(s)->removeCurrent(); };
    ops.first = [](void* s) { static_cast<GenericProtoSet*>(s)->rewind(); };
    ops.next = [](void* s) { return static_cast<GenericProtoSet*>(s)->next(); };
    ops.current = [](void* s) { return static_cast<GenericProtoSet*>(s)->current(); };
    return ops;
}

}  // namespace datalink
