// latConnect and its companions: the search-or-create of adapter connections, link entries and
// attachments, and their release when the last user goes.
#include "api/link_table.h"

#include <cstring>
#include <new>

#include "adapters/hal.h"
#include "api/api_call.h"
#include "api/device.h"
#include "datalink/wnx_status.h"
#include "kernel/library.h"
#include "kernel/os_thread.h"
#include "kernel/os_wait.h"
#include "kernel/service.h"
#include "link/link_stack.h"

namespace datalink {
namespace {

// Waited after a failed createEntry in builds other than Wnx; the value has to fit the uint16_t
// that osSleep is given.
constexpr uint32_t kLinkEntryRetryMs = 1000;

// The lock of a new record: 102 when the library failed, else 2.
wnxStatus lockFailure() {
    return libraryFailed() ? wnx::kThreadDied : wnx::kNoMemory;
}

// May answer null. createEntry turns a missing row into kInvalidInstructionProtocol, so no entry
// goes live without one.
const LinkStackOps* stackRow(int32_t linkProtocol) {
    return linkStackTable().row(size_t(linkProtocol));
}

// Adapters of these types are never shared between connections (USB; RP1210 in the Wnx build).
bool neverShared(int32_t type) {
    // A request of such a type skips every slot in searchLinks, so it gets a connection and an
    // entry of its own and never meets a conflict status.
    return type == kAdapterUsb || (variant() == Variant::Wnx && type == kAdapterRp1210);
}

// ---- Adapter connections ----

struct ConnectArgs {
    int32_t port;
    uint16_t irq;
    int32_t dlaType;
    uint16_t dlaChannel;
    int32_t linkProtocol;
    int32_t dlaBaud;
    int32_t pcBaud;
    // Neither options nor info is null here: latConnect puts a local record in place of a missing
    // one, so the functions below use both unchecked.
    wnxDeviceOptions* options;
    wnxDlaInfo* info;
};

// Leaves the adapter and the service reference alone. The lock is null when createConnection fails
// before making it.
void freeConnection(AdapterConnection* connection) {
    if (connection->lock) osDestroyLock(connection->lock);
    delete connection;
}

// Takes a service reference, connects the adapter, then makes the lock; a failure gives back
// whatever was taken. The new connection has useCount 0 until createEntry puts its first entry on
// it.
wnxStatus createConnection(const ConnectArgs& a, AdapterConnection** out) {
    ChannelLock creation(kChannelAdapterCreation);
    if (!creation.taken()) return wnx::kThreadDied;
    auto* connection = new (std::nothrow) AdapterConnection;
    if (!connection) return wnx::kNoMemory;
    if (wnxStatus r = svcAcquire(); r != 0) {
        delete connection;
        return r;
    }
    connection->port = a.port;
    connection->irq = a.irq;
    connection->type = a.dlaType;
    connection->pcBaud = a.pcBaud;
    connection->pcPortAddr = a.options->pcPortAddr;
    connection->pcMemAddr = a.options->pcMemAddr;
    // The complement is taken before the mask, so only bit 0 survives, inverted: j1939Flags 0 or 6
    // gives 1, and 1 or 7 gives 0.
    if (a.linkProtocol == WNX_J1939_11) connection->flags = ~a.options->j1939Flags & 1u;
    wnxStatus r = halConnect(a.dlaType, a.port, a.options->pcPortAddr, a.options->pcMemAddr,
                             a.pcBaud, a.irq, a.options, &connection->adapter, a.info);
    if (r == 0 && osCreateLock(&connection->lock) != kLockTaken) {
        // Cleared so that freeConnection does not destroy a lock that was never made.
        connection->lock = nullptr;
        r = lockFailure();
    }
    if (r != 0) {
        halDisconnect(connection->adapter);
        freeConnection(connection);
        svcRelease();
        return r;
    }
    *out = connection;
    return 0;
}

// Undoes createConnection. Runs when the last link entry has gone, or when connect made a
// connection but could put no entry on it.
void releaseConnection(AdapterConnection* connection) {
    halDisconnect(connection->adapter);
    freeConnection(connection);
    svcRelease();
}

// ---- Link entries ----

void freeEntry(LinkEntry* entry) {
    if (entry->lock) osDestroyLock(entry->lock);
    delete entry;
}

// Makes an entry with no attachments yet on an existing connection. On failure it removes all it
// made and leaves the connection to the caller, uncounted, so connect may simply call it again.
wnxStatus createEntry(const ConnectArgs& a, AdapterConnection* connection, LinkEntry** out) {
    ChannelLock creation(kChannelLinkEntryCreation);
    if (!creation.taken()) return wnx::kThreadDied;
    auto* entry = new (std::nothrow) LinkEntry;
    if (!entry) return wnx::kNoMemory;
    // The entry is in the table before its connection is set. searchLinks reads that pointer
    // unchecked, but latConnect holds kChannelLinkSearch from the search to the end of the
    // creation, so no other connect meets a half-built entry.
    entry->handle = hdlAdd(linkTable(), entry);
    if (entry->handle == 0) {
        delete entry;
        return wnx::kNoMoreAttachments;
    }
    entry->connection = connection;
    entry->linkProtocol = a.linkProtocol;
    entry->dlaBaud = a.dlaBaud;
    entry->dlaChannel = a.dlaChannel;
    // The table is given no channel of its own; whoever touches it holds entry->lock.
    entry->attachments = hdlCreate(kAttachmentTableSize, kChannelNone);
    wnxStatus r = entry->attachments ? 0 : wnx::kNoMemory;
    const LinkStackOps* row = stackRow(a.linkProtocol);
    bool stackOpen = false;
    if (r == 0) {
        if (!row || !row->openStack)
            r = wnx::kInvalidInstructionProtocol;
        else if ((r = row->openStack(connection->adapter, a.dlaChannel, a.dlaBaud, a.linkProtocol,
                                     a.options, &entry->stack)) == 0)
            stackOpen = true;
    }
    if (r == 0 && osCreateLock(&entry->lock) != kLockTaken) {
        entry->lock = nullptr;
        r = lockFailure();
    }
    if (r != 0) {
        // The lock is made after the stack is opened, so a lock failure must close the stack,
        // while an earlier failure has none to close.
        if (stackOpen && row->closeStack) row->closeStack(entry->stack);
        hdlRemove(linkTable(), entry->handle);
        freeEntry(entry);
        return r;
    }
    // Counted only once nothing more can fail, so useCount covers complete entries and
    // releaseEntry can take back exactly one.
    ChannelLock held(kChannelObject, connection->lock);
    ++connection->useCount;
    *out = entry;
    return 0;
}

// Closes the stack and frees the entry; the connection goes too when it was its last entry.
void releaseEntry(LinkEntry* entry) {
    const LinkStackOps* row = stackRow(entry->linkProtocol);
    // The stack was opened on the connection's adapter, so it closes before releaseConnection can
    // disconnect that adapter.
    if (row && row->closeStack) row->closeStack(entry->stack);
    AdapterConnection* connection = entry->connection;
    uint16_t left;
    {
        // The count is carried out of this scope because the lock must be let go before
        // releaseConnection destroys it.
        ChannelLock held(kChannelObject, connection->lock);
        left = --connection->useCount;
    }
    hdlRemove(linkTable(), entry->handle);
    freeEntry(entry);
    if (left == 0) releaseConnection(connection);
}

// ---- Attachments ----

void freeAttachment(Attachment* attachment) {
    if (attachment->lock) osDestroyLock(attachment->lock);
    delete attachment;
}

// Adds one attachment to the entry. On failure the entry's table and count are as before, and an
// entry left with no attachment is for connect to release.
wnxStatus createAttachment(const ConnectArgs& a, LinkEntry* entry, Attachment** out) {
    // A J1939 device that piggybacks on another shares that attachment's port. Resolved before
    // the entry's lock is taken: the other attachment is mostly on this very entry.
    void* sharePort = nullptr;
    if (a.options->piggybackLink != 0) {
        // A piggyback handle that names no attachment is not an error here: sharePort stays null
        // and openPort is called with that.
        if (Attachment* other = latResolve(a.options->piggybackLink)) sharePort = other->port;
    }
    ChannelLock held(kChannelObject, entry->lock);
    if (!held.taken()) return wnx::kThreadDied;
    // One more would wrap the 16-bit count to 0, which releaseAttachment reads as the last
    // attachment gone.
    if (entry->attachmentCount == 0xFFFF) return wnx::kNoMemory;
    auto* attachment = new (std::nothrow) Attachment;
    if (!attachment) return wnx::kNoMemory;
    attachment->entry = entry;
    attachment->handle = hdlAdd(*entry->attachments, attachment);
    if (attachment->handle == 0) {
        delete attachment;
        return wnx::kHandleTableFull;
    }
    wnxStatus r = 0;
    if (osCreateLock(&attachment->lock) != kLockTaken) {
        attachment->lock = nullptr;
        r = lockFailure();
    }
    const LinkStackOps* row = stackRow(entry->linkProtocol);
    // A stack without openPort still gets an attachment, with a null port.
    if (r == 0 && row->openPort)
        r = row->openPort(entry->stack, a.options, sharePort, &attachment->port);
    if (r != 0) {
        hdlRemove(*entry->attachments, attachment->handle);
        freeAttachment(attachment);
        return r;
    }
    ++entry->attachmentCount;
    *out = attachment;
    return 0;
}

// Closes the port and frees the attachment; the link entry goes with its last attachment.
void releaseAttachment(Attachment* attachment) {
    // Read before the attachment is freed, since the entry is still needed afterwards.
    LinkEntry* entry = attachment->entry;
    const LinkStackOps* row = stackRow(entry->linkProtocol);
    if (row && row->closePort) row->closePort(attachment->port);
    uint16_t left;
    {
        ChannelLock held(kChannelObject, entry->lock);
        // The count follows the table: it drops only if the handle was really removed. With two
        // attachments the first release leaves 1 and the entry stays; the second leaves 0, and
        // releaseEntry runs once the lock has been let go, because it destroys that lock.
        if (hdlRemove(*entry->attachments, attachment->handle)) --entry->attachmentCount;
        left = entry->attachmentCount;
    }
    freeAttachment(attachment);
    if (left == 0) releaseEntry(entry);
}

// The slot's entry, read under the table's channel.
LinkEntry* slotEntry(uint16_t slot) {
    // The slot is a zero-based index into the table's array, not a handle.
    ChannelLock held(kChannelLinkHandles);
    return static_cast<LinkEntry*>(linkTable().entries[slot].pointer);
}

// Step 4 of latConnect: an adapter connection and link entry to share, or a conflict status.
wnxStatus searchLinks(const ConnectArgs& a, AdapterConnection** connection, LinkEntry** entry) {
    // With status 0 there are three outcomes: neither pointer set (connect makes both), only the
    // connection set (a new entry goes on it), or both set (only an attachment is needed). A
    // conflict status ends the connect with nothing made.
    for (uint16_t slot = 0; slot < kLinkTableSize; ++slot) {
        LinkEntry* e = slotEntry(slot);
        if (!e) continue;
        const AdapterConnection* c = e->connection;
        // The port alone does not always identify an adapter: on port 12 pcPortAddr must match
        // too, and on port 0 pcMemAddr. Two requests on port 12 with pcPortAddr 1 and 2 are thus
        // different adapters, not a conflict.
        if (c->port != a.port || (a.port == kRp1210Port && c->pcPortAddr != a.options->pcPortAddr) ||
            (a.port == 0 && c->pcMemAddr != a.options->pcMemAddr) || neverShared(a.dlaType))
            continue;
        if (c->type != a.dlaType) return wnx::kLinkAdapterConflict;
        if (c->irq != a.irq) return wnx::kLinkIrqConflict;
        if (c->pcBaud != a.pcBaud) return wnx::kLinkPcBaudConflict;
        *connection = e->connection;
        // The connection found is kept while the search goes on, as a later slot may hold the
        // wanted entry. With channel 1 open, a request for channel 2 on the same adapter ends with
        // the connection alone; one for channel 1 at another baud gets kLinkBaudConflict.
        if (e->dlaChannel != a.dlaChannel || e->linkProtocol != a.linkProtocol) continue;
        if (e->dlaBaud != a.dlaBaud) return wnx::kLinkBaudConflict;
        *entry = e;
        wnxStatus r = halGetInfo(c->adapter, a.info);
        a.info->connectStatus = r;
        return r;
    }
    return 0;
}

wnxStatus connect(const ConnectArgs& a, LAT_HANDLE* link) {
    AdapterConnection* connection = nullptr;
    LinkEntry* entry = nullptr;
    wnxStatus r = searchLinks(a, &connection, &entry);
    // What this call made is kept apart from what it found, so the undo below never releases a
    // record that others share. Releasing a new entry on a shared connection takes useCount from 2
    // to 1, say, and the adapter stays connected.
    AdapterConnection* madeConnection = nullptr;
    LinkEntry* madeEntry = nullptr;
    if (r == 0 && !connection) {
        r = createConnection(a, &madeConnection);
        a.info->connectStatus = r;
        connection = madeConnection;
    }
    if (r == 0 && !entry) {
        // The second try can reuse the connection because a failed createEntry leaves it
        // untouched. The sleep runs with latConnect's channels still held, so other connects wait
        // meanwhile.
        const int tries = variant() == Variant::Wnx ? 1 : 2;
        for (int attempt = 0; attempt < tries; ++attempt) {
            if ((r = createEntry(a, connection, &madeEntry)) == 0) break;
            if (tries > 1) osSleep(uint16_t(kLinkEntryRetryMs));
        }
        entry = madeEntry;
    }
    Attachment* attachment = nullptr;
    if (r == 0) r = createAttachment(a, entry, &attachment);
    if (r == 0) {
        *link = latHandleOf(attachment);
        return 0;
    }
    // Undo what this call made: the new entry takes a new connection with it.
    if (madeEntry)
        releaseEntry(madeEntry);
    else if (madeConnection)
        releaseConnection(madeConnection);
    return r;
}

}  // namespace

// Built on the first call; buildWhatTheReleaseWalks makes that call early to settle when the table
// is destroyed at exit.
HandleTable& linkTable() {
    static HandleTable table(kLinkTableSize, kChannelLinkHandles);
    return table;
}

// Handle 0x00030002 names attachment 3 of entry 2. The entry's lock is held for the lookup only,
// so the pointer returned does not by itself keep the attachment alive.
Attachment* latResolve(LAT_HANDLE link) {
    auto* entry = hdlLookupAs<LinkEntry>(linkTable(), uint16_t(link & 0xFFFF));
    if (!entry) return nullptr;
    ChannelLock held(kChannelObject, entry->lock);
    return hdlLookupAs<Attachment>(*entry->attachments, uint16_t(link >> 16));
}

LAT_HANDLE latHandleOf(const Attachment* attachment) {
    // Widened before the shift, as a uint16_t would be promoted to int and a large handle would
    // overflow it. Attachment 3 on entry 2 gives 3 × 65536 + 2 = 196610.
    return (LAT_HANDLE(attachment->handle) << 16) | attachment->entry->handle;
}

const LinkStackOps& latStackOps(const Attachment* attachment) {
    // Dereferenced unchecked because createEntry refuses a protocol that has no row.
    return *stackRow(attachment->entry->linkProtocol);
}

// While the count is above 0, latDisconnect only marks the attachment and does not free it.
void latAddBusy(Attachment* attachment) {
    ChannelLock held(kChannelObject, attachment->lock);
    ++attachment->busyCount;
}

void latDropBusy(Attachment* attachment) {
    bool release;
    {
        ChannelLock held(kChannelObject, attachment->lock);
        --attachment->busyCount;
        // Decided under the lock but acted on after it, since releaseAttachment destroys that
        // lock. With two mailboxes open and a disconnect asked for, the first drop leaves 1 and
        // nothing happens; the second leaves 0 and frees the attachment, which the caller must not
        // use again. Without closePending it stays open at 0.
        release = attachment->busyCount == 0 && attachment->closePending;
    }
    if (release) releaseAttachment(attachment);
}

}  // namespace datalink

