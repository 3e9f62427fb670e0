// Delivery of the port events that carry texts and an address array.
#include "commlib/event.h"

// Passes stored port event data to the port listener's callbacks as plain arguments, and does
// nothing when the event has no listener.
void tvlPortEvListen::deliver() {
    auto* l = static_cast<tvlPortListener*>(listener());
    if (l == nullptr) return;
    // Without addresses the listener gets count 0 and a null pointer.
    l->evListen(status_, ms_, uint16_t(addresses_.size()),
                addresses_.empty() ? nullptr : addresses_.data());
}

void tvlPortEvSetDLA::deliver() {
    auto* l = static_cast<tvlPortListener*>(listener());
    if (l == nullptr) return;
    // The filled texts choose the callback form: the first or second wins over the third, and the
    // purely numeric form is used only when all three are empty.
    if (!s_.first.empty() || !s_.second.empty())
        l->evSetDLA(s_.type, s_.first.c_str(), s_.second.c_str(), s_.deviceId, s_.protocol);
    else if (!s_.third.empty())
        l->evSetDLA(s_.type, s_.third.c_str(), s_.deviceId, s_.protocol);
    else
        l->evSetDLA(s_.type, s_.protocol, s_.channel, s_.pcBaudRate, s_.portAddress,
                    s_.memoryAddress, s_.options);
}
