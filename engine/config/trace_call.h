// One trace record at the start of a method of the component or a reader: the method's trace
// text, the source file's name, the line and the calling thread, through the logger's
// LogTraceMessage (which writes only when a host has switched tracing on). Without a logger
// nothing is written.
#pragma once

#include <source_location>

#include "kernel/logger.h"

namespace config {

void traceCall(IQzLog* logger, const char* text,
               std::source_location where = std::source_location::current());

}  // namespace config
