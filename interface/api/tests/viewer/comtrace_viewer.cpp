// An outside viewer of the communication trace, for the tests: a second process that knows
// only the shared names, the layout of the administration block and the item rules
// (comtrace/trace_item.h), as a viewer of another vendor would. It shares the install root
// of the test through $KAVO_ROOT.
//
//   comtrace_viewer read <context> <out-file>
//       Reads the context's trace window under its mutex (again while the update counter is
//       odd or moves) and writes the block's fields and every raw item up to the write
//       position to <out-file>, one line each.
//   comtrace_viewer hold <context> <ready-event> <done-event>
//       Holds a window of the context's name, as a tracer in another process would, signals
//       <ready-event> and keeps it until <done-event> is signalled.
//
// Exit code 0 on success, 2 for bad arguments, 3 when an object is missing.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/byte_order.h"
#include "comtrace/trace_item.h"
#include "win/file_mapping.h"
#include "win/named_objects.h"
#include "win/sync.h"

namespace {

constexpr uint32_t kWaitMs = 20000;

std::string name(const char* pattern, int context) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, context);
    return text;
}

int read(int context, const char* outFile) {
    auto admin = win::FileMapping::open(name("Brenlow_KAVO_tracewindow1_%d", context));
    auto window = win::FileMapping::open(name("Brenlow_KAVO_tracewindow_%d", context));
    auto mutex = win::NamedMutex::open(name("BRENLOW_KAVO_TRC_MUTEX_%d", context));
    if (!admin || !window || !mutex) return 3;
    auto* block = static_cast<const uint8_t*>(win::mapView(admin));
    auto* ring = static_cast<const uint8_t*>(win::mapView(window));
    if (!block || !ring) return 3;
    uint32_t position = 0, lap = 0;
    if (mutex->wait(kWaitMs) == win::WAIT_TIMEOUT) return 3;
    for (;;) {
        const uint32_t before = base::readLe32(block + 8);
        position = base::readLe32(block + 12);
        lap = base::readLe32(block + 16);
        if (before % 2 == 0 && before == base::readLe32(block + 8)) break;
    }
    mutex->release();
    std::ofstream out(outFile, std::ios::binary);
    out << "block " << base::readLe32(block) << " window " << base::readLe32(block + 4)
        << " shift " << base::readLe16(block + 88) << " divisor " << base::readLe16(block + 90)
        << "\nwrite " << position << " lap " << lap << "\n";
    for (uint32_t at = 0; at + 6 <= position;) {
        const uint8_t* item = ring + at;
        const uint32_t n = kavolib::comtrace::itemLength(item) - 6;
        out << "type " << int(item[0]) << " time " << base::readLe32(item + 2) << " data";
        for (uint32_t i = 0; i < n && at + 6 + i < position; ++i) out << ' ' << int(item[6 + i]);
        out << "\n";
        at += kavolib::comtrace::ringStep(item);
    }
    return out ? 0 : 3;
}

int hold(int context, const char* ready, const char* done) {
    auto taken = win::FileMapping::create(64, name("Brenlow_KAVO_tracewindow_%d", context));
    win::Handle readyEvent = win::openEvent(ready);
    win::Handle doneEvent = win::openEvent(done);
    if (!taken || !readyEvent || !doneEvent) return 3;
    win::setEvent(readyEvent);
    return win::waitForSingleObject(doneEvent, kWaitMs) == win::WAIT_OBJECT_0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "read" && argc == 4) return read(std::atoi(argv[2]), argv[3]);
    if (mode == "hold" && argc == 5) return hold(std::atoi(argv[2]), argv[3], argv[4]);
    std::fprintf(stderr, "usage: comtrace_viewer read <context> <out-file>\n"
                         "       comtrace_viewer hold <context> <ready-event> <done-event>\n");
    return 2;
}
