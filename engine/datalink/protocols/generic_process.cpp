/*
 * Gives a process its signal event, whose handler runs service(); valid_ records whether the event
 * could be made, and signalling without one does nothing.
 */
#include "protocols/generic_process.h"

#include "kernel/event.h"

namespace datalink {

GenericProcess::GenericProcess() {
    event_ = evtCreate(onEvent, this, kLevelProcess);
    valid_ = event_ ? 1 : 0;
}

GenericProcess::~GenericProcess() {
    if (event_) evtDelete(event_);
}

void GenericProcess::signal() {
    if (event_) evtSignal(event_);
}

void GenericProcess::onEvent(void* process, uint16_t) {
    static_cast<GenericProcess*>(process)->service();
}

}  // namespace datalink
