#include "api/library_stop.h"

#include <cstdint>
#include <vector>

#include "adapters/hal.h"
#include "api/api_call.h"
#include "api/device.h"
#include "api/link_table.h"
#include "api/mailboxes.h"
#include "api/set.h"
#include "datalink/wnx.h"
#include "datalink/wnx_link.h"
#include "kernel/handle_table.h"
#include "kernel/library.h"
#include "kernel/os_lock.h"
#include "link/j1708_device_link.h"
#include "link/j1939_device_link.h"
#include "link/usb_device_link.h"
#include "protocols/newproto/transport_sessions.h"

namespace datalink {
namespace {

// The handles of every attachment of every link entry.
std::vector<LAT_HANDLE> liveLinks() {
    std::vector<LAT_HANDLE> links;
    for (uint16_t entryHandle : hdlLiveHandles(linkTable())) {
        auto* entry = hdlLookupAs<LinkEntry>(linkTable(), entryHandle);
        if (!entry) continue;
        ChannelLock held(kChannelObject, entry->lock);
        if (!held.taken()) continue;
        for (uint16_t attachment : hdlLiveHandles(*entry->attachments))
            links.push_back((LAT_HANDLE(attachment) << 16) | entryHandle);
    }
    return links;
}

}  // namespace

void releaseLeftovers() {
    // Sets first: their requests name devices, which refuse to close while any is left. A set
    // still running is aborted so that it can go, in the same hold of channel 2 as its delete:
    // a completion dispatched between them would call its caller and restart it. Every family's
    // abort ends its requests at once; a set one left running is kept rather than freed under
    // a request still on its way.
    underApiChannel([] {
        for (uint16_t handle : hdlLiveHandles(setTable())) {
            Set* set = setLookup(handle);
            if (set && setEndAtStop(set) == 0) hdlRemove(setTable(), handle);
        }
        return wnxStatus(0);
    });
    // A device's mailboxes and attachment go with it; the callers' own go after, their pending
    // notifications dropped: the mailbox is switched off first, as rmbDestroy and tmbDestroy do,
    // so a pass that ran one would call no caller; and after an unload has ended the service
    // thread no pass would run them at all.
    for (uint16_t device : hdlLiveHandles(deviceTable())) wnxCloseDevice(device);
    for (uint16_t mailbox : hdlLiveHandles(receiveMailboxTable()))
        rmbDestroyDroppingNotification(mailbox);
    for (uint16_t mailbox : hdlLiveHandles(transmitMailboxTable()))
        tmbDestroyDroppingNotification(mailbox);
    for (LAT_HANDLE link : liveLinks()) latDisconnect(link);
}

void libraryStopReleasingLeftovers() {
    if (libraryStarted() && !libraryFailed()) releaseLeftovers();
    libraryStop();
}

void buildWhatTheReleaseWalks() {
    setTable();
    deviceTable();
    receiveMailboxTable();
    transmitMailboxTable();
    linkTable();
    buildUsbDeviceLinks();
    buildJ1708SharedLinks();
    buildJ1939DeviceLinks();
    buildTransportSessionTables();
    buildSorvShared();
    buildDearbornShared();
}

}  // namespace datalink
