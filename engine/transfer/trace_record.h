// The trace record an operation of the transfer opens on entry.
#pragma once

#include <cstdint>
#include <string_view>

#include "kernel/logger.h"

namespace transfer {

// One trace record: the operation's signature, the source file's name, the line and the calling
// thread (LogTraceMessage, which writes only while tracing is switched on). Nothing without a
// logger.
void TraceRecord(IQzLog* logger, std::string_view signature, const char* sourceFile, int32_t line);

}  // namespace transfer
