// The set requests of a secured module's reads and writes (see secured_sets.h).
#include "commlib/secured_sets.h"

#include <array>

#include "caldata/ambrel.h"
#include "caldata/collection.h"
#include "caldata/sets_of_requests.h"
#include "com/activation.h"
#include "com/com_error.h"
#include "com/ptr.h"
#include "com/variant.h"
#include "commlib/module.h"
#include "commlib/port_tables.h"

// Gathers set items in a controlled and an optimised request, sends them to the module's data
// server and hands each result to the owner that queued it. Calls go in the order open, add,
// process, outcomeOf: add needs the collections that open creates, and process drops them, so each
// batch needs its own open. A request's entries map the identity of a set item to its owner and
// kind, which is how a result finds its way back. The outcomes are kept per owner and outlive the
// batch.
struct tvlSecuredSets::Request {
    struct Entry {
        tvlSecuredItemOwner* owner;
        uint16_t kind;
        com::Ptr<IUnknown> item;  // keeps the key's object alive
    };
    tagQzSetProcessingMode mode;
    com::Ptr<IQzSetRequest> set;
    com::Ptr<IQzCollection> items;
    // By the identity of the set item.
    std::map<IUnknown*, Entry> entries;

    // Asks the collection rather than entries, because distribute removes items from the
    // collection but leaves their entries in place. Before open there is no collection and the
    // count is 0.
    int32_t count() const {
        int32_t n = 0;
        if (items != nullptr) com::check(items->get_Count(&n));
        return n;
    }
};

namespace {

// COM returns the same IUnknown pointer for an object whichever interface is asked, so this
// pointer can serve as a map key where an IQzSetItem pointer could not be relied on.
com::Ptr<IUnknown> securedIdentityOf(IUnknown* object) {
    com::Ptr<IUnknown> out;
    if (object != nullptr) object->QueryInterface(iidOf<IUnknown>(), out.putVoid());
    return out;
}

}  // namespace

tvlSecuredSets::tvlSecuredSets(tvlModule* module)
    : module_(module),
      controlled_(new Request{SOR_SPM_CONTROLLED, nullptr, nullptr, {}}),
      optimised_(new Request{SOR_SPM_OPTIMIZED, nullptr, nullptr, {}}) {}

// Defined here because Request is complete only in this file, and destroying its owning pointers
// needs the complete type.
tvlSecuredSets::~tvlSecuredSets() = default;

IQzAmbrel* tvlSecuredSets::server() const {
    return module_ != nullptr ? static_cast<IQzAmbrel*>(module_->getDataSource(iidOf<IQzAmbrel>()))
                              : nullptr;
}

TVLStatus tvlSecuredSets::open() {
    try {
        com::Ptr<IQzAmbrel> dataServer;
        dataServer.attach(server());
        if (dataServer == nullptr) return TVL_INV_CTX;
        for (Request* r : {controlled_.get(), optimised_.get()}) {
            // The set survives process but its collection does not, so a later open keeps the
            // first and attaches a new collection to it.
            if (r->set == nullptr && FAILED(com::createInstance("Halvard.QzSetRequest", r->set)))
                return TVL_MEM_ERR;
            if (r->items == nullptr) {
                if (FAILED(com::createInstance("Halvard.QzCollection", r->items)))
                    return TVL_MEM_ERR;
                com::check(r->set->put_Requests(r->items));
            }
            // An earlier batch may have left the set in the other mode, so the request's own mode
            // is put back.
            com::check(r->set->put_SetProcessingMode(r->mode));
        }
    } catch (const com::ComError&) {
        return TVL_INV_CTX;
    }
    return TVL_NO_ERROR;
}

void tvlSecuredSets::add(tvlSecuredItemOwner* owner, uint16_t kind, IQzCalAddressableEntity* entity,
                         bool controlled) {
    Request& r = controlled ? *controlled_ : *optimised_;
    com::Ptr<IQzSetItem> item;
    com::check(com::createInstance("Halvard.QzSetItem", item));
    com::check(item->put_request(entity));
    com::check(item->put_RequestType(kind >= kWriteKind ? BRASTLE_WRITE : BRASTLE_READ));
    com::Ptr<IUnknown> identity = securedIdentityOf(item);
    com::check(r.items->Add(com::Variant(item.as<IDispatch>().get()).get()));
    r.entries[identity.get()] = Request::Entry{owner, kind, identity};
    // Starts as a failure, so an owner whose item never gets a result, for instance because the
    // module stopped answering, does not look successful. An owner with several items has one
    // outcome, the last one stored.
    outcomes_[owner] = TVL_DL_ERR;
}

bool tvlSecuredSets::process(TVLStatus& dataLinkError) {
    // The next open starts with new collections, also when a call here throws.
    struct Renew {
        std::array<Request*, 2> requests;
        ~Renew() {
            for (Request* r : requests) {
                r->entries.clear();
                r->items.reset();
            }
        }
    } renew{{controlled_.get(), optimised_.get()}};
    bool anySucceeded = false;
    for (Request* r : renew.requests) {
        if (r->count() == 0) continue;
        com::check(r->set->put_SetProcessingMode(r->mode));
        // processRequest stands first in the condition so that the second request is still sent
        // when the first one succeeded.
        anySucceeded = processRequest(*r, dataLinkError) || anySucceeded;
    }
    return anySucceeded;
}

