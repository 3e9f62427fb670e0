// The link table: adapter connections, link entries and attachments (datalink/wnx_link.h), and
// what the mailboxes need of them. One adapter connection per distinct adapter in use; one link
// entry per link protocol, channel and baud on it (16 slots, channel 12); one attachment per
// latConnect on a link entry (512 per entry, guarded by the entry's lock).
//
// A LAT_HANDLE is (attachment handle × 65536 + link entry handle).
#pragma once

#include <cstdint>
#include <memory>

#include "datalink/wnx.h"
#include "datalink/wnx_link.h"
#include "kernel/handle_table.h"
#include "kernel/os_lock.h"

namespace datalink {

struct HalAdapter;
struct LinkStackOps;

inline constexpr uint16_t kLinkTableSize = 16;
inline constexpr uint16_t kAttachmentTableSize = 512;
// The pseudo-port of the RP1210 adapter, whose connections differ by pcPortAddr.
inline constexpr int32_t kRp1210Port = 12;

struct AdapterConnection {
    HalAdapter* adapter = nullptr;
    int32_t port = 0;
    uint16_t irq = 0;
    int32_t type = 0;
    int32_t pcBaud = 0;
    uint16_t pcPortAddr = 0;
    uint32_t pcMemAddr = 0;
    uint16_t useCount = 0;  // link entries on it
    LockObject* lock = nullptr;
    uint32_t flags = 0;  // J1939: bit 0 the inverse of the options' reassembly bit
};

struct LinkEntry {
    uint16_t attachmentCount = 0;
    void* stack = nullptr;
    AdapterConnection* connection = nullptr;
    int32_t linkProtocol = 0;
    int32_t dlaBaud = 0;
    uint16_t dlaChannel = 0;
    LockObject* lock = nullptr;
    uint16_t handle = 0;
    std::unique_ptr<HandleTable> attachments;
};

struct Attachment {
    void* port = nullptr;
    LinkEntry* entry = nullptr;
    uint16_t handle = 0;
    uint16_t busyCount = 0;  // mailboxes open on it
    LockObject* lock = nullptr;
    uint16_t closePending = 0;
};

HandleTable& linkTable();

// The attachment a link handle names; none when either half is unknown.
Attachment* latResolve(LAT_HANDLE link);
LAT_HANDLE latHandleOf(const Attachment* attachment);
// The link-stack row of an attachment's link entry (never none for a live attachment).
const LinkStackOps& latStackOps(const Attachment* attachment);

// A mailbox opens on the attachment; its close releases it once latDisconnect asked for that
// and the last mailbox has gone.
void latAddBusy(Attachment* attachment);
void latDropBusy(Attachment* attachment);

}  // namespace datalink
