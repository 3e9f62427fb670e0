// What the receive and transmit mailbox components share: their logger and message factory,
// the status of a library call as a result, and the refusal of a null out-pointer.
#pragma once

#include <cstdint>

#include "com/guid.h"
#include "com/ptr.h"
#include "kernel/logger.h"
#include "kernel/msg_manager.h"

namespace brastle {

// Makes the logger and the message manager (as its factory); the first failing HRESULT.
HRESULT createMailboxServices(com::Ptr<IQzLog>& logger, com::Ptr<IQzMsgFactory>& factory);

// The HRESULT of a library status; raises it with the status's text unless it is 0.
HRESULT resultOfStatus(int32_t status, REFIID iid);

// Posts `identifier` with the group and `function`, logs the refusal and raises E_POINTER for
// a Group getter, E_INVALIDARG for the others.
[[noreturn]] void rejectNullOut(IQzMsgFactory* factory, IQzLog* logger, int32_t identifier,
                                int32_t group, const char* function, const char* file,
                                REFIID iid, bool groupGetter);

}  // namespace brastle
