// A caller of the data-link library as a program of its own, for what a test process cannot do
// itself: end with the library loaded, or unload it while its service thread is held in a
// caller's callback. Built twice: loading the library at run time (datalink_wnx_caller) and
// linked with it, so that it is loaded with the program (datalink_wnx_caller_linked; the load
// below then finds it loaded).
//   datalink_wnx_caller[_linked] <libwnx.so> <mode>
//   exit           ends with a USB link and a receive mailbox left open: the library's unload
//                  runs at the exit.
//   exit-unload    opens the link (the service starts), registers an exit handler that unloads
//                  the library, then opens the mailbox: at the exit the records first used after
//                  the handler would go before it runs, and its unload walks them.
//   notice-unload  unloads the library while the mailbox's notice runs on the service thread,
//                  held there until the unload has returned (as a notice that waits for the
//                  loader's lock would be), then ends at once: the notice would return into the
//                  unloaded library.
// Ends with 0 when done; 2 when something cannot be opened. An unload that waits for the held
// notice never ends.
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "datalink/wnx_link.h"
#include "wnxusb/bound_control.h"

namespace {

constexpr int32_t kUsbAdapter = 12;

void* module = nullptr;
std::atomic<bool> noticeEntered{false};
std::atomic<bool> holdNotices{false};

int32_t notice(uint32_t, wnxStatus, void*) {
    noticeEntered.store(true);
    noticeEntered.notify_all();
    if (holdNotices.load()) {
        std::atomic<bool> never{false};
        never.wait(false);
    }
    return 0;
}

template <class F>
F* bind(const char* name) {
    return reinterpret_cast<F*>(dlsym(module, name));
}

LAT_HANDLE openUsbLink() {
    auto* connect = bind<decltype(latConnect)>("latConnect");
    LAT_HANDLE link = 0;
    if (!connect || connect(&link, 1, 0, kUsbAdapter, 0, WNX_USB_11, 0, 0, nullptr, nullptr) != 0)
        return 0;
    return link;
}

bool openMailbox(LAT_HANDLE link) {
    auto* create = bind<decltype(rmbCreate)>("rmbCreate");
    auto* setFilter = bind<decltype(rmbSetFilter)>("rmbSetFilter");
    auto* setMode = bind<decltype(rmbSetMode)>("rmbSetMode");
    if (!link || !create || !setFilter || !setMode) return false;
    wnxRmbHandle mailbox = 0;
    const uint8_t open[10] = {};
    return create(&mailbox, link, notice, nullptr, 4, 1, 255, nullptr) == 0 &&
           setFilter(mailbox, 0, open, open) == 0 && setMode(mailbox, WNX_RMB_KEEP_OLDEST) == 0;
}

void unloadAtExit() {
    dlclose(module);
}

int unloadDuringNotice() {
    wnxusb::BoundControl usb;
    holdNotices.store(true);
    if (!openMailbox(openUsbLink())) return 2;
    const uint8_t address[7] = {0x31, 0x32, 0, 0, 0, 0, 0};
    const uint8_t data[3] = {1, 2, 3};
    usb.deliver(address, data, 3, 0, 1);
    noticeEntered.wait(false);
    dlclose(module);
    std::fprintf(stderr, "unloaded\n");
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: datalink_wnx_caller <libwnx.so> <mode>\n");
        return 2;
    }
    module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    const char* mode = argv[2];
    if (std::strcmp(mode, "notice-unload") == 0) return unloadDuringNotice();
    const bool unloadAtTheExit = std::strcmp(mode, "exit-unload") == 0;
    if (!unloadAtTheExit && std::strcmp(mode, "exit") != 0) return 2;
    const LAT_HANDLE link = openUsbLink();  // the service starts
    if (unloadAtTheExit && std::atexit(unloadAtExit) != 0) return 2;
    if (!openMailbox(link)) {
        std::fprintf(stderr, "the link or its mailbox did not open\n");
        return 2;
    }
    return 0;
}