using namespace datalink;

extern "C" {

WNX_EXPORT wnxStatus latConnect(LAT_HANDLE* link, int32_t port, uint16_t irq, int32_t dlaType,
                                uint16_t dlaChannel, int32_t linkProtocol, int32_t dlaBaud,
                                int32_t pcBaud, wnxDeviceOptions* options, wnxDlaInfo* info) {
    if (link) *link = 0;
    return underChannel(kChannelLinks, [&]() -> wnxStatus {
        // Held over search and creation together; otherwise two connects to one adapter could both
        // find nothing and each make a connection.
        ChannelLock search(kChannelLinkSearch);
        if (!search.taken()) return wnx::kThreadDied;
        wnxDlaInfo localInfo;
        if (!info) info = &localInfo;
        // Emptied first, so a connect that fails before the adapter is asked still leaves
        // terminated strings.
        for (char* text : {info->driverId, info->hardwareId, info->firmwareId, info->versionText1,
                           info->versionText2, info->versionText3})
            text[0] = 0;
        wnxDeviceOptions localOptions;
        if (options) {
            // Written into the caller's own record, which therefore changes even when the connect
            // fails.
            options->dlaType = dlaType;
            options->linkProtocol = linkProtocol;
        } else {
            std::memset(&localOptions, 0, sizeof localOptions);
            localOptions.dlaType = dlaType;
            localOptions.linkProtocol = linkProtocol;
            localOptions.optionFlags = 1;
            if (linkProtocol == WNX_J1939_11) localOptions.localAddress = kDefaultJ1939Address;
            options = &localOptions;
        }
        LAT_HANDLE made = 0;
        wnxStatus r = connect({port, irq, dlaType, dlaChannel, linkProtocol, dlaBaud, pcBaud,
                               options, info},
                              &made);
        // Still 0 when connect failed, so the caller never gets a handle to something already
        // undone.
        if (link) *link = made;
        return r;
    });
}

// With mailboxes open it answers 0 but only defers: the handle keeps resolving until latDropBusy
// sees the last one go. releaseLeftovers destroys the mailboxes before it disconnects links for
// this reason.
WNX_EXPORT wnxStatus latDisconnect(LAT_HANDLE link) {
    return underChannel(kChannelLinks, [&]() -> wnxStatus {
        Attachment* attachment = latResolve(link);
        if (!attachment) return wnx::kInvalidLinkHandle;
        {
            ChannelLock held(kChannelObject, attachment->lock);
            if (attachment->busyCount != 0) {
                attachment->closePending = 1;
                return 0;
            }
        }
        releaseAttachment(attachment);
        return 0;
    });
}

WNX_EXPORT wnxStatus latGetInfo(LAT_HANDLE link, wnxDeviceInfoRecord* info) {
    return underChannel(kChannelLinks, [&]() -> wnxStatus {
        Attachment* attachment = latResolve(link);
        if (!attachment) return wnx::kInvalidLinkHandle;
        if (!info) return wnx::kNullData;
        // Whatever is not filled in below reads as 0, such as both addresses when the stack has no
        // getPortAddress.
        std::memset(info, 0, sizeof *info);
        const LinkStackOps& row = latStackOps(attachment);
        if (row.getPortAddress)
            row.getPortAddress(attachment->port, &info->localAddress, &info->remoteAddress,
                               nullptr, nullptr);
        const LinkEntry* entry = attachment->entry;
        const AdapterConnection* c = entry->connection;
        info->dlaChannel = entry->dlaChannel;
        info->linkProtocol = entry->linkProtocol;
        info->dlaBaud = entry->dlaBaud;
        info->port = c->port;
        info->irq = c->irq;
        info->dlaType = c->type;
        info->pcBaud = c->pcBaud;
        info->pcPortAddr = c->pcPortAddr;
        info->pcMemAddr = c->pcMemAddr;
        wnxDlaInfo adapter{};
        wnxStatus r = halGetInfo(c->adapter, &adapter);
        // Copied whatever halGetInfo answered; its status is returned, and the link's own fields
        // are filled either way. Each copy takes the destination's size, so the arrays of
        // wnxDlaInfo must be at least that long.
        std::memcpy(info->driverId, adapter.driverId, sizeof info->driverId);
        std::memcpy(info->hardwareId, adapter.hardwareId, sizeof info->hardwareId);
        std::memcpy(info->firmwareId, adapter.firmwareId, sizeof info->firmwareId);
        std::memcpy(info->deviceName, adapter.deviceName, sizeof info->deviceName);
        info->linkHandle = link;
        return r;
    });
}

WNX_EXPORT wnxStatus latGetAddress(LAT_HANDLE link, uint8_t* localAddress, uint8_t* remoteAddress,
                                   uint16_t* adapterOwned, uint32_t* claimer) {
    LibraryCall call;
    Attachment* attachment = latResolve(link);
    if (!attachment) return wnx::kInvalidLinkHandle;
    const LinkStackOps& row = latStackOps(attachment);
    // An error here, whereas latGetInfo leaves the addresses at 0 for the same stack.
    if (!row.getPortAddress) return wnx::kLinkAddressUnsupported;
    // latGetInfo passes null for the last two pointers, so a row's getPortAddress has to accept
    // null there.
    return row.getPortAddress(attachment->port, localAddress, remoteAddress, adapterOwned,
                              claimer);
}

}  // extern "C"
