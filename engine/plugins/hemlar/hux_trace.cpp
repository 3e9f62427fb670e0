/*
 * Forwards formatted lines to the trace file under a lock that detach shares, so detaching waits
 * for a write in progress.
 */
#include "hux_trace.h"

#include <cstdarg>

#include "frame/trace_file.h"

namespace hemlar {

void HuxTrace::write(uint32_t level, const char* format, ...) {
    std::lock_guard guard(lock_);
    if (trace_ == nullptr) return;
    va_list args;
    va_start(args, format);
    trace_->writeV(level, format, args);
    va_end(args);
}

void HuxTrace::detach() {
    std::lock_guard guard(lock_);
    trace_ = nullptr;
}

}  // namespace hemlar
