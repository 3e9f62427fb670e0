// tvlSecuredSets: the set requests through which a chain executor reads and writes a module of
// the secured session. Its device operators queue one set item each (an entity of the module's
// calibration data server, found by parameter identifier); the items go in two set requests of
// the server ("Halvard.QzSetRequest"): a controlled one (processing mode 1) and an optimised
// one (mode 3), each with its own collection, made at the first device cycle of a run.
//
// Processing hands each request that holds items to the server's IQzProcessRequest. A failed
// optimised processing is tried again controlled; a controlled one hands out what its items
// came to. The results are handed out item by item from the front: a read item that succeeded
// gives its operator the entity's data; a failed item is taken out and the rest processed again
// optimised, so every new processing holds fewer items than the one before.
//
// Each operator keeps the outcome of its own item of the last processing: 0 when it
// succeeded, and for a failed item TVL_DL_ERR, except a DR# read, whose value becomes a
// TVL_SHORT 0 read status TVL_NOT_READ and which then answers 0. An operator whose item was
// never handed out (the processing failed and the module no longer answers) answers
// TVL_DL_ERR.
//
// Lives in its executor for one run, on the executor's thread; COM failures of the server's
// calls are thrown to the executor (com::ComError).
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "commlib/status.h"

struct IQzAmbrel;
struct IQzCalAddressableEntity;
class tvlModule;

// What an operator that queued a secured item is asked when its item is handed out.
class tvlSecuredItemOwner {
  public:
    // Whether the operator is a plain read (DR#), the one kind that takes data from its item.
    virtual bool takesSecuredData() const = 0;
    // The item succeeded: the operator's value from the entity's data; non-zero on failure.
    virtual TVLStatus takeSecuredData(IQzCalAddressableEntity* entity) = 0;
    // The item of a DR# failed: its value is a TVL_SHORT 0 that was not read.
    virtual void securedDataNotRead() = 0;

  protected:
    ~tvlSecuredItemOwner() = default;
};

class tvlSecuredSets {
  public:
    // Request kinds: the token protocol number, plus kWriteKind for writes.
    static constexpr uint16_t kWriteKind = 256;

    explicit tvlSecuredSets(tvlModule* module);
    ~tvlSecuredSets();
    tvlSecuredSets(const tvlSecuredSets&) = delete;
    tvlSecuredSets& operator=(const tvlSecuredSets&) = delete;

    // Makes the requests and their collections where they are missing: TVL_MEM_ERR when one
    // cannot be made, TVL_INV_CTX for another failure (no data server among them).
    TVLStatus open();
    // The module's data server (null when it has none), with a reference for the caller.
    IQzAmbrel* server() const;
    // Queues the item of `owner` for `entity` (reads in request type 1, writes 2), in the
    // controlled request or the optimised one.
    void add(tvlSecuredItemOwner* owner, uint16_t kind, IQzCalAddressableEntity* entity,
             bool controlled);
    // Processes both requests; `dataLinkError` takes the last error of the processing. Clears
    // the collections (the next open makes new ones). Returns whether any item succeeded.
    bool process(TVLStatus& dataLinkError);
    // The outcome of the owner's item in the last processing (see above).
    TVLStatus outcomeOf(const tvlSecuredItemOwner* owner) const;

  private:
    struct Request;
    bool processRequest(Request& request, TVLStatus& dataLinkError);
    // Hands out the results from the front; true when the rest is to be processed again.
    bool distribute(Request& request, TVLStatus& dataLinkError, bool& anySucceeded);

    tvlModule* module_;
    std::unique_ptr<Request> controlled_;
    std::unique_ptr<Request> optimised_;
    std::map<const tvlSecuredItemOwner*, TVLStatus> outcomes_;
};
