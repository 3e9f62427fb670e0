// Diagnostics posting and the trace hooks of device control and the secured session stack.
//
// PostDiagnosticMsg is the one way these objects post a diagnostic message: through the
// caller's message factory (its object must also be the IQzMsgManager that delivers), always
// with originator MSG_ORIG_BRASTLE (2), request type MSGREQ_INFORMATION (32) and Synchronous 0,
// so the poster never waits for a receiver. The texts are ANSI and become BSTRs through the
// ANSI code page. Without parameters the message gets a new empty collection
// ("Halvard.MsgParams").
//
// It catches nothing: a failing call raises a com::ComError with that HRESULT, a missing
// factory or a message or object without IQzMsg / IQzMsgManager raises E_POINTER. The caller's
// guard reports it, so a failed posting is what the calling method returns. It keeps no state
// and takes no lock; any thread that may use the factory reference may call it.
//
// The trace hooks are call points without behaviour: they read nothing, store nothing and
// return 0 where they have a result.
#pragma once

#include <cstdint>
#include <string_view>

#include "kernel/msg_constants.h"
#include "kernel/msg_manager.h"
#include "kernel/msg_params.h"

namespace brastle {

MsgReturnTypeEnum PostDiagnosticMsg(IQzMsgFactory* factory, int32_t identifier, int32_t group,
                                    std::string_view programmerText,
                                    std::string_view functionSignature, IQzMsgParams* parameters,
                                    std::string_view fileName, int32_t line,
                                    MsgSeverityTypeEnum severity);

inline void TraceStart() {}
inline void TraceStop() {}
inline int32_t TraceEnter(const char*) { return 0; }
inline int32_t SpoorlogText(const char*) { return 0; }
inline int32_t TraceHexDump(const char*, const void*, uint32_t) { return 0; }

}  // namespace brastle
