// ListedProtoSet: a protocol set whose built requests sit in N lists of one list kind (the
// J1587 set's six ordered lists, the J1939-73 set's three), with what such sets do alike:
// prepare builds every library request once (and on later runs only resets their statuses and
// the requests' counters), start queues everything built and signals the device's process of
// the family, abort cancels everything built with 87. A family supplies `build` for one library
// request and may join what it built in `afterBuild`.
//
// Every call runs under the lock of the set's protocol part, inside a set call under channel 2.
#pragma once

#include <cstdint>

#include "api/device.h"
#include "api/library_request.h"
#include "datalink/wnx_status.h"
#include "protocols/generic_process.h"
#include "protocols/generic_proto_set.h"

namespace datalink {

template <class List, int N>
class ListedProtoSet : public GenericProtoSet {
  public:
    ListedProtoSet(uint32_t options, int32_t processIndex)
        : GenericProtoSet(options), processIndex_(processIndex) {
        for (const List& list : lists_)
            if (!list.valid()) valid_ = 0;
    }
    ~ListedProtoSet() override { discardBuilt(); }

    wnxStatus abortAll(Device*) override {
        for (List& list : lists_) list.cancelAll(wnx::kSetError);
        return wnx::kSuccess;
    }
    wnxStatus prepare(Device* device) override {
        if (anyBuilt()) {
            for (SListNode* n = requests_; n && slistGet(n); n = slistNext(n))
                reqResetStatus(static_cast<INSTR_STRUCT*>(slistGet(n)));
            finishPrepare(0);
            return wnx::kSuccess;
        }
        for (SListNode* n = requests_; n && slistGet(n); n = slistNext(n)) {
            if (wnxStatus r = build(static_cast<INSTR_STRUCT*>(slistGet(n)), device)) {
                discardBuilt();
                return r;
            }
        }
        afterBuild();
        finishPrepare(1);
        return wnx::kSuccess;
    }
    wnxStatus start(Device* device) override {
        if (slistGet(requests_))
            for (List& list : lists_) list.queueAll();
        if (GenericDevice* generic = devGetGenericDevice(device))
            if (GenericProcess* process = generic->getProcess(processIndex_)) process->signal();
        return wnx::kSuccess;
    }
    void discardBuilt() override {
        for (List& list : lists_) list.deleteAll();
    }
    void buildMessages() override {
        for (List& list : lists_) list.buildAll();
    }
    void resetRequests() override {
        for (List& list : lists_) list.resetAll();
    }

    const List& list(int kind) const { return lists_[kind]; }

  protected:
    // Builds the protocol request of one library request into its list: 0, or the status that
    // stops prepare.
    virtual wnxStatus build(INSTR_STRUCT* request, Device* device) = 0;
    virtual void afterBuild() {}

    bool anyBuilt() const {
        for (const List& list : lists_)
            if (!list.isEmpty()) return true;
        return false;
    }

    List lists_[N];

  private:
    int32_t processIndex_;
};

}  // namespace datalink
