/*
 * Claims J1939 addresses, defends them and tells listeners when they change. The table records for
 * each address whether it is free (0), used by another node (1) or held by a claimer here (2). A
 * claimer reserves an address there, sends its NAME from it and moves through numbered states as
 * the send completes, its timer fires or a rival claim arrives through the table's receiver. Locks
 * are taken claimer first, then table, so the table releases its own lock before it calls
 * onContention. Listeners are called with the claimer's lock released, and one of them may cause
 * the claimer's deletion.
 */
#include "link/j1939_address.h"

#include <cstring>
#include <new>
#include <utility>

#include "base/clock.h"
#include "kernel/event.h"
#include "kernel/random.h"

namespace datalink {
namespace {

// Addresses tried in order by a claimer whose NAME is arbitrary address capable.
constexpr int32_t kCandidateCount = 42;
// Index 0 gives 249, 1 gives 250, 2 gives 128 and the last, 41, gives 167.
uint8_t candidate(int32_t index) {
    if (index == 0) return 249;
    if (index == 1) return 250;
    return uint8_t(128 + (index - 2));
}
// Must accept exactly the addresses candidate produces; change the two together.
bool isCandidate(uint8_t address) {
    return address == 249 || address == 250 || (address >= 128 && address <= 167);
}

constexpr uint64_t kManufacturerCode = 10;
constexpr uint64_t kFunction = 129;
constexpr uint64_t kArbitraryAddressCapable = uint64_t(1) << 63;

// Reads the NAME with its last byte as the most significant, so name[7] decides first when two
// NAMEs are compared.
uint64_t nameValue(const uint8_t* name) {
    uint64_t v = 0;
    for (int i = kNameBytes - 1; i >= 0; --i) v = (v << 8) | name[i];
    return v;
}

// A NAME of this library: function 129, manufacturer 10, 21 random identity bits.
void buildName(uint8_t* name, bool arbitraryAddressCapable) {
    const uint64_t high = uint64_t(osRandom()) & 0x1F;
    const uint64_t middle = uint64_t(osRandom()) & 0xFF;
    const uint64_t low = uint64_t(osRandom()) & 0xFF;
    uint64_t v = (high << 16) | (middle << 8) | low;
    // The random bits fill bits 0 to 20, so the manufacturer code starts at bit 21.
    v |= kManufacturerCode << 21;
    v |= kFunction << 40;
    if (arbitraryAddressCapable) v |= kArbitraryAddressCapable;
    // Lowest byte first, the order nameValue reads back. Function 129 lands in name[5] as 0x81,
    // and the arbitrary address bit is the top bit of name[7].
    for (int i = 0; i < kNameBytes; ++i) name[i] = uint8_t(v >> (8 * i));
}

}  // namespace

// ---- Table ----

J1939AddressTable::J1939AddressTable(J1939Stack* stack, uint16_t linkOption) : stack_(stack) {
    // A failure in the constructor shows only in status_, which must be checked before the table
    // is used.
    if ((status_ = makeLock(&lock_)) != 0) return;
    if (linkOption == 1 && halGetAddress(stack->client, &adapterAddress_) == 0) adapterOwned_ = 1;
    if (adapterOwned_) {
        // Neither sends claims of its own nor goes with its last listener; the table deletes it.
        // Its constructor reserves the address in this table, so the table's lock has to exist by
        // now.
        adapterClaimer_ = new (std::nothrow) J1939AddressClaimer(stack, this, adapterAddress_, 0, 0);
        if (!adapterClaimer_) {
            status_ = wnx::kNoMemory;
            return;
        }
        if ((status_ = adapterClaimer_->status()) != 0) return;
    }
    LinkFilterRecord mask{}, value{};
    // The two differ in bit 0x04, which the mask clears: 0xEE & 0xFB is 0xEA, so one receiver gets
    // both.
    mask.bytes[2] = 0xFB;  // request (0xEA) and address claimed (0xEE) alike
    value.bytes[2] = kPfRequest;
    status_ = J1939ReceiveClient::open(stack, nullptr, this, onFrame, kFilterMask, &mask, &value,
                                       0, 8, nullptr, &requestReceiver_);
    if (status_ == 0) requestReceiver_->start();
}

// Claimers made by getClaimer are not deleted here. Their destructors still release their address
// in the table, so they must be gone first.
J1939AddressTable::~J1939AddressTable() {
    if (requestReceiver_) requestReceiver_->stop();
    osSleep(100);  // a frame under way finishes
    J1939ReceiveClient* requestReceiver;
    {
        ChannelLock held(kChannelObject, lock_);
        requestReceiver = std::exchange(requestReceiver_, nullptr);
    }
    // Closed without the table's lock: the close waits for the receiver's calls under way,
    // which take that lock.
    if (requestReceiver) requestReceiver->close();
    J1939AddressClaimer* adapterClaimer;
    {
        ChannelLock held(kChannelObject, lock_);
        adapterClaimer = std::exchange(adapterClaimer_, nullptr);
    }
    // Deleted with the table's lock released, because its destructor calls release, which takes
    // that lock.
    delete adapterClaimer;
    dropLock(lock_);
}

// With a claimer, takes the address for it if it is free. With null, records that another node
// uses it, which makes a local holder lose it. After reserve(128, a) gives 1, reserve(128, b)
// gives 0, while reserve(128, nullptr) sends a through onContention and leaves the entry at state
// 1.
int16_t J1939AddressTable::reserve(uint8_t address, J1939AddressClaimer* claimer) {
    ChannelLock held(kChannelObject, lock_);
    Entry& e = entries_[address];
    switch (e.state) {
    case 0:
        e.claimer = claimer;
        e.state = claimer ? 2 : 1;
        return 1;
    case 1:
        return claimer ? 0 : 1;
    default:
        if (claimer || e.claimer == adapterClaimer_) return 0;
        // Another node must have it: its holder here loses.
        while (e.state == 2 && e.claimer) {
            J1939AddressClaimer* holder = e.claimer;
            // onContention takes the holder's lock and then this one, so keeping this one would
            // reverse the lock order.
            held.release();
            holder->onContention(nullptr, nullptr);
            held.retake();
            // A holder that stays is overwritten below. If another claimer took the address while
            // the lock was open, the loop makes that one lose as well.
            if (e.claimer == holder) break;  // it did not let go
        }
        e.claimer = nullptr;
        e.state = 1;
        return 1;
    }
}

void J1939AddressTable::release(uint8_t address, J1939AddressClaimer* claimer, bool markUsed) {
    ChannelLock held(kChannelObject, lock_);
    Entry& e = entries_[address];
    // A late release must not free an address that has since passed to a different claimer.
    if (e.state != 2 || (e.claimer && e.claimer != claimer)) return;
    // A used mark keeps later searches away from the address until forgetUsed clears it.
    e.state = markUsed ? 1 : 0;
    e.claimer = nullptr;
}

// Lets a search try addresses that were in use earlier. Entries held by claimers here are
// untouched.
void J1939AddressTable::forgetUsed() {
    ChannelLock held(kChannelObject, lock_);
    for (Entry& e : entries_)
        if (e.state == 1) e.state = 0;
}

J1939AddressClaimer* J1939AddressTable::claimerAt(uint8_t address) {
    ChannelLock held(kChannelObject, lock_);
    return entries_[address].state == 2 ? entries_[address].claimer : nullptr;
}

// The adapter's claimer, when there is one, is returned whatever address was asked for. An
// existing claimer is handed out even when its status is an error, so the caller must look at both
// results.
wnxStatus J1939AddressTable::getClaimer(uint8_t address, J1939AddressClaimer** claimer,
                                        bool lookUp) {
    *claimer = nullptr;
    if (adapterClaimer_) {
        *claimer = adapterClaimer_;
        return adapterClaimer_->getStatus();
    }
    if (lookUp) {
        if (J1939AddressClaimer* held = claimerAt(address)) {
            *claimer = held;
            return held->getStatus();
        }
    }
    // No table lock is held here: the constructor reserves an address and waits in service passes
    // for its claim to end. The claimer deletes itself in removeListener when its list is empty.
    auto* made = new (std::nothrow) J1939AddressClaimer(stack_, this, address, 1, 1);
    if (!made) return wnx::kNoMemory;
    if (wnxStatus r = made->status()) {
        delete made;
        return r;
    }
    *claimer = made;
    return 0;
}

void J1939AddressTable::onFrame(void* userData, int32_t status, uint32_t,
                                const uint8_t* frameAddress, const uint8_t* data,
                                uint16_t length) {
    auto* table = static_cast<J1939AddressTable*>(userData);
    if (status != 0 || !frameAddress) return;
    if (frameAddress[2] == kPfRequest) {
        // The three data bytes name the wanted message, lowest byte first: 00 EE 00 asks for
        // address claimed. Requests for anything else are ignored.
        if (length < 3 || !data || data[0] != 0x00 || data[1] != kPfAddressClaimed ||
            data[2] != 0x00)
            return;
        ChannelLock held(kChannelObject, table->lock_);
        const uint8_t to = frameAddress[1];
        // A request to the global address reaches the holder of every entry from 0 to 255, any
        // other just the one addressed.
        for (int a = (to == kGlobalAddress ? 0 : to); a <= (to == kGlobalAddress ? 255 : to); ++a) {
            Entry& e = table->entries_[a];
            // onRequest may be called under the table's lock because it takes no claimer lock.
            if (e.state == 2 && e.claimer && e.claimer != table->adapterClaimer_)
                e.claimer->onRequest();
        }
        return;
    }
    if (frameAddress[2] == kPfAddressClaimed && length == kNameBytes && data) {
        // Byte 0 of the frame address is the rival's source address. Its holder is picked under
        // the lock and called after it is released, to keep the lock order.
        J1939AddressClaimer* holder = nullptr;
        {
            ChannelLock held(kChannelObject, table->lock_);
            Entry& e = table->entries_[frameAddress[0]];
            if (e.state == 2 && e.claimer != table->adapterClaimer_) holder = e.claimer;
        }
        if (holder) holder->onContention(frameAddress, data);
    }
}

void J1939AddressTable::onAdapterEvent(int32_t code, uint8_t address) {
    if (!adapterClaimer_) return;
    if (code == 0) {
        J1939AddressClaimer* holder = nullptr;
        {
            ChannelLock held(kChannelObject, lock_);
            Entry& e = entries_[address];
            if (e.state == 2 && e.claimer && e.claimer != adapterClaimer_) holder = e.claimer;
            else if (e.state == 2 && !e.claimer) e.state = 0;
        }
        // Null arguments carry no NAME to compare, so the holder loses without a contest.
        if (holder) holder->onContention(nullptr, nullptr);
    }
    adapterClaimer_->onAdapterEvent(code, address);
}

// ---- Claimer ----

J1939AddressClaimer::J1939AddressClaimer(J1939Stack* stack, J1939AddressTable* table,
                                         uint8_t address, uint16_t ownClaim,
                                         uint16_t deleteWithLastListener)
    : address_(address), preferred_(address), table_(table), stack_(stack), ownClaim_(ownClaim),
      deleteWithLastListener_(deleteWithLastListener) {
    // The walk position must point somewhere valid before the first listener is added.
    cursor_ = listeners_.end();
    id_ = table->issueClaimerId();
    timer_ = makeTimer(onTimer, this);
    claimJob_ = stack->shortQueue->attach(this, onClaimSent, 0);
    if (!timer_ || !claimJob_) {
        status_ = wnx::kNoMemory;
        return;
    }
    if ((status_ = makeLock(&lock_)) != 0) return;
    if (ownClaim_) {
        // Outside the wnx build the bit stays clear, so such a claimer can have its preferred
        // address or none. In that build the preferred address must also be one of the candidates.
        buildName(name_, wnxBuild() && isCandidate(preferred_));
        claimHeader_[1] = kGlobalAddress;
        claimHeader_[2] = kPfAddressClaimed;
        claimHeader_[3] = priorityByte(6);
        if (address_ != kNullAddress || wnxBuild()) status_ = claim(true);
        if (status_ == 0 && address_ != kNullAddress) {
            // Made after the claim has ended; until then onRequest finds no event and does
            // nothing.
            event_ = evtCreate(onRequestEvent, this, kLevelAdapterReceive);
            if (!event_) status_ = wnx::kNoMemory;
        }
    } else if (!table_->reserve(address_, this)) {
        // An adapter address that cannot be reserved is an error, since this claimer has no other
        // to try.
        status_ = wnx::kInternalError;
    }
}

J1939AddressClaimer::~J1939AddressClaimer() {
    // First and without the claimer's lock: a callback running on the service thread takes it.
    dropTimer(timer_);
    if (event_) evtDelete(event_);
    {
        ChannelLock held(kChannelObject, lock_);
        listeners_.clear();
        // Released as free and not as used, so another claimer can reserve it at once.
        if (address_ != kNullAddress) table_->release(address_, this, false);
        // The queue holds this object as the job's user data, so the job is detached before the
        // memory goes.
        if (claimJob_) stack_->shortQueue->detach(claimJob_);
        claimJob_ = nullptr;
    }
    dropLock(lock_);
}

int32_t J1939AddressClaimer::state() const {
    ChannelLock held(kChannelObject, lock_);
    return state_;
}

wnxStatus J1939AddressClaimer::getStatus() {
    ChannelLock held(kChannelObject, lock_);
    // status_ keeps the result of construction; outside the wnx build a claimer that failed later
    // reports its last code instead.
    return (!wnxBuild() && state_ == 6) ? lastCode_ : status_;
}

wnxStatus J1939AddressClaimer::getAddress(uint8_t* address, uint16_t* adapterOwned) {
    {
        ChannelLock held(kChannelObject, lock_);
        // Outside the wnx build an address stays usable while it is defended (3, 4) or sent in
        // answer to a request (5).
        const bool usable =
            state_ == 0 || (!wnxBuild() && (state_ == 3 || state_ == 4 || state_ == 5));
        if (usable) {
            if (address) *address = address_;
            if (adapterOwned) *adapterOwned = ownClaim_ ? 0 : 1;
            return 0;
        }
        if (state_ != 6) return wnx::kAddressChanging;
    }
    // State 6 has no address, so asking for one starts a new claim. It is not waited for: the
    // caller gets kAddressChanging and learns the outcome as a listener.
    const wnxStatus r = claim(false);
    return r == 0 ? wnx::kAddressChanging : r;
}

wnxStatus J1939AddressClaimer::addListener(void* userData, ClaimListener callback) {
    ChannelLock held(kChannelObject, lock_);
    try {
        listeners_.push_back({userData, callback});
    } catch (...) {
        // Running out of memory while the list grows becomes a status, so no exception leaves this
        // call.
        return wnx::kNoMemory;
    }
    return 0;
}

// Takes out the first entry with this user data. An empty list afterwards ends a claimer made to
// go with its last listener, so the caller must not use the pointer again.
void J1939AddressClaimer::removeListener(void* userData) {
    bool destroy = false;
    {
        ChannelLock held(kChannelObject, lock_);
        for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
            if (it->userData != userData) continue;
            // The walk would otherwise continue from an erased element. This relies on a container
            // whose erase leaves other iterators valid.
            if (walking_ && cursor_ == it) ++cursor_;
            listeners_.erase(it);
            break;
        }
        if (deleteWithLastListener_ && listeners_.empty()) {
            // notifyLocked is still using the object, so WalkGuard deletes it later.
            if (walking_)
                destroyAfterWalk_ = true;
            else
                destroy = true;
        }
    }
    // Outside the lock's scope, because the destructor takes the lock and then drops it.
    if (destroy) delete this;
}

