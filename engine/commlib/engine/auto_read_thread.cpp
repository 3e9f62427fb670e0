// The auto-read thread of a group.
#include "auto_read_thread.h"

#include "commlib/group.h"
#include "commlib/module.h"

void tvlAutoReadThread::run() {
    uint16_t level = 0;
    while (!stopRequested()) {
        // The module before the group, as every caller of the group takes them.
        if (module_->TryLock()) {
            if (group_->TryLock()) {
                // The result reaches listeners in the group's Read event.
                group_->read(0, level);
                level = uint16_t((level + 1) % levels_);
                group_->Unlock();
            }
            module_->Unlock();
        }
        if (waitForStop(interval_)) break;
    }
}