bool tvlSecuredSets::processRequest(Request& r, TVLStatus& dataLinkError) {
    com::Ptr<IQzAmbrel> dataServer;
    dataServer.attach(server());
    if (dataServer == nullptr) return false;
    com::Ptr<IQzProcessRequest> processor;
    com::check(dataServer.query(processor));
    com::Ptr<IQzRequest> request;
    com::check(r.set.query(request));
    bool anySucceeded = false;
    // Sends the request until nothing is left to repeat. A failed optimised pass is repeated as
    // controlled; a failed controlled pass is distributed. With three items of which the second
    // failed, the first gets its result, the second is marked failed and the third is sent again.
    // The loop ends because each repeat either follows the switch to controlled or has at least
    // one item fewer.
    for (;;) {
        dataLinkError = TVL_NO_ERROR;
        if (SUCCEEDED(processor->Process(request))) {
            if (!distribute(r, dataLinkError, anySucceeded)) return anySucceeded;
            continue;
        }
        int32_t wnx = 0;
        request->get_WnxStatus(&wnx);
        const TVLStatus mapped = tvlMapWnxStatus(wnx);
        // A failed call whose status maps to no error still has to count as a failure, so it
        // becomes TVL_NO_VAL.
        dataLinkError = mapped != TVL_NO_ERROR ? mapped : TVL_NO_VAL;
        // A module that no longer answers: nothing is handed out.
        if (module_->ping() != TVL_NO_ERROR) return anySucceeded;
        // The set is asked for its current mode because earlier passes may have changed it; r.mode
        // holds only the starting one.
        tagQzSetProcessingMode mode = SOR_SPM_CONTROLLED;
        com::check(r.set->get_SetProcessingMode(&mode));
        if (mode == SOR_SPM_OPTIMIZED) {
            com::check(r.set->put_SetProcessingMode(SOR_SPM_CONTROLLED));
            continue;
        }
        if (!distribute(r, dataLinkError, anySucceeded)) return anySucceeded;
    }
}

bool tvlSecuredSets::distribute(Request& r, TVLStatus& dataLinkError, bool& anySucceeded) {
    // The count is taken once because every pass removes the front item. Testing against the
    // shrinking count would stop after two of three items.
    const int32_t n = r.count();
    for (int32_t i = 0; i < n; ++i) {
        com::Variant held;
        com::check(r.items->Remove(com::Variant(int32_t(0)).get(), held.out()));
        com::Ptr<IQzSetItem> item;
        if (held.vt() == VT_DISPATCH || held.vt() == VT_UNKNOWN)
            com::check(com::Ptr<IUnknown>(held.get().punkVal).query(item));
        com::Ptr<IUnknown> entity;
        if (item != nullptr) com::check(item->get_request(entity.put()));
        if (entity == nullptr) {
            dataLinkError = TVL_NO_VAL;
            continue;
        }
        const auto found = r.entries.find(securedIdentityOf(item).get());
        const Request::Entry* entry = found != r.entries.end() ? &found->second : nullptr;
        HRESULT result = S_OK;
        com::check(item->get_Result(&result));
        const bool reading = entry != nullptr && entry->kind < kWriteKind;
        if (FAILED(result)) {
            if (entry != nullptr) {
                // An owner that takes data is told about the failed read itself, so its outcome is
                // no error; other owners get TVL_DL_ERR.
                if (reading && entry->owner->takesSecuredData()) {
                    entry->owner->securedDataNotRead();
                    outcomes_[entry->owner] = TVL_NO_ERROR;
                } else {
                    outcomes_[entry->owner] = TVL_DL_ERR;
                }
            }
            dataLinkError = TVL_NO_VAL;
            // When the failed item was the last one, there is nothing to send again.
            if (r.count() == 0) return false;
            // The others again, optimised, without the failed one.
            com::check(r.set->put_SetProcessingMode(SOR_SPM_OPTIMIZED));
            return true;
        }
        anySucceeded = true;
        if (entry == nullptr) {
            dataLinkError = TVL_NO_VAL;
            continue;
        }
        TVLStatus outcome = TVL_NO_ERROR;
        if (reading) {
            if (entry->owner->takesSecuredData()) {
                com::Ptr<IQzCalAddressableEntity> addressable;
                com::check(entity.query(addressable));
                outcome = entry->owner->takeSecuredData(addressable);
                // A result the owner cannot use counts against both the owner and the whole run.
                if (outcome != TVL_NO_ERROR) dataLinkError = outcome;
            } else {
                // Only a DR# takes data from its item.
                dataLinkError = TVL_NO_VAL;
                outcome = TVL_NO_VAL;
            }
        }
        outcomes_[entry->owner] = outcome;
    }
    return false;
}

// An owner that never queued an item gets TVL_DL_ERR, not success.
TVLStatus tvlSecuredSets::outcomeOf(const tvlSecuredItemOwner* owner) const {
    const auto found = outcomes_.find(owner);
    return found != outcomes_.end() ? found->second : TVL_DL_ERR;
}
