// Lock channels and lock objects of the data-link library.
//
// A lock object is held by one thread at a time and is not re-entrant: a thread that takes a
// lock it holds waits for itself until it is stopped. Any thread may release a held lock. Its
// state word is the held flag (0 free, 1 held, 2 held while others wait): an uncontended take
// and release are one atomic operation each; a contended take waits on the lock's semaphore,
// which a release posts when others wait (the waiter then tries again). Lock waits run in
// slices of at most 300 ms and end with 7 as soon as the calling worker's stop signal is set
// (kernel/os_wait.h).
//
// Channels 0-33 are lock objects made at library start; 35 is "no lock" (taking or releasing it
// does nothing, asking answers free); 36 is the lock object given with the call (sets, requests,
// protocol parts, devices, links, attachments and mailboxes each own one). What each channel
// guards and the lock order are written at the top of the library's API (api/api_call.h).
//
// Every lock object ever created is in the lock list until destroyed; the shutdown walks it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "kernel/list.h"
#include "win/sync.h"

namespace datalink {

struct LockObject {
    std::atomic<int32_t> state{0};  // the held flag: 0 free, 1 held, 2 held and waited for
    std::shared_ptr<win::Semaphore> semaphore;  // posted when a release meets waiters
    ListNode* listNode = nullptr;
};

inline constexpr int32_t kLockChannelCount = 34;

// The channels the library takes, by what they guard.
enum LockChannel : int32_t {
    kChannelApi = 2,                // device, set and request calls; wnxServiceEx
    kChannelLinks = 3,              // latConnect, latDisconnect, latGetInfo
    kChannelReceiveMailboxes = 4,   // receive-mailbox calls
    kChannelTransmitMailboxes = 5,  // transmit-mailbox calls
    kChannelEventTable = 7,         // event table: create, delete, collect, run one
    kChannelEventSignal = 8,        // event signalling
    kChannelEventDispatch = 9,      // a whole event dispatch; event deletion
    kChannelEventHandles = 10,      // handle tables:
    kChannelSetHandles = 11,
    kChannelLinkHandles = 12,
    kChannelDeviceHandles = 13,
    kChannelReceiveMailboxHandles = 14,
    kChannelTransmitMailboxHandles = 15,
    kChannelKernel = 16,  // timer queues, the event ring, every ring buffer
    kChannelDeviceCreation = 17,
    kChannelAdapterCreation = 18,
    kChannelLinkSearch = 20,  // held for the whole search-or-create of latConnect
    kChannelLinkEntryCreation = 21,
    kChannelPartCreation = 22,  // a set's protocol part
    kChannelReceiveMailboxCreation = 23,
    kChannelReceiveMailboxRecord = 24,
    kChannelSetCreation = 25,
    kChannelSetRegistry = 26,
    kChannelTransmitMailboxCreation = 27,
    kChannelTransportSessions = 31,
    kChannelRp1210 = 32,
    kChannelTesk = 33,
    kChannelNone = 35,
    kChannelObject = 36,
};

// Results of the lock calls.
inline constexpr int16_t kLockTaken = 0;
inline constexpr int16_t kLockBusy = 1;  // osTryLock; osIsLocked: held; osDestroyLock: held
inline constexpr int16_t kLockHeld = 1;
inline constexpr int16_t kLockNotHeld = 2;  // osUnlock; osIsLocked: free
inline constexpr int16_t kLockFree = 2;
inline constexpr int16_t kLockBadChannel = 3;
inline constexpr int16_t kLockOsFailure = 4;
inline constexpr int16_t kLockLibraryFailed = 5;
inline constexpr int16_t kLockStopSeen = 7;

int16_t osLock(int32_t channel, LockObject* object = nullptr);
int16_t osUnlock(int32_t channel, LockObject* object = nullptr);
int16_t osTryLock(int32_t channel, LockObject* object = nullptr);
int16_t osIsLocked(int32_t channel, LockObject* object = nullptr);
inline int16_t osLockKernel() {
    return osLock(kChannelKernel);
}
inline int16_t osUnlockKernel() {
    return osUnlock(kChannelKernel);
}

// 0 and the lock; 4 no memory or no semaphore (or the library is not started); 5 library failed.
int16_t osCreateLock(LockObject** lock);
// 0 destroyed; 1 still held (kept); 3 none given; 4 failure of the operating system.
int16_t osDestroyLock(LockObject* lock);

// Holds a channel (or a lock object) for a scope; taken() is false when it could not be had.
class ChannelLock {
  public:
    explicit ChannelLock(int32_t channel, LockObject* object = nullptr)
        : channel_(channel), object_(object), taken_(osLock(channel, object) == kLockTaken) {}
    ~ChannelLock() { release(); }
    ChannelLock(const ChannelLock&) = delete;
    ChannelLock& operator=(const ChannelLock&) = delete;

    bool taken() const { return taken_; }
    void release() {
        if (taken_) osUnlock(channel_, object_);
        taken_ = false;
    }
    bool retake() { return taken_ = osLock(channel_, object_) == kLockTaken; }

  private:
    int32_t channel_;
    LockObject* object_;
    bool taken_;
};

// Test seam: the next semaphore operation of a lock call fails with this last error, as a
// failing operating system would make it fail.
void osInjectLockFailure(uint32_t lastError);

// Library start, stop and shutdown.
bool lockListCreate();
bool lockListExists();
void lockListDestroy();
bool createChannelLocks();
void clearChannelTable();
void destroyAllLocks();

}  // namespace datalink
