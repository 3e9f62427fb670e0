// For tests: the USB library stand-in's control surface bound by name from the copy that the
// code under test loads (so both share its record), reset when bound. Needs kavo_testsupport.
#pragma once

#include "testsupport/outside_library.h"
#include "wnxusb/control.h"

namespace wnxusb {

struct BoundControl : testsupport::OutsideLibrary {
    BoundControl() : OutsideLibrary("WNXUSB.DLL") {
        bind(reset, "wnxusbReset");
        bind(setConnectAnswer, "wnxusbSetConnectAnswer");
        bind(setSendAnswer, "wnxusbSetSendAnswer");
        bind(setMailboxAnswer, "wnxusbSetMailboxAnswer");
        bind(connections, "wnxusbConnections");
        bind(mailboxCount, "wnxusbMailboxCount");
        bind(mailbox, "wnxusbMailbox");
        bind(sentCount, "wnxusbSentCount");
        bind(sent, "wnxusbSent");
        bind(deliver, "wnxusbDeliver");
        reset();
    }
    decltype(&wnxusbReset) reset;
    decltype(&wnxusbSetConnectAnswer) setConnectAnswer;
    decltype(&wnxusbSetSendAnswer) setSendAnswer;
    decltype(&wnxusbSetMailboxAnswer) setMailboxAnswer;
    decltype(&wnxusbConnections) connections;
    decltype(&wnxusbMailboxCount) mailboxCount;
    decltype(&wnxusbMailbox) mailbox;
    decltype(&wnxusbSentCount) sentCount;
    decltype(&wnxusbSent) sent;
    decltype(&wnxusbDeliver) deliver;
};

}  // namespace wnxusb
