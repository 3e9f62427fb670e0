// Where the remote client meets the communication trace: the slot's remote trace window
// (opened, closed, written by the receive thread, read by KavoComTrcGetItem) and the
// unsolicited frames the server sends at any time: communication-trace data (opcode 50)
// and trace text (opcode 84) for the slot's interface trace file.
#pragma once

#include <cstdint>

namespace kavolib::remote {

struct TraceSink;

// Called on the receive thread with the payload of a frame no request waited for. Frames
// whose lengths do not fit their payload, and texts without their NUL, are dropped.
void deliverUnsolicited(TraceSink& sink, const uint8_t* payload, uint16_t length);

// The slot's remote trace window, named after the slot's index so that the slots of one
// process never share a window. open: true when the window is open (also when it already
// was).
bool openRemoteTraceWindow(TraceSink& sink);
void closeRemoteTraceWindow(TraceSink& sink);
// The trace status of the next item (1 error, 2 not open, 4 empty, 5 lapped).
int32_t remoteTraceItem(TraceSink& sink, uint8_t** item, uint16_t* length);

// Starts the slot's trace thread (expert or file mode); false when none could be started.
bool startRemoteTraceThread(int32_t slot, bool expertMode);

}  // namespace kavolib::remote
