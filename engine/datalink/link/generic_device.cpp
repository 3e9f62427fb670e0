/*
 * Bounds-checked access to a device's table of protocol processes, which it refers to but does not
 * delete.
 */
#include "link/generic_device.h"

#include "protocols/generic_process.h"

namespace datalink {

GenericProcess* GenericDevice::getProcess(int index) const {
    return index >= 0 && index < kProcessEntries ? processes_[index] : nullptr;
}

int16_t GenericDevice::setProcess(GenericProcess* process, int index) {
    if (index < 0 || index >= kProcessEntries) return 0;
    // A filled entry cannot be replaced or cleared: null differs from the stored process and is
    // refused too.
    if (processes_[index] && processes_[index] != process) return 0;
    processes_[index] = process;
    return 1;
}

void GenericDevice::setMaxPendingReplies(uint8_t limit) {
    for (GenericProcess* process : processes_)
        if (process) process->setMaxPendingReplies(limit);
}

}  // namespace datalink
