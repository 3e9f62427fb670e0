// The other process of the port-mutex tests: takes the tvlMutex named by argv[1], sets the
// named event argv[2] once it holds it, and waits to be killed (ending by itself after 30 s,
// so a failed test leaves nothing behind). Given a third name, it waits for that named event
// instead, then releases the mutex and ends with 0. Exit code 3 when it could not take the
// mutex or reach an event.
#include <unistd.h>

#include "commlib/sync.h"
#include "win/sync.h"

int main(int argc, char** argv) {
    if (argc < 3) return 3;
    tvlMutex mutex(argv[1]);
    if (!mutex.Lock()) return 3;
    win::Handle ready = win::openEvent(argv[2]);
    if (ready == 0 || !win::setEvent(ready)) return 3;
    ::alarm(30);
    if (argc < 4) {
        for (;;) ::pause();
    }
    win::Handle release = win::openEvent(argv[3]);
    if (release == 0 || win::waitForSingleObject(release, win::INFINITE) != win::WAIT_OBJECT_0)
        return 3;
    mutex.Unlock();
    return 0;
}
