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

namespace config {

// One report record: `text` at level 2, categories 9, with `source`
// as the file name, the line and the calling thread, through LogMessage. Without a logger
// nothing is written.
void logReport(IQzLog* logger, BSTR text, const char* source,
               std::source_location where = std::source_location::current());

}  // namespace config