// Tries the preferred address, then the candidates, for two rounds, forgetting used marks after
// each. With 130 preferred but used, and 249 used, it takes 250 at index 1. If 250 is lost it is
// marked used, so the next call resumes at index 1 and moves on to 128. The counters survive
// between calls, so repeated losses end in failure.
bool J1939AddressClaimer::findAddressLocked() {
    const bool arbitrary = (nameValue(name_) & kArbitraryAddressCapable) != 0;
    while (rounds_ < 2) {
        if (table_->reserve(preferred_, this)) {
            address_ = preferred_;
            return true;
        }
        while (arbitrary && candidateIndex_ < kCandidateCount) {
            const uint8_t next = candidate(candidateIndex_);
            if (table_->reserve(next, this)) {
                address_ = next;
                return true;
            }
            ++candidateIndex_;
        }
        table_->forgetUsed();
        candidateIndex_ = 0;
        ++rounds_;
    }
    return false;
}

wnxStatus J1939AddressClaimer::claim(bool wait) {
    {
        ChannelLock held(kChannelObject, lock_);
        notifyLocked(wnx::kAddressChanging, held);
        // A fresh start gets both rounds again; a claimer that still has an address goes on from
        // where its search stood.
        if (address_ == kNullAddress || state_ == 6) {
            candidateIndex_ = 0;
            rounds_ = 0;
        }
        if (!findAddressLocked()) return wnx::kNoAddressClaimed;
        sendClaimLocked(address_, 1);
        if (!wait) return 0;
    }
    // The caller (a port being created) is held until the claim has ended; its completion and
    // timers run in the passes.
    runServiceUntil([this] {
        // The lock is taken for each look at the state and not across the wait, since the
        // completion and the timer need it to move the state on.
        ChannelLock held(kChannelObject, lock_);
        return state_ == 0 || state_ == 6;
    });
    ChannelLock held(kChannelObject, lock_);
    return lastCode_;
}

