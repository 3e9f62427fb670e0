/*
 * Holds protocol requests in two containers, narrow and wide, and walks them as one list. A
 * subclass decides which requests it accepts, how they are ordered and which optimisations do not
 * apply to them. Optimising sorts each container and lets a request absorb the one behind it,
 * first for real merging, then for packing into one message. Data sets also map request keys to
 * chains of caller buffers, and binding points a request at its place in the chain. bindAll() and
 * buildAll() move the shared cursor, so a caller's own position is lost.
 */
#include "protocols/oldproto/request_sets.h"

#include <new>
#include <vector>

#include "datalink/old_mfp_codes.h"
#include "protocols/generic_proto_set.h"
#include "protocols/generic_request.h"
#include "protocols/oldproto/command_requests.h"
#include "protocols/oldproto/data_requests.h"
#include "protocols/oldproto/secure_write.h"

namespace datalink {

using namespace omfp;

namespace {

const ODEXRequest* data(const GenericRequest* r) {
    return dynamic_cast<const ODEXRequest*>(r);
}

// Any request that is neither a data request nor a restricted command counts as narrow.
bool isWide(const GenericRequest* r) {
    if (const ODEXRequest* d = data(r)) return d->isWide() != 0;
    if (auto* c = dynamic_cast<const ORestCmdRequest*>(r)) return c->isWide() != 0;
    return false;
}

}  // namespace

// ---- RequestSet ----

RequestSet::RequestSet(uint32_t options) : options_(options) {
    valid_ = narrow_.isValid() && wide_.isValid() ? 1 : 0;
    walk_ = &narrow_;
}

// The derived part is already gone when this runs, so only the base clear() can be called; buffers
// of subclasses go with their own members.
RequestSet::~RequestSet() {
    RequestSet::clear();
}

void RequestSet::clear() {
    for (Requests* c : {&narrow_, &wide_}) {
        // The containers hold plain pointers, so the requests are deleted before the pointers are
        // dropped.
        c->forEach([](GenericRequest* r) { delete r; });
        c->clear();
    }
    walk_ = &narrow_;
}

int16_t RequestSet::add(GenericRequest* request) {
    if (!request || !accepts(request)) return 0;
    return (isWide(request) ? wide_ : narrow_).add(request);
}

void RequestSet::rewind() {
    walk_ = &narrow_;
    if (!narrow_.first()) {
        walk_ = &wide_;
        wide_.first();
    }
}

// Crosses from narrow to wide once. With two narrow requests and one wide, the second call finds
// narrow exhausted and lands on the wide one; the third leaves the cursor at the end.
void RequestSet::advance() {
    if (walk_->next() || walk_ == &wide_) return;
    walk_ = &wide_;
    wide_.first();
}

void RequestSet::removeCurrent() {
    walk_->removeCurrent();
}

// Stops at the first request that cannot be bound, with the cursor still on it and those behind it
// unbound.
int16_t RequestSet::bindAll() {
    for (rewind(); !atEnd(); advance())
        if (!bindCurrent()) return 0;
    return 1;
}

int16_t RequestSet::optimise() {
    optimiseContainer(narrow_);
    optimiseContainer(wide_);
    return 1;
}

int16_t RequestSet::buildAll() {
    for (rewind(); !atEnd(); advance())
        if (!current()->buildMessage()) return 0;
    return 1;
}

void RequestSet::resetAll() {
    forEach([](GenericRequest* r) { r->resetTries(); });
}

void RequestSet::queueAll() {
    forEach([](GenericRequest* r) { r->queue(0); });
}

// Cancels in the exact reverse of the forEach() order: wide before narrow, and the last request of
// each first. The pointers are copied out because the containers are walked forwards.
void RequestSet::abortAll() {
    for (Requests* c : {&wide_, &narrow_}) {
        std::vector<GenericRequest*> requests;
        c->forEach([&](GenericRequest* r) { requests.push_back(r); });
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) (*it)->cancel(58);
    }
}

// firstOrder() is true for ties, which a sort predicate must not be. Swapping the arguments and
// negating makes it strict: two requests that may each stand in front of the other give false both
// ways.
void RequestSet::sortFirst(Requests& requests) const {
    requests.sortWith(
        [this](const GenericRequest* a, const GenericRequest* b) { return !firstOrder(b, a); });
}

