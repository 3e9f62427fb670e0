// J1939 address claim: the address table of a link (256 entries: free, used by another node,
// or held by a claimer of this link) and the claimers that hold its addresses.
//
// A claimer of the library claims its port's source address with a NAME of its own, defends it
// against other nodes' claims, answers requests for the address-claimed message and is
// destroyed with its last listener. When the adapter claims its source address itself, one
// passive claimer records that address and follows the adapter's address events, and every
// port of the link uses it.
//
// Claimers report to listeners (ports, receive clients, transport senders and connections)
// with the address-claim codes: 0 claimed, 100 under way, anything else a failure. Listener
// callbacks run without the claimer's lock, on the thread that caused the report.
//
// Locks: table lock guards the entries, claimer lock the claimer's fields. The table calls a
// claimer only with its own lock released (onRequest only signals an event).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>

#include "link/j1939_stack.h"
#include "link/link_support.h"

namespace datalink {

inline constexpr int32_t kNameBytes = 8;

class J1939AddressTable {
  public:
    // 0, 63 when the adapter's address is held by someone else, 2, 102.
    J1939AddressTable(J1939Stack* stack, uint16_t linkOption);
    ~J1939AddressTable();
    J1939AddressTable(const J1939AddressTable&) = delete;
    J1939AddressTable& operator=(const J1939AddressTable&) = delete;

    wnxStatus status() const { return status_; }

    // 1 reserved, 0 refused. Without a claimer: another node uses the address.
    int16_t reserve(uint8_t address, J1939AddressClaimer* claimer);
    void release(uint8_t address, J1939AddressClaimer* claimer, bool markUsed);
    void forgetUsed();
    J1939AddressClaimer* claimerAt(uint8_t address);
    // The claimer a port uses (see the top of this file); its status.
    wnxStatus getClaimer(uint8_t address, J1939AddressClaimer** claimer, bool lookUp);
    void onAdapterEvent(int32_t code, uint8_t address);

    J1939AddressClaimer* adapterClaimer() const { return adapterClaimer_; }
    // Claimers of one link tell each other apart by this number.
    uint32_t issueClaimerId() { return ++lastClaimerId_; }

  private:
    struct Entry {
        J1939AddressClaimer* claimer = nullptr;
        int32_t state = 0;  // 0 nothing known, 1 used by another node, 2 held
    };
    static void onFrame(void* table, int32_t status, uint32_t timeStamp,
                        const uint8_t* frameAddress, const uint8_t* data, uint16_t length);

    Entry entries_[256];
    wnxStatus status_ = 0;
    uint8_t adapterAddress_ = 255;
    uint16_t adapterOwned_ = 0;
    J1939AddressClaimer* adapterClaimer_ = nullptr;
    J1939ReceiveClient* requestReceiver_ = nullptr;
    LockObject* lock_ = nullptr;
    J1939Stack* stack_ = nullptr;
    std::atomic<uint32_t> lastClaimerId_{0};
};

class J1939AddressClaimer {
  public:
    // Creation claims at once (holding the caller) for a claimer of the library; status() tells
    // how it went.
    J1939AddressClaimer(J1939Stack* stack, J1939AddressTable* table, uint8_t address,
                        uint16_t ownClaim, uint16_t deleteWithLastListener);
    ~J1939AddressClaimer();
    J1939AddressClaimer(const J1939AddressClaimer&) = delete;
    J1939AddressClaimer& operator=(const J1939AddressClaimer&) = delete;

    wnxStatus status() const { return status_; }
    wnxStatus getStatus();
    // 0 with the address and the adapter-owned flag; 100 while claiming; a failure.
    wnxStatus getAddress(uint8_t* address, uint16_t* adapterOwned);
    wnxStatus addListener(void* userData, ClaimListener callback);
    // May destroy the claimer (its last listener left).
    void removeListener(void* userData);
    wnxStatus claim(bool wait);
    // Another node claims our address (frame and NAME), or must have it (neither).
    void onContention(const uint8_t* frameAddress, const uint8_t* name);
    void onRequest();
    void onAdapterEvent(int32_t code, uint8_t address);

    const uint8_t* name() const { return name_; }
    bool ownsClaim() const { return ownClaim_ != 0; }
    int32_t state() const;
    uint32_t id() const { return id_; }

  private:
    struct WalkGuard;
    struct Listener {
        void* userData;
        ClaimListener callback;
    };
    // Finds a free address into address_ (step 3 of a claim); false when none.
    bool findAddressLocked();
    void sendClaimLocked(uint8_t address, int32_t state);
    // Reports to every listener with the lock released; the lock is held again afterwards.
    void notifyLocked(int32_t code, ChannelLock& held);
    void loseLocked(ChannelLock& held);

    static void onTimer(void* claimer);
    static void onClaimSent(void* claimer, int32_t status);
    static void onRequestEvent(void* claimer, uint16_t event);

    uint16_t event_ = 0;
    wnxStatus status_ = 0;
    int32_t lastCode_ = 0;
    std::list<Listener> listeners_;
    Timer* timer_ = nullptr;
    uint8_t address_ = kNullAddress;
    uint8_t preferred_ = kNullAddress;
    uint8_t name_[kNameBytes] = {};
    uint8_t claimHeader_[kFrameAddressSize] = {};
    J1939AddressTable* table_ = nullptr;
    J1939Stack* stack_ = nullptr;
    LinkTxJob* claimJob_ = nullptr;
    int32_t candidateIndex_ = 0;
    int32_t rounds_ = 0;
    uint16_t ownClaim_ = 0;
    uint16_t deleteWithLastListener_ = 0;
    LockObject* lock_ = nullptr;
    std::list<Listener>::iterator cursor_;
    bool walking_ = false;
    bool destroyAfterWalk_ = false;
    uint32_t claimStart_ = 0;
    int32_t state_ = 0;
    uint32_t id_ = 0;
};

}  // namespace datalink