// The states are 1 claim posted, 2 claim sent, 3 defence posted, 4 defence sent, 5 answer to a
// request posted, 0 usable, 6 failed and 7 address lost by the adapter.
void J1939AddressClaimer::sendClaimLocked(uint8_t address, int32_t state) {
    stopTimer(timer_);
    claimHeader_[0] = address;
    // A defence keeps the start of the claim it defends, and onClaimSent measures its age from
    // there.
    if (state != 3) claimStart_ = base::tickCount();
    state_ = state;
    if (!wnxBuild()) stack_->shortQueue->cancel(claimJob_);
    // A refused post shows only as the timer running out.
    stack_->shortQueue->post(claimJob_, claimHeader_, name_, kNameBytes, kOwnShortTimeoutMs, 0);
    if (state != 3) claimStart_ = base::tickCount();
    // The wnx build uses one limit for any send; otherwise claims, answers and defences have their
    // own.
    uint32_t ms = kClaimRequestMs;
    if (!wnxBuild()) ms = state == 1 ? kClaimPostedMs : state == 5 ? kClaimRequestMs
                                                                   : kClaimContentionMs;
    armTimer(timer_, ms);
}

// Failure codes drop the address; kAddressChanging leaves state and address as they are. The lock
// is open during callbacks, so callers must not rely on values read before the call.
void J1939AddressClaimer::notifyLocked(int32_t code, ChannelLock& held) {
    lastCode_ = code;
    if (code == 0) {
        state_ = 0;
    } else if (code != wnx::kAddressChanging) {
        state_ = 6;
        address_ = kNullAddress;
    }
    // Copied so that listeners in one walk get the same address even if a callback changes it.
    const uint8_t address = address_;
    walking_ = true;
    cursor_ = listeners_.begin();
    while (cursor_ != listeners_.end()) {
        // Copied, and the cursor moved on, before the call: the listener may remove itself while
        // the lock is open.
        const Listener l = *cursor_++;
        held.release();
        l.callback(code, address, l.userData);
        held.retake();
    }
    walking_ = false;
}

