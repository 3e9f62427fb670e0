// What the data server and all its entity classes share to report: PostDiagnosticMsg posts
// one diagnostic message with originator 5 through the process's message manager, and the
// module-wide entity logger takes the entities' trace and log records.
#pragma once

#include <cstdint>

#include "caldata/ambrel_server.h"
#include "com/ptr.h"
#include "kernel/logger.h"
#include "kernel/msg.h"
#include "kernel/msg_constants.h"

namespace caldata {

// Failures to create the manager or the message, or of the delivery, are raised.
// `parameters` is optional. Every caller passes postingFile() and postingLine().
HRESULT PostDiagnosticMsg(int32_t identifier, int32_t group, const char* signature,
                          const char* text, MsgSeverityTypeEnum severity,
                          MsgRequestTypeEnum requestType, IQzMsgParams* parameters,
                          const char* fileName, int32_t lineNumber);
const char* postingFile();
int32_t postingLine();

// The entity logger, made by the first entity and kept for the life of the library; creation
// failures are raised.
IQzLog* entityLogger();
// One trace record of a method entry, when a logger is given.
void traceMethod(IQzLog* logger, const char* signature, const char* file, int32_t line);

}  // namespace caldata
