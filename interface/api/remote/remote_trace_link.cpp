// Unsolicited trace frames and the slot's remote trace window (remote_trace_link.h).
#include "remote/remote_trace_link.h"

#include <cstring>
#include <string>

#include "base/byte_order.h"
#include "binding/siblings.h"
#include "comtrace/remote_window.h"
#include "remote/remote_slots.h"
#include "remote/remote_wire.h"

namespace kavolib::remote {
namespace {

// Sorts frames that no request claimed by their opcode: communication trace data goes into the
// sink's window, interface trace text into its trace file, and other opcodes are ignored. The
// remaining functions open, close and read that same window, so the sink is all that the receiving
// and reading sides share.
constexpr uint16_t kToInterfaceTrace = 1;


}  // namespace

void deliverUnsolicited(TraceSink& sink, const uint8_t* payload, uint16_t length) {
    if (length < 2) return;
    const uint16_t opcode = base::readLe16(payload);
    if (opcode == op::kComTrcGetTrace) {
        if (length < 12) return;
        const uint16_t n = base::readLe16(payload + 8);
        // The data follows a 12-byte head: a length of 32 allows n up to 20.
        if (uint32_t(n) + 12 > length) return;
        comtrace::remTrcWrite(*sink.window, payload + 12, n);
    } else if (opcode == op::kGetIfhTrace) {
        if (length < 6) return;
        const uint16_t destination = base::readLe16(payload + 2);
        const uint16_t n = base::readLe16(payload + 4);
        // The last counted byte must be NUL because logIt gets a bare pointer without a length.
        // The shortest accepted text is n = 1, a lone NUL.
        if (n == 0 || uint32_t(n) + 6 > length || payload[6 + n - 1] != 0) return;
        // The administration trace (destination 2) keeps its own lines; only the slot's
        // interface trace file takes the server's text.
        const int32_t file = sink.interfaceTraceFile.load();
        if (destination == kToInterfaceTrace && file != -1)
            bound::logIt(file, 0, reinterpret_cast<const char*>(payload + 6));
    }
}

bool openRemoteTraceWindow(TraceSink& sink) {
    if (comtrace::remTrcIsOpen(*sink.window)) return true;
    if (comtrace::remTrcOpen(*sink.window, sink.slot) == 0) return true;
    // A failed open is closed again, so the next try does not start from a half-open window.
    comtrace::remTrcClose(*sink.window);
    return false;
}

void closeRemoteTraceWindow(TraceSink& sink) { comtrace::remTrcClose(*sink.window); }

int32_t remoteTraceItem(TraceSink& sink, uint8_t** item, uint16_t* length) {
    return comtrace::remTrcGetItem(*sink.window, item, length);
}

}  // namespace kavolib::remote