// Declared before the lock of an entry point: a claimer whose last listener left during a
// walk of its listeners is destroyed once the entry point has released its lock.
struct J1939AddressClaimer::WalkGuard {
    J1939AddressClaimer* claimer;
    ~WalkGuard() {
        // Runs after the ChannelLock declared below it is gone, because locals are destroyed in
        // reverse order.
        if (claimer->destroyAfterWalk_) delete claimer;
    }
};

void J1939AddressClaimer::onClaimSent(void* userData, int32_t status) {
    auto* self = static_cast<J1939AddressClaimer*>(userData);
    WalkGuard guard{self};
    ChannelLock held(kChannelObject, self->lock_);
    if (status != 0) {
        // As when its time runs out: the address is given up, or no later claim could have it.
        self->table_->release(self->address_, self, true);
        self->notifyLocked(status, held);
        return;
    }
    switch (self->state_) {
    case 1:
        // The message is out; now a rival has until the timer ends to object.
        self->state_ = 2;
        armTimer(self->timer_, wnxBuild() ? kClaimHoldMs : kClaimContentionMs);
        break;
    case 3: {
        self->state_ = 4;
        const uint32_t elapsed = base::ticksSince(self->claimStart_, base::tickCount());
        if (elapsed > kClaimHoldMs)
            self->notifyLocked(0, held);
        else
            armTimer(self->timer_, elapsed);
        break;
    }
    case 5:
        // The address was usable before the answer was sent, so listeners have nothing to be told.
        self->state_ = 0;
        break;
    default:
        break;
    }
}

