// The communication trace of the contexts: what the interface reports on channel 1 of its
// device (bus messages, bus and hardware states, texts) collected per context into a ring in
// named shared memory (shared_window.h), read by the application through the exports, by the
// RP1210A library and by viewers in other processes.
//
// Four ComTraceRecords per process (a context claims one while its trace is active; at most
// four contexts trace at once). Each service takes the context number as its key and answers
// 2 (inactive) without touching anything when no record carries the key. Status values:
// trace_ring.h (0 ready, 1 error, 2 inactive, 4 empty, 5 overrun).
//
// Threads and locks: every service expects the API lock held and the keyed context current,
// because the driver calls act on the current context. The internal trace thread
// (trace_thread.cpp) takes the lock and makes its context current for each service it runs.
// While a trace is active, the mutex "BRENLOW_KAVO_TRC_MUTEX_%d" serialises the write-side
// publication with viewers that take it (synchronise and pump publish under it; the fetches of
// GetItem and GetTrace publish without it, as viewers reread on a changed update counter).
#pragma once

#include <cstdint>

#include "comtrace/trace_ring.h"

namespace kavolib::comtrace {

// Once per process, at the first KavoAdmInit: every record free (key -1, status 2).
void setUpRecordsOnce();

// Claims (or finds) the context's record, creates the mutex, asks the driver for the trace
// (item count = largest fetch, time shift and divisor), creates and maps the window (item
// count × 20 bytes) and the administration block, and flushes the driver. 0 on success; 1
// when no record is free, the trace is already active, an object cannot be made or already
// exists (another tracer of this context number), or the driver refuses; 2 when the driver
// answers -6. Nothing is left behind on failure.
int32_t comTrcActivate(int32_t key);
// Gives the trace up (mappings, mutex, the driver's trace) and frees the record; 2.
int32_t comTrcDeactivate(int32_t key);
// Empties the ring (driver flushed, both sides at 0, published); 0, or 2 when not active.
int32_t comTrcSynchronize(int32_t key);
// Fetches from the driver, then hands out the next item (a ComTraceItem in the window, valid
// until the ring moves on). 0 with item and length; 4 empty (length 6); 5 overrun, sticky
// until comTrcSynchronize; 1 driver failure or broken data; 2 inactive.
int32_t comTrcGetItem(int32_t key, uint8_t** item, uint16_t* length);
// Fetches, then copies raw items into the buffer (trace_ring.h copyItems); *count = bytes.
int32_t comTrcGetTrace(int32_t key, uint8_t* buffer, int32_t length, int32_t* count);
// The record's last status; 2 without a record.
int32_t comTrcLastError(int32_t key);
// No debug information is kept: both outs 0; the result is the record's status.
int32_t comTrcDbgInfo(int32_t key, int32_t* a, int16_t* b);
// The expert mode's writer: fetches from the driver and publishes under the mutex. 0 when
// bytes arrived, 4 when none did, else 1, 2 or 5 as the writer found.
int32_t comTrcPump(int32_t key);

// ---- The internal trace thread (trace_thread.cpp) ----

// Body of the internal trace thread of one context, started by the device open when its
// device has "ComTrace" or "ExpertMode" set. Reads the two keys; "ExpertMode" non-zero runs
// the expert mode, else the file mode with the "ComTrace" value. Runs while the context's
// internalTraceRunning flag is set and signals its traceExitEvent as it ends (a context
// without that event ends at once with the flag cleared).
//
// Must be started and stopped without the API lock held by the waiting side: the thread takes
// the lock for every service call, so the close waits for traceExitEvent with the lock given
// up (ApiUnlocked).
void comTrcThread(int32_t contextNumber);
// The thread's two bodies for a local context.
void comTrcExpertMode(int32_t contextNumber);
void comTrcFileMode(int32_t contextNumber, int32_t comTraceValue);

}  // namespace kavolib::comtrace
