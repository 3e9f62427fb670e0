// The reader thread of a connected client (ReadMsgThread): assembles messages from the
// communication trace and queues them until the run flag is cleared or an error block ends it.
#pragma once

#include <memory>

#include "client_core.h"
#include "kavo_api.h"
#include "message_assembler.h"
#include "win/thread.h"

namespace kestrum {

// Starts the thread; it co-owns `core` and `api`. Returns an invalid Thread when it could not
// be started.
win::Thread startReaderThread(std::shared_ptr<ClientCore> core, std::shared_ptr<KavoApi> api,
                              int32_t context);

// The thread's body, with the trace read through `getItem`; the exit code is 0 or the RP1210
// code of the error block that ended it.
uint32_t readMessages(ClientCore& core, const GetItem& getItem);

}  // namespace kestrum
