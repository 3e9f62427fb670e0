// The communication trace before it exists: no records to set up, and a trace thread that
// ends at once. The communication trace replaces this file.
#include "comtrace/com_trace.h"

#include "admin/api_state.h"
#include "win/sync.h"

namespace kavolib::comtrace {

void setUpRecordsOnce() {}

void comTrcThread(int32_t contextNumber) {
    KavoContext& context = apiState().contexts[static_cast<size_t>(contextNumber) % kContextCount];
    context.internalTraceRunning.value = 0;
    if (context.traceExitEvent) win::setEvent(context.traceExitEvent);
}

}  // namespace kavolib::comtrace
