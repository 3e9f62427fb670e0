// The two bodies of an internal trace thread, shared by the local contexts (trace_thread.cpp)
// and the remote client's slots: the expert mode, in which an outside tool switches the
// shared-memory trace on and off through five named events, and the file mode, which writes
// every item into trace files.
//
// A body reaches its trace through a TraceSource; the variant says how a local context and a
// remote slot differ (request waits, pumping, start line, the hold step of value 2). The
// bodies run on their own thread, without the API lock (the source's calls and the trace
// files take it as they need), and return when the source stops running.
//
// Expert-mode events (auto-reset, the same names for every context and process, so one tool
// drives all contexts that enable expert mode): "BRENLOW_COM_TRC_ACTIVATE_REQUEST_0",
// "BRENLOW_COM_TRC_ACTIVATE_RESPONSE_0", "BRENLOW_COM_TRC_DEACTIVATE_REQUEST_0",
// "BRENLOW_COM_TRC_DEACTIVATE_RESPONSE_0", "BRENLOW_COM_TRC_EXIT_0".
#pragma once

#include <cstdint>

#include "comtrace/trace_files.h"

namespace kavolib::comtrace {

inline constexpr const char* kActivateRequestEvent = "BRENLOW_COM_TRC_ACTIVATE_REQUEST_0";
inline constexpr const char* kActivateResponseEvent = "BRENLOW_COM_TRC_ACTIVATE_RESPONSE_0";
inline constexpr const char* kDeactivateRequestEvent = "BRENLOW_COM_TRC_DEACTIVATE_REQUEST_0";
inline constexpr const char* kDeactivateResponseEvent = "BRENLOW_COM_TRC_DEACTIVATE_RESPONSE_0";
inline constexpr const char* kExitEvent = "BRENLOW_COM_TRC_EXIT_0";

// "ComTrace" value 2: hold the trace open for outside viewers, write no file.
inline constexpr int32_t kComTraceHoldOnly = 2;
// "ComTrace" bit: also write the text file.
inline constexpr int32_t kComTraceTextFile = 0x10;

// The trace a body works on. Results are trace status values (trace_ring.h).
class TraceSource {
  public:
    virtual ~TraceSource() = default;
    // The body goes on while this is true (local: the context's running flag; remote: the
    // slot's exit flag not set).
    virtual bool running() const = 0;
    // Where a body gives up by itself (local: clears the running flag). Default: nothing.
    virtual void stopRunning() {}
    virtual int32_t activate() = 0;
    virtual int32_t deactivate() = 0;
    // The next item (a ComTraceItem) and its length.
    virtual int32_t getItem(uint8_t** item, uint16_t* length) = 0;
    // After an overrun the file mode synchronises, so that its reader goes on with new items
    // instead of answering overrun for ever. Default: nothing (a reader that catches up by
    // itself).
    virtual void synchronize() {}
    // Expert mode's writer (variants that pump). Default: nothing new.
    virtual int32_t pump() { return 4; }
    // Whether the trace is active now (variants that deactivate only an active trace).
    virtual bool active() const { return true; }
};

struct BodyVariant {
    uint32_t activateWaitMs;      // wait for an activate request
    uint32_t deactivateWaitMs;    // wait for a deactivate request while active
    bool pumps;                   // fetch from the driver while active (expert mode)
    bool deactivateOnlyWhenActive;
    bool startLine;               // write the 0xFF01 time line before activating (file mode)
    uint32_t holdStepMs;          // the step of value 2's wait
};

// A local context.
inline constexpr BodyVariant kLocalVariant{200, 0, true, false, false, 500};
// A remote slot: its receive thread fills the ring.
inline constexpr BodyVariant kRemoteVariant{100, 100, false, true, true, 1};

// Pauses of the local expert mode's pump loop by its result.
inline constexpr uint32_t kPumpIdleMs = 100;   // inactive or failing
inline constexpr uint32_t kPumpEmptyMs = 10;   // nothing new
inline constexpr uint32_t kItemPollMs = 10;    // file mode, nothing new

void runExpertMode(TraceSource& source, const BodyVariant& variant);
void runFileMode(TraceSource& source, int32_t comTraceValue, const TraceFileSettings& settings,
                 const BodyVariant& variant);

}  // namespace kavolib::comtrace
