// TraceRecord; see trace_record.h.
#include "trace_record.h"

#include <unistd.h>

#include "com/bstr.h"

namespace transfer {

// gettid runs here, on the caller's thread, so the record names the thread that entered the
// operation.
void TraceRecord(IQzLog* logger, std::string_view signature, const char* sourceFile, int32_t line) {
    if (!logger) return;
    logger->LogTraceMessage(com::Bstr(signature), com::Bstr(sourceFile), line, int32_t(gettid()));
}

}  // namespace transfer
