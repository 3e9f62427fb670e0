// Signal events: how work moves from any thread (an adapter driver's reader, a completing
// request, a mailbox) onto the service pass, the library's single point of callback delivery.
//
// An event has a priority level (0 adapter receive and the J1939 link, 1 mailboxes, 2 protocol
// processes, 3 set completion, 4 the link simulator). Signalling puts it into the signal ring
// once (a burst of signals before it is dispatched runs its callback once); the dispatcher
// collects the ring into one queue per level and runs the levels below its limit to the end,
// then at most one event of the limit level or above. An event can be signalled again as soon
// as it has been taken from its queue, also from inside its own callback.
//
// Locks: channel 8 for signalling, 7 for the table and the level queues, 9 for a whole dispatch
// (so callbacks run with 9 held: a callback may signal events but must not delete one with
// evtDelete; it may use evtDeleteIfIdle, which answers 1 while a dispatch runs, or
// evtDeleteUnlessDispatching), the kernel lock (16) for the ring and the pending words. Events
// exist only while the service runs.
#pragma once

#include <cstdint>

namespace datalink {

using EventCallback = void (*)(void* userData, uint16_t event);

inline constexpr int32_t kEventLevels = 5;
inline constexpr uint16_t kEventCount = 256;
// The dispatch limit of the service pass.
inline constexpr int32_t kServiceDispatchLimit = 4;

// Levels the library uses.
inline constexpr int32_t kLevelAdapterReceive = 0;
inline constexpr int32_t kLevelMailbox = 1;
inline constexpr int32_t kLevelProcess = 2;
inline constexpr int32_t kLevelSetCompletion = 3;
inline constexpr int32_t kLevelSimulator = 4;

// A handle, or 0 when the table is missing or full, the level is not below the level count, or
// memory is short.
uint16_t evtCreate(EventCallback callback, void* userData, int32_t level);
// 1 when the event became pending; 0 when it was pending already or is unknown.
int16_t evtSignal(uint16_t event);
// 1 deleted (or, while queued, marked for the dispatcher to free); 0 unknown.
int16_t evtDelete(uint16_t event);
// 0 deleted; 1 a dispatch runs or the event is pending (try later); 2 unknown.
int16_t evtDeleteIfIdle(uint16_t event);
// As evtDelete, a pending signal dropped, but without waiting for a dispatch that runs other
// events: only while another thread runs this event's callback right now does it wait (channel
// 9), and then for the dispatch under way to end, so the caller must not hold what that
// dispatch takes. From inside a callback (its own included) it deletes at once.
int16_t evtDeleteUnlessDispatching(uint16_t event);
// The event is signalled and not yet taken for dispatch.
bool evtIsPending(uint16_t event);

struct DispatchSummary {
    uint32_t belowLimit = 0;
    uint32_t atLimit = 0;
    bool limitEventPendingAgain = false;
};

// Runs pending events with the level limit (see the top of this file).
DispatchSummary evtDispatch(int32_t limit);

// Service start (0, or 63 when the table cannot be made) and stop.
int16_t evtTableCreate();
void evtTableDestroy();

}  // namespace datalink