void RequestSet::optimiseContainer(Requests& requests) {
    // Several replies pending, transport splitting, seed buffering and joining near writes
    // (it would write the bytes of the gap) stay off in this set for good.
    options_ |= kOptNoMultiplePending | kOptNoSplitAvoidingTransport | kOptNoBufferedAccessCode |
                kOptNoJoinNearWrites;
    // A set bit forbids an optimisation. The first pass merges neighbours with packing forbidden;
    // the second allows nothing but packing, and is dropped when the options forbid that too.
    uint32_t firstMask = options_ | kOptNoCombineIntoOneMessage;
    uint32_t secondMask = (options_ & kOptNoCombineIntoOneMessage)
                              ? ~uint32_t(0)
                              : ~uint32_t(kOptNoCombineIntoOneMessage);
    // The set adds the bits that do not apply to its requests. A mask of all ones then leaves
    // nothing to try, and its pass, sorting included, is skipped.
    ignoredOptions(firstMask);
    ignoredOptions(secondMask);
    if (firstMask != ~uint32_t(0)) {
        sortFirst(requests);
        combineAdjacent(requests, firstMask);
    }
    if (secondMask != ~uint32_t(0)) {
        requests.sortWith([this](const GenericRequest* a, const GenericRequest* b) {
            return !secondOrder(b, a);
        });
        combineAdjacent(requests, secondMask);
    }
}

// Compares direct neighbours only, which is why the container is sorted first. If A absorbs B but
// not C, B is deleted, A is then tried on C, and C becomes the keeper that is tried on D. Removal
// leaves the cursor on the follower, so that branch must not call next().
void RequestSet::combineAdjacent(Requests& requests, uint32_t mask) {
    if (!requests.first()) return;
    GenericRequest* keeper = requests.current();
    requests.next();
    while (keeper && !requests.atEnd()) {
        GenericRequest* other = requests.current();
        if (keeper->absorb(other, mask)) {
            requests.removeCurrent();
            delete other;
        } else {
            keeper = other;
            requests.next();
        }
    }
}

// ---- DataRequestSet ----

void DataRequestSet::clear() {
    keyBuffers_.clear();
    RequestSet::clear();
}

