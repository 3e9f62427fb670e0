// The shape every device, set and request call shares: argument checks that need no lock, then
// the API channel (2) for the whole work, then its release. A channel that cannot be taken or
// released (a thread died inside the library, or the library is stopped or failed) answers 102,
// whatever the work answered.
//
// Lock order of the library (outer first), as the calls nest: an API channel (2 device, set and
// request calls; 3 links; 4 receive mailboxes; 5 transmit mailboxes); the creation channels (17
// devices; 3 and 20 inside latConnect, then 18 and 21; 25 then 22 for sets; 23 then 24; 27); the
// lock objects of sets, then protocol parts, then library requests, devices, adapter connections,
// link entries, attachments and mailboxes (channel 36); the event channels (9 before 7; 8 alone);
// innermost the handle-table channels 10-15 and the kernel lock 16. The set registry's 26 is taken
// alone. Two paths cross the object/event order: a dispatch (9) runs set completions that take a
// set's lock, and deleting a set deletes its event (9) under the set's lock; both run only under
// channel 2, which keeps them apart. Completions of library requests update the request under its
// lock and tell the set after releasing it: an abort holds the set's lock and completes requests,
// which may be the one being completed on this thread. A mailbox destroyed dropping its
// notification (the library's own owners, the stop) is stopped under 4 or 5 and its lock, which
// both go before its event is deleted: that deletion waits (9) only while another thread runs the
// notification, whose callback takes 4 or 5 and the mailbox's lock. The owners close under channel
// 2 or inside a pass, where no other thread dispatches; the stop closes what callers left holding
// no channel, so its wait for 9 holds nothing the running notification takes. A pass that remakes
// its mailboxes (the J1939 and USB processes) takes 4 or 5 under the 9 its dispatch holds, against
// the order above: nothing may wait for 9 while it holds 4 or 5.
#pragma once

#include "datalink/wnx.h"
#include "datalink/wnx_status.h"
#include "kernel/os_lock.h"
#include "kernel/os_wait.h"

namespace datalink {

// The body of a call under one of the API channels (2; the link and mailbox calls take 3, 4, 5).
template <class Body>
wnxStatus underChannel(int32_t channel, Body body) {
    LibraryCall call;
    if (osLock(channel) != kLockTaken) return wnx::kThreadDied;
    wnxStatus result = body();
    if (osUnlock(channel) != kLockTaken) return wnx::kThreadDied;
    return result;
}

template <class Body>
wnxStatus underApiChannel(Body body) {
    return underChannel(kChannelApi, body);
}

// For functions whose name says the API channel is held. The flag is not tied to a thread, so
// this catches a caller that holds nothing, not one that holds it on another thread.
inline bool apiChannelHeld() {
    return osIsLocked(kChannelApi) == kLockHeld;
}

}  // namespace datalink
