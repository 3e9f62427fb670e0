// The trace thread of a remote slot (remote_trace_link.h): the communication trace's expert
// or file mode body, run on the slot's remote trace window. The body switches the server's
// trace through the slot's second buffer pair and reads the items the receive thread put
// into the window; it ends when the slot's exit flag is set and then clears the slot's
// running flag.
#include "admin/api_state.h"
#include "comtrace/remote_window.h"
#include "comtrace/trace_bodies.h"
#include "config/software_config.h"
#include "remote/remote_calls.h"
#include "remote/remote_slots.h"
#include "remote/remote_trace_link.h"

namespace kavolib::remote {
namespace {

class SlotTraceSource : public comtrace::TraceSource {
public:
    SlotTraceSource(int32_t slot, RemoteSlot& record, std::shared_ptr<TraceSink> sink)
        : slot_(slot), record_(record), sink_(std::move(sink)) {}

    bool running() const override { return record_.traceThreadExit == 0; }
    int32_t activate() override {
        ApiGuard guard;
        int32_t status = 1;
        comTrcActivate(slot_, &status);
        return status;
    }
    int32_t deactivate() override {
        ApiGuard guard;
        int32_t status = 1;
        comTrcDeactivate(slot_, &status);
        return status;
    }
    int32_t getItem(uint8_t** item, uint16_t* length) override {
        return remoteTraceItem(*sink_, item, length);
    }
    bool active() const override { return comtrace::remTrcIsOpen(*sink_->window); }

private:
    int32_t slot_;
    RemoteSlot& record_;  // the process-wide table's record: outlives the thread
    std::shared_ptr<TraceSink> sink_;
};

}  // namespace

bool startRemoteTraceThread(int32_t slot, bool expertMode) {
    RemoteSlot* s = usableSlot(slot);
    if (!s) return false;
    comtrace::TraceFileSettings settings;
    if (const TKavoSysIni* system = systemSection()) {
        settings.path = system->tracePath ? system->tracePath : "";
        settings.sizeBlocks = system->maxTraceFileSize;
    }
    settings.unit = s->record.unitName;
    const int32_t comTrace = s->comTraceLevel;
    RemoteSlot& record = *s;
    std::shared_ptr<TraceSink> sink = s->trace;
    s->traceThread = win::Thread([slot, &record, sink, expertMode, comTrace,
                                  settings](const win::StopToken&) -> uint32_t {
        SlotTraceSource source(slot, record, sink);
        if (expertMode)
            comtrace::runExpertMode(source, comtrace::kRemoteVariant);
        else
            comtrace::runFileMode(source, comTrace, settings, comtrace::kRemoteVariant);
        record.traceThreadRunning = 0;
        return 0;
    });
    return s->traceThread.valid();
}

}  // namespace kavolib::remote