// Lack of memory becomes null instead of an exception. An invalid chain is not stored, so a later
// call for the same key tries again.
MessageChain* DataRequestSet::findKeyBuffer(uint32_t key) {
    auto found = keyBuffers_.find(key);
    if (found != keyBuffers_.end()) return found->second.get();
    try {
        auto chain = std::make_unique<MessageChain>();
        if (!chain->valid()) return nullptr;
        return keyBuffers_.emplace(key, std::move(chain)).first->second.get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int16_t DataRequestSet::attachData(uint8_t* data, uint32_t length, uint32_t key, uint32_t offset) {
    MessageChain* chain = findKeyBuffer(key);
    // Segment lengths are 16 bits wide; without the check a length of 0x10000 would be cut to 0.
    if (!chain || length > 0xFFFF) return 0;
    return chain->addSegment(chain->first(), offset, data, uint16_t(length), 1);
}

int16_t DataRequestSet::bindCurrent() {
    auto* request = dynamic_cast<ODEXRequest*>(current());
    if (!request) return 0;
    // A request with its own data keeps it and needs no caller buffer.
    if (request->ownsData()) return 1;
    MessageChain* chain = findKeyBuffer(request->key());
    if (!chain) return 0;
    request->setDataPosition(chain, request->offset());
    return 1;
}

// Sorts by key or address, and puts the longer request first on a tie: at one address, 8 bytes
// come before 2, so the long one gets the chance to absorb the short one.
bool DataRequestSet::firstOrder(const GenericRequest* a, const GenericRequest* b) const {
    const ODEXRequest* x = data(a);
    const ODEXRequest* y = data(b);
    if (!x || !y) return true;
    const uint32_t kx = ordersByAddress() ? x->offset() : x->key();
    const uint32_t ky = ordersByAddress() ? y->offset() : y->key();
    return kx < ky || (kx == ky && x->length() >= y->length());
}

// Shorter requests go first when packing.
bool DataRequestSet::secondOrder(const GenericRequest* a, const GenericRequest* b) const {
    const ODEXRequest* x = data(a);
    const ODEXRequest* y = data(b);
    return !x || !y || y->length() >= x->length();
}

void DataRequestSet::ignoredOptions(uint32_t& mask) const {
    // Leaves bits 0 and 3 to 10 as they were and sets the others.
    mask |= ~uint32_t(0x7F9);
}

// ---- The data sets ----

XDNRequestSet::XDNRequestSet(uint32_t options) : DataRequestSet(options) {
    if (!registerSeedScratch()) valid_ = 0;
}

int16_t XDNRequestSet::registerSeedScratch() {
    return attachData(seedScratch_, omfp::kSeedBytes, kSeedItemWide, 0) &&
           attachData(seedScratch_, omfp::kSeedBytes, kSeedItemNarrow, 0);
}

void XDNRequestSet::clear() {
    DataRequestSet::clear();
    // The base clear() has dropped the key chains, the seed's included. Without registering it
    // again, a later seed read would be bound to an empty chain.
    registerSeedScratch();
}

bool XDNRequestSet::accepts(GenericRequest* request) const {
    const ODEXRequest* d = data(request);
    return d && isItemKey(d->key());
}

bool XDARequestSet::accepts(GenericRequest* request) const {
    const ODEXRequest* d = data(request);
    return d && d->key() == kKeyAbsolute;
}

bool XDORequestSet::accepts(GenericRequest* request) const {
    const ODEXRequest* d = data(request);
    return d && isRuntimeKey(d->key());
}

void XANRequestSet::clear() {
    addressChain_.clear();
    DataRequestSet::clear();
}

// The key is reduced to its item number and the offset argument is ignored: item 3 lies at 12.
// bindCurrent() must use the same formula, or answers would land in another item's buffer.
int16_t XANRequestSet::attachData(uint8_t* bytes, uint32_t length, uint32_t key, uint32_t) {
    if (length > 0xFFFF) return 0;
    return addressChain_.addSegment(addressChain_.first(), 4 * (key & kItemMask), bytes,
                                    uint16_t(length), 1);
}

int16_t XANRequestSet::bindCurrent() {
    auto* request = dynamic_cast<ODEXRequest*>(current());
    if (!request) return 0;
    if (!request->ownsData())
        request->setDataPosition(&addressChain_, 4 * (request->key() & kItemMask));
    return 1;
}

// Reads and writes of item addresses have the same keys, so the request's class tells this set
// from the write set below.
bool RANRequestSet::accepts(GenericRequest* request) const {
    auto* r = dynamic_cast<const OReadRequest*>(request);
    return r && isItemAddressKey(r->key());
}

bool HANRequestSet::accepts(GenericRequest* request) const {
    auto* w = dynamic_cast<const OWriteRequest*>(request);
    return w && isItemAddressKey(w->key());
}

// ---- Commands and secure writes ----

bool XCMDRequestSet::accepts(GenericRequest* request) const {
    return dynamic_cast<const OCmdRequest*>(request) != nullptr;
}

bool XCMDRequestSet::firstOrder(const GenericRequest* a, const GenericRequest* b) const {
    auto* x = dynamic_cast<const OCmdRequest*>(a);
    auto* y = dynamic_cast<const OCmdRequest*>(b);
    return x && y && x->command() == y->command();
}

void XCMDRequestSet::ignoredOptions(uint32_t& mask) const {
    mask |= ~uint32_t(0x309);
}

// Ranks a command by where its number first appears: 20, 5, 20 becomes 20, 20, 5. The static casts
// rely on add() having let in only requests that accepts() recognised.
void XCMDRequestSet::sortFirst(Requests& requests) const {
    std::vector<int32_t> order;
    requests.forEach([&](GenericRequest* r) {
        const int32_t command = static_cast<const OCmdRequest*>(r)->command();
        for (int32_t seen : order)
            if (seen == command) return;
        order.push_back(command);
    });
    auto rank = [&](const GenericRequest* r) {
        const int32_t command = static_cast<const OCmdRequest*>(r)->command();
        size_t i = 0;
        while (i < order.size() && order[i] != command) ++i;
        return i;
    };
    requests.sortWith(
        [&](const GenericRequest* a, const GenericRequest* b) { return rank(a) < rank(b); });
}

bool SecureRequestSet::accepts(GenericRequest* request) const {
    return dynamic_cast<const OSecureWriteRequest*>(request) != nullptr;
}

}  // namespace datalink
