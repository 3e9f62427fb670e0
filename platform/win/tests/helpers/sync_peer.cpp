// The other process of the named-object tests. Runs one command on the install root in
// $KAVO_ROOT and reports through its exit code:
//   0 taken / done, 1 taken abandoned, 2 timed out, 3 failed, 4 unexpected state.
//
//   hold-mutex <mutex> <ready-event>     take the mutex, set the event, wait to be killed
//   take-mutex <mutex> <timeout-ms>      take the mutex (then release it)
//   set-event <event>                    open the event and set it
//   wait-event <event> <timeout-ms>      open the event and wait for it
//   echo-mapping <mapping> <bytes>       create-or-open the mapping (must exist already),
//                                        copy the text at 0 reversed to offset 1024
//   hold-mapping <mapping> <ready-event> create the mapping, write "held" at 0, set the event,
//                                        wait to be killed
//
// A peer that waits to be killed ends by itself after 30 s, so a failed test leaves nothing.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win/file_mapping.h"
#include "win/named_objects.h"
#include "win/sync.h"

namespace {

using namespace win;

int fromWait(uint32_t r) {
    switch (r) {
        case WAIT_OBJECT_0:
            return 0;
        case WAIT_ABANDONED_0:
            return 1;
        case WAIT_TIMEOUT:
            return 2;
        default:
            return 3;
    }
}

[[noreturn]] void waitToBeKilled() {
    ::alarm(30);
    for (;;) ::pause();
}

uint32_t timeoutArg(const char* text) {
    return uint32_t(std::strtoul(text, nullptr, 10));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 3;
    const std::string command = argv[1];
    const char* name = argv[2];
    const char* extra = argc > 3 ? argv[3] : "";

    if (command == "hold-mutex") {
        Handle m = createMutex(false, name);
        if (!m || waitForSingleObject(m, 5000) != WAIT_OBJECT_0) return 3;
        Handle ready = openEvent(extra);
        if (!ready || !setEvent(ready)) return 3;
        waitToBeKilled();
    }
    if (command == "take-mutex") {
        Handle m = openMutex(name);
        if (!m) return 3;
        const uint32_t r = waitForSingleObject(m, timeoutArg(extra));
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0) releaseMutex(m);
        return fromWait(r);
    }
    if (command == "set-event") {
        Handle e = openEvent(name);
        return e && setEvent(e) ? 0 : 3;
    }
    if (command == "wait-event") {
        Handle e = openEvent(name);
        return e ? fromWait(waitForSingleObject(e, timeoutArg(extra))) : 3;
    }
    if (command == "echo-mapping") {
        Handle m = createFileMapping(std::strtoull(extra, nullptr, 10), name);
        if (!m) return 3;
        if (lastError() != ERROR_ALREADY_EXISTS) return 4;
        auto* view = static_cast<char*>(mapViewOfFile(m));
        if (!view) return 3;
        std::string text(view);
        std::reverse(text.begin(), text.end());
        std::memcpy(view + 1024, text.c_str(), text.size() + 1);
        return unmapViewOfFile(view) && closeHandle(m) ? 0 : 3;
    }
    if (command == "hold-mapping") {
        Handle m = createFileMapping(4096, name);
        if (!m || lastError() != ERROR_SUCCESS) return 4;
        auto* view = static_cast<char*>(mapViewOfFile(m));
        if (!view) return 3;
        std::strcpy(view, "held");
        Handle ready = openEvent(extra);
        if (!ready || !setEvent(ready)) return 3;
        waitToBeKilled();
    }
    return 3;
}
