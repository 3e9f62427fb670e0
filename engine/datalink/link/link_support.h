// What the link stacks share: the times of the J1939 machinery in both builds, the kernel lock
// and timer helpers every stack object uses, and the J1939 frame-address fields.
//
// Every stack object guards itself with its own kernel lock object (channel 36); the lock is
// not re-entrant, so an object never calls out with it held unless its contract says so.
#pragma once

#include <cstdint>

#include "datalink/wnx_status.h"
#include "kernel/library.h"
#include "kernel/os_lock.h"
#include "kernel/os_thread.h"
#include "kernel/service.h"
#include "kernel/timer.h"

namespace datalink {

// Transmit queue: the retry of a busy adapter and the pause after an at-once completion.
inline uint32_t queueRetryMs() {
    return variant() == Variant::Wnx ? 250 : 50;
}

// Address claim.
inline constexpr uint32_t kClaimPostedMs = 500;     // state 1: waiting for the message to leave
inline constexpr uint32_t kClaimContentionMs = 250; // state 2/3: waiting for contention
inline constexpr uint32_t kClaimRequestMs = 1250;   // state 5; every posting in the Wnx build
inline constexpr uint32_t kClaimHoldMs = 1250;      // a repeated claim holds the address this long

// Transport protocol.
inline constexpr uint32_t kTpResponseMs = 1250;   // T: data or CTS expected
inline constexpr uint32_t kTpPacketMs = 200;      // between own data packets
inline constexpr uint32_t kTpRetryMs = 1500;      // a busy pair or an aborted attempt
inline constexpr uint32_t kTpAbortLeaveMs = 2500; // an abort has this long to leave
inline constexpr uint32_t kTpHoldCtsMs = 500;     // a CTS granting 0 packets holds this long
inline constexpr uint32_t kTpHoldRepeatMs = 450;  // Wnx: the sender's own hold is repeated
inline constexpr uint16_t kTpMaxMessage = 1785;
inline constexpr uint16_t kTpMaxSend = 1700;
inline constexpr uint16_t kTpPacketBytes = 7;

// Timeouts the stack's own messages carry to halSend.
inline constexpr uint32_t kOwnShortTimeoutMs = 50;
inline constexpr uint32_t kOwnTransportTimeoutMs = 1500;

// J1939 frame address.
inline constexpr uint8_t kNullAddress = 254;
inline constexpr uint8_t kGlobalAddress = 255;
inline constexpr uint8_t kPfRequest = 0xEA;
inline constexpr uint8_t kPfAddressClaimed = 0xEE;
inline constexpr uint8_t kPfTpCm = 0xEC;
inline constexpr uint8_t kPfTpDt = 0xEB;
inline constexpr uint8_t kPfProprietaryA = 0xEF;
inline constexpr uint8_t kPduFormatGlobal = 240;  // from here on byte 1 is a group extension
// Byte 3: data page bit 0, extended data page bit 1, priority bits 2-4.
inline constexpr uint8_t priorityByte(uint8_t priority) {
    return uint8_t((priority & 7) << 2);
}

// A kernel lock object: 0, 102 when the lock service is stopped, 2 otherwise.
inline wnxStatus makeLock(LockObject** lock) {
    *lock = nullptr;
    const int16_t r = osCreateLock(lock);
    if (r == kLockTaken) return 0;
    *lock = nullptr;
    return (r == kLockLibraryFailed || !libraryStarted()) ? wnx::kThreadDied : wnx::kNoMemory;
}
inline void dropLock(LockObject*& lock) {
    if (lock) osDestroyLock(lock);
    lock = nullptr;
}

// A stopped timer; none when the service does not run or memory is short.
inline Timer* makeTimer(TimerCallback callback, void* userData) {
    return tmrCreate(callback, userData, 0, kTimerStopped);
}
inline void stopTimer(Timer* timer) {
    if (timer) tmrStart(timer, 0, kTimerStopped);
}
// The one-shot of the answer and link timeouts (55 ms added).
inline void armTimer(Timer* timer, uint32_t ms) {
    if (timer) tmrStart(timer, ms, kTimerOneShotGrace);
}
inline void armExactTimer(Timer* timer, uint32_t ms) {
    if (timer) tmrStart(timer, ms, kTimerOneShot);
}
inline void dropTimer(Timer*& timer) {
    if (timer) tmrDestroy(timer);
    timer = nullptr;
}

// Runs library service passes on the calling thread (which holds channel 2, as the caller of
// a device open does) until `done` holds. Between passes the thread sleeps 1 ms, so that the
// clock and the other threads move on.
template <class Done>
void runServiceUntil(Done done) {
    while (!done()) {
        svcPass(0);
        if (done()) break;
        osSleep(1);
    }
}

}  // namespace datalink
