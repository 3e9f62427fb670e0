// traceCall; see trace_call.h.
#include "trace_call.h"

#include "com/bstr.h"
#include "kernel/error_report.h"
#include "win/thread.h"

namespace config {

// Turns a call site into a log record, taking line and file from the defaulted source_location,
// which the compiler fills in at the caller.
void traceCall(IQzLog* logger, const char* text, std::source_location where) {
    if (!logger) return;
    logger->LogTraceMessage(com::Bstr(text), com::Bstr(kernel::sourceBaseName(where.file_name())),
                            int32_t(where.line()), int32_t(win::currentThreadId()));
}

}  // namespace config

namespace config {

// Unlike traceCall, `source` is logged as given, without being cut to a base name.
void logReport(IQzLog* logger, BSTR text, const char* source, std::source_location where) {
    if (!logger) return;
    constexpr int32_t kErrorAndInformation = 9;
    logger->LogMessage(text, QzHighLevel, kErrorAndInformation, com::Bstr(source),
                       int32_t(where.line()), int32_t(win::currentThreadId()));
}

}  // namespace config
