// The configuration's service thread.
#include "service_thread.h"

#include "commlib/config.h"
#include "commlib/platform.h"

// Services the configuration in passes, the first before any wait, until a stop request ends the
// loop.
void tvlServiceThread::run() {
    runningThread_ = tvlThreadId();
    while (!stopRequested()) {
        config_->service();
        if (waitForStop(kPassIntervalMs)) break;
    }
    runningThread_ = 0;
}
