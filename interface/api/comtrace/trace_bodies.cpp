// The expert-mode and file-mode bodies of an internal trace thread (trace_bodies.h).
#include "comtrace/trace_bodies.h"

#include <array>

#include "base/clock.h"
#include "comtrace/trace_item.h"
#include "comtrace/trace_lines.h"
#include "comtrace/trace_ring.h"
#include "errors/error_texts.h"
#include "win/handle.h"
#include "win/sync.h"

namespace kavolib::comtrace {
namespace {

// Drives a trace from its own thread until the source stops running or the body gives up. In
// expert mode a tool's request activates the trace, a response confirms it, and the trace is
// served until a deactivate request sends the loop back to waiting. In file mode the trace is
// activated once, then items are read, formatted and written one at a time. BodyVariant supplies
// the waits and the steps that differ between local contexts and remote slots.
enum EventIndex { kActivateRequest, kActivateResponse, kDeactivateRequest, kDeactivateResponse, kExit };

class ExpertEvents {
  public:
    ExpertEvents() {
        // The order must match EventIndex, whose values index handles_.
        static constexpr std::array<const char*, 5> kNames = {
            kActivateRequestEvent, kActivateResponseEvent, kDeactivateRequestEvent,
            kDeactivateResponseEvent, kExitEvent};
        for (size_t i = 0; i < kNames.size(); ++i) handles_[i] = win::createEvent(false, false, kNames[i]);
    }
    ~ExpertEvents() {
        for (win::Handle handle : handles_)
            if (handle) win::closeHandle(handle);
    }
    ExpertEvents(const ExpertEvents&) = delete;
    ExpertEvents& operator=(const ExpertEvents&) = delete;

    // The three events without which the tool and the API cannot talk.
    bool usable() const {
        return handles_[kActivateRequest] && handles_[kActivateResponse] && handles_[kDeactivateResponse];
    }
    // The events are auto-reset, so a true result also consumes the request; 0 ms merely polls.
    bool wait(EventIndex index, uint32_t ms) const {
        return win::waitForSingleObject(handles_[index], ms) == win::WAIT_OBJECT_0;
    }
    void signal(EventIndex index) const {
        if (handles_[index]) win::setEvent(handles_[index]);
    }

  private:
    std::array<win::Handle, 5> handles_{};
};

// An empty trace counts as active: it just has no item to deliver yet.
bool activated(int32_t status) { return status == kComTrcReady || status == kComTrcEmpty; }

// While active: answer a deactivate request, else keep the ring filled. True when the
// tool asked to deactivate.
bool serveActiveTrace(TraceSource& source, const ExpertEvents& events, const BodyVariant& variant) {
    // The local variant waits 0 ms here, so the pauses after pump() set the pace. The remote
    // variant does not pump and is paced by its 100 ms wait.
    while (source.running()) {
        if (events.wait(kDeactivateRequest, variant.deactivateWaitMs)) {
            // Deactivation comes first, so the tool gets its response only after that call has
            // returned.
            source.deactivate();
            events.signal(kDeactivateResponse);
            return true;
        }
        if (!variant.pumps) continue;
        switch (source.pump()) {
            case kComTrcReady: break;
            case kComTrcEmpty: base::sleepMs(kPumpEmptyMs); break;
            case kComTrcOverrun: break;  // the next pump fetches into the new lap at once
            default: base::sleepMs(kPumpIdleMs); break;  // inactive, or a driver failing
        }
    }
    return false;
}

// One item to the files; a slow one gets a time line before its event line.
void writeItem(const TraceFiles& files, const uint8_t* item, uint16_t length, int32_t* lastSequence) {
    // The measured time covers formatting and the text file, including any wait for the API lock
    // there, but not the event line itself.
    const uint32_t start = base::tickCount();
    const ItemLines lines = comTrcFormatItem(item, length, lastSequence);
    files.text(lines.text);
    if (base::ticksSince(start, base::tickCount()) > kSlowItemMs)
        files.event(comTrcTimeLine(kTimeLineSlowItem));
    files.event(lines.event);
}

// A stop is noticed after at most about one hold step: 500 ms for a local context, 1 ms for a
// remote slot.
void holdForViewers(TraceSource& source, const BodyVariant& variant) {
    if (!activated(source.activate())) {
        source.stopRunning();
        source.deactivate();
        return;
    }
    while (source.running()) base::sleepMs(variant.holdStepMs);
    source.deactivate();
    source.stopRunning();
}

}  // namespace

void runExpertMode(TraceSource& source, const BodyVariant& variant) {
    ExpertEvents events;
    if (!events.usable()) source.stopRunning();
    while (events.usable() && source.running()) {
        if (!events.wait(kActivateRequest, variant.activateWaitMs)) continue;
        // A failed activation sends no response; the loop waits for another request.
        if (!activated(source.activate())) continue;
        events.signal(kActivateResponse);
        // The result is not needed: if the source stopped running, the loop condition ends the
        // loop, otherwise the next request is awaited.
        serveActiveTrace(source, events, variant);
    }
    events.signal(kExit);
    // The local variant deactivates even when the tool already did so; the remote one asks
    // active() first.
    if (!variant.deactivateOnlyWhenActive || source.active()) source.deactivate();
}

void runFileMode(TraceSource& source, int32_t comTraceValue, const TraceFileSettings& settings,
                 const BodyVariant& variant) {
    // This compares the whole value, not a bit: 2 holds the trace open, while 0x12 goes on to file
    // mode with the text file.
    if (comTraceValue == kComTraceHoldOnly) return holdForViewers(source, variant);

    TraceFiles files(settings, (comTraceValue & kComTraceTextFile) != 0);
    files.text(textFileHeader());
    files.setEventHeader(kEventFileHeader);
    if (variant.startLine) files.event(comTrcTimeLine(kTimeLineStart));
    int32_t status = source.activate();
    if (!activated(status)) {
        source.stopRunning();
        files.event(comTrcTimeLine(kTimeLineEnd));
        source.deactivate();
        return;
    }
    files.text(kTextTraceStarted);
    int32_t lastSequence = 0;
    while (source.running()) {
        uint8_t* item = nullptr;
        uint16_t length = 0;
        status = source.getItem(&item, &length);
        if (status == kComTrcEmpty) {
            base::sleepMs(kItemPollMs);
        } else if (status == kComTrcOverrun) {
            // The overrun is recorded as an item of its own, so the gap shows in the files before
            // reading resumes.
            writeItem(files, kOverrunItem, kItemGranularity, &lastSequence);
            source.synchronize();
        } else if (status == kComTrcReady && item) {
            writeItem(files, item, length, &lastSequence);
        } else {
            break;
        }
    }
    source.stopRunning();
    // This is the last status seen: the one that broke the loop, or that of the latest read (or of
    // the activation, if nothing was read) when running() turned false.
    files.text(std::string(comTraceStatusLine(status)));
    files.text(kTextTraceEnded);
    source.deactivate();
    files.event(comTrcTimeLine(kTimeLineEnd));
}

}  // namespace kavolib::comtrace
