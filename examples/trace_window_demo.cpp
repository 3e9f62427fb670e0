// A trace window shared between two processes, the way the interface side lets an outside
// viewer follow its traffic: the writer keeps trace items in named shared memory guarded by a
// named mutex and signals a named event after each item; a viewer process started beside it
// opens the same objects by name and prints every item as it arrives.
//
//   kavo_trace_window_demo              writer: creates the window, starts the viewer, writes the items
//   kavo_trace_window_demo --viewer N   viewer: follows the window named N until the writer's last item
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_order.h"
#include "base/clock.h"
#include "win/command_line.h"
#include "win/file_mapping.h"
#include "win/named_objects.h"
#include "win/process.h"
#include "win/sync.h"
#include "win/thread.h"

namespace {

// Window layout, little-endian: u32 item count, then kSlots slots of kSlotSize bytes, each
// u32 tick, u16 text length, text.
constexpr uint32_t kSlots = 32;
constexpr uint32_t kSlotSize = 64;
constexpr uint32_t kHeaderSize = 4;
constexpr uint32_t kWindowSize = kHeaderSize + kSlots * kSlotSize;
constexpr std::string_view kLastItem = "end of trace";
constexpr uint32_t kViewerWaitMs = 5000;

struct Window {
    std::shared_ptr<win::FileMapping> mapping;
    std::shared_ptr<win::NamedMutex> lock;
    std::shared_ptr<win::NamedEvent> itemWritten;
    uint8_t* bytes = nullptr;
};

std::string objectName(const std::string& window, std::string_view what) {
    return window + "_" + std::string(what);
}

bool openWindow(const std::string& name, bool create, Window& w) {
    if (create) {
        w.mapping = win::FileMapping::create(kWindowSize, objectName(name, "memory"));
        w.lock = win::NamedMutex::create(objectName(name, "mutex"), false);
        w.itemWritten = win::NamedEvent::create(objectName(name, "event"), false, false);
    } else {
        w.mapping = win::FileMapping::open(objectName(name, "memory"));
        w.lock = win::NamedMutex::open(objectName(name, "mutex"));
        w.itemWritten = win::NamedEvent::open(objectName(name, "event"));
    }
    if (!w.mapping || !w.lock || !w.itemWritten) return false;
    w.bytes = static_cast<uint8_t*>(win::mapView(w.mapping));
    return w.bytes != nullptr;
}

bool takeLock(Window& w) {
    uint32_t r = w.lock->wait(kViewerWaitMs);
    return r == win::WAIT_OBJECT_0 || r == win::WAIT_ABANDONED_0;
}

void writeItem(Window& w, std::string_view text) {
    if (!takeLock(w)) return;
    uint32_t count = base::readLe32(w.bytes);
    uint8_t* slot = w.bytes + kHeaderSize + (count % kSlots) * kSlotSize;
    uint16_t length = uint16_t(std::min<size_t>(text.size(), kSlotSize - 6));
    base::writeLe32(slot, base::tickCount());
    base::writeLe16(slot + 4, length);
    std::memcpy(slot + 6, text.data(), length);
    base::writeLe32(w.bytes, count + 1);
    w.lock->release();
    w.itemWritten->set();
}

int runViewer(const std::string& name) {
    Window w;
    if (!openWindow(name, false, w)) {
        std::fprintf(stderr, "viewer: cannot open trace window %s\n", name.c_str());
        return 2;
    }
    uint32_t seen = 0;
    for (;;) {
        if (w.itemWritten->wait(kViewerWaitMs) != win::WAIT_OBJECT_0) {
            std::fprintf(stderr, "viewer: no trace item within %u ms\n", kViewerWaitMs);
            return 3;
        }
        if (!takeLock(w)) return 4;
        std::vector<std::string> lines;
        bool last = false;
        for (uint32_t count = base::readLe32(w.bytes); seen < count; ++seen) {
            const uint8_t* slot = w.bytes + kHeaderSize + (seen % kSlots) * kSlotSize;
            std::string text(reinterpret_cast<const char*>(slot + 6), base::readLe16(slot + 4));
            last = text == kLastItem;
            lines.push_back("viewer (pid " + std::to_string(win::currentProcessId()) +
                            ") item " + std::to_string(seen + 1) + " [tick " +
                            std::to_string(base::readLe32(slot)) + "]: " + text);
        }
        w.lock->release();
        for (const auto& line : lines) std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        if (last) return 0;
    }
}

int runWriter(const char* self) {
    const std::string name = "KAVO_demo_tracewindow_" + std::to_string(win::currentProcessId());
    Window w;
    if (!openWindow(name, true, w)) {
        std::fprintf(stderr, "writer: cannot create trace window %s\n", name.c_str());
        return 1;
    }
    std::printf("writer (pid %u): trace window \"%s\" created, starting a viewer\n",
                win::currentProcessId(), name.c_str());
    std::fflush(stdout);
    auto viewer = win::Process::spawn({self, "--viewer", name});
    if (!viewer) {
        std::fprintf(stderr, "writer: cannot start the viewer\n");
        return 1;
    }
    const std::string_view items[] = {"KavoOpen: interface connected",
                                      "tx 18EA00F9 EB FE 00",
                                      "rx 18EBFF00 01 48 41 4C",
                                      "battery 24.1 V, ignition on",
                                      kLastItem};
    for (std::string_view item : items) {
        writeItem(w, item);
        base::sleepMs(20);  // let the viewer follow item by item
    }
    auto code = viewer->wait(kViewerWaitMs * 2);
    std::printf("writer: viewer ended with %s\n",
                code ? std::to_string(*code).c_str() : "no exit (killed)");
    if (!code) viewer->kill();
    return code && *code == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string viewer;
    win::CommandLine line("kavo_trace_window_demo", "[--viewer NAME]",
                          "A trace window shared between two processes: the writer creates the "
                          "window, starts\nthe viewer beside it and writes the items; the viewer "
                          "prints each as it arrives.");
    line.option("--viewer", "NAME",
                "run as the viewer of the window NAME (the writer starts it so)",
                win::CommandLine::text(viewer));
    if (auto exit = line.parse(argc, argv)) return *exit;
    if (!viewer.empty()) return runViewer(viewer);
    return runWriter("/proc/self/exe");
}
