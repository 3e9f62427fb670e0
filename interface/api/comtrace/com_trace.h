// What the rest of the interface API calls of the communication trace: setting up its records
// once per process (KavoAdmInit), and the internal trace thread that a device open starts per
// context when "ComTrace" or "ExpertMode" is set.
#pragma once

#include <cstdint>

namespace kavolib::comtrace {

void setUpRecordsOnce();

// Body of the internal trace thread of one context. Runs while the context's
// internalTraceRunning flag is set and signals its traceExitEvent as it ends.
void comTrcThread(int32_t contextNumber);

}  // namespace kavolib::comtrace