void J1939AddressClaimer::onTimer(void* userData) {
    auto* self = static_cast<J1939AddressClaimer*>(userData);
    WalkGuard guard{self};
    ChannelLock held(kChannelObject, self->lock_);
    switch (self->state_) {
    case 2:
    case 4:
        // The wait ended without the address being lost, so it is now usable.
        self->notifyLocked(0, held);
        break;
    case 1:
    case 3:
    case 5:
        // The message did not leave in time.
        if (!wnxBuild()) self->stack_->shortQueue->cancel(self->claimJob_);
        // Comes before notifyLocked, which sets address_ to the null address and would leave the
        // wrong entry to release.
        self->table_->release(self->address_, self, true);
        self->notifyLocked(wnx::kTransmitFailed, held);
        break;
    default:
        break;
    }
}

void J1939AddressClaimer::loseLocked(ChannelLock& held) {
    stopTimer(timer_);
    const int32_t was = state_;
    table_->release(address_, this, true);
    address_ = kNullAddress;
    // A claimer that was not usable has already told its listeners that the address is changing.
    if (was == 0) notifyLocked(wnx::kAddressChanging, held);
    const bool arbitrary = (nameValue(name_) & kArbitraryAddressCapable) != 0;
    // Without the arbitrary address bit no other address is tried, and the loss is final at once.
    if (arbitrary && findAddressLocked())
        sendClaimLocked(address_, 1);
    else
        notifyLocked(wnx::kNoAddressClaimed, held);
}

