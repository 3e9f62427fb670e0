// The other process of the port-mutex tests: takes the tvlMutex named by argv[1], sets the
// named event argv[2] once it holds it, and waits to be killed (ending by itself after 30 s,
// so a failed test leaves nothing behind). Exit code 3 when it could not take the mutex.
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
    for (;;) ::pause();
}