void J1939AddressClaimer::onContention(const uint8_t* frameAddress, const uint8_t* name) {
    if (!ownClaim_) return;
    WalkGuard guard{this};
    ChannelLock held(kChannelObject, lock_);
    // The address may have changed before the lock was taken, so a claim for the old one is
    // ignored.
    if (frameAddress && frameAddress[0] != address_) return;
    // The smaller NAME wins, so a NAME with bit 63 set loses to any without it. Equal NAMEs count
    // as kept, and the claim is sent again.
    const bool lost = state_ == 6 || !name || nameValue(name) < nameValue(name_);
    if (lost)
        loseLocked(held);
    else
        sendClaimLocked(address_, 3);
}

// Called with the table's lock held, so it just signals; the work needing the claimer's lock is
// done in onRequestEvent.
void J1939AddressClaimer::onRequest() {
    if (event_) evtSignal(event_);
}

void J1939AddressClaimer::onRequestEvent(void* userData, uint16_t) {
    auto* self = static_cast<J1939AddressClaimer*>(userData);
    WalkGuard guard{self};
    ChannelLock held(kChannelObject, self->lock_);
    if (!self->ownClaim_ || self->address_ == kNullAddress) return;
    // The wnx build answers by sending the claim as a defence, in any state that has an address.
    // Otherwise a usable address is answered through state 5, which keeps it usable.
    if (wnxBuild())
        self->sendClaimLocked(self->address_, 3);
    else if (self->state_ == 0)
        self->sendClaimLocked(self->address_, 5);
}

void J1939AddressClaimer::onAdapterEvent(int32_t code, uint8_t address) {
    WalkGuard guard{this};
    ChannelLock held(kChannelObject, lock_);
    if (code == 0) {
        // In state 7 the loss was already announced and the old address released, so neither is
        // repeated.
        if (state_ == 7) {
            state_ = 0;
        } else {
            table_->release(address_, this, true);
            notifyLocked(wnx::kAddressChanging, held);
        }
        // Set before the final notifyLocked, which passes address_ to the listeners.
        address_ = address;
        table_->reserve(address, this);
        notifyLocked(0, held);
    } else if (state_ == 0) {
        // State 7 and not 6, so getAddress reports kAddressChanging and does not start a claim
        // while the adapter looks for another address.
        state_ = 7;
        table_->release(address_, this, true);
        address_ = kNullAddress;
        notifyLocked(wnx::kAddressChanging, held);
    }
}

}  // namespace datalink
