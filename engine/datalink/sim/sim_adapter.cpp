/*
 * Plugs a scripted ECM into the link layer's adapter interface, so that a link stack runs without
 * hardware. The interface's calls are plain functions that cast an opaque handle back to its
 * SimAdapter, SimLink or SimReceiver and pass the work on. Sent frames go to the link's engine;
 * frames from the engine come back through deliver(), which picks the accepting receivers and
 * calls them. An adapter is connected first, then clients are opened on it, then receivers are
 * created on a client. The adapter must outlive its links, which read the script name and the
 * claim callback from it. The receiver list and the receivers' switches and filters are shared
 * between threads under the link's lock.
 */
#include "sim/sim_adapter.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <new>

#include "datalink/wnx_status.h"
#include "sim/sim_ecm.h"

namespace datalink {
namespace {

constexpr const char* kDefaultScript = "simhal.txt";
constexpr uint8_t kDeliveredPriority = 6;

// A fixed 10-character field: the text's first 10 characters, zero-filled when shorter.
void copyField(char (&field)[10], const char* text) {
    // The zero fill comes first, so a short text is padded. A text of ten characters or more
    // leaves no room for a terminating zero: "Not Applicable" is stored as "Not Applic".
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text, std::min(std::strlen(text), sizeof field));
}

wnxStatus simConnect(int32_t, uint16_t, uint32_t, int32_t, uint16_t, wnxDeviceOptions* options,
                     void** adapter, wnxDlaInfo*) {
    // Without options the adapter keeps its zeroed ones and uses the default script.
    auto* made = new (std::nothrow) SimAdapter;
    if (!made) return wnx::kNoMemory;
    if (options) made->options = *options;
    const char* name = nullptr;
    // The pointer is copied out bytewise because a packed field may be misaligned for a direct
    // read.
    if (options) std::memcpy(&name, &options->name, sizeof name);  // a packed field
    // The string keeps its own copy of the name, which start() reads each time a client is opened.
    made->scriptName = name ? name : kDefaultScript;
    *adapter = made;
    return 0;
}

void simDisconnect(void* adapter) {
    delete static_cast<SimAdapter*>(adapter);
    // Script output goes through stdio, so it is pushed out here rather than left in the buffer.
    std::fflush(stdout);
}

wnxStatus simGetInfo(void* adapter, wnxDlaInfo* info) {
    copyField(info->driverId, static_cast<SimAdapter*>(adapter)->scriptName.c_str());
    copyField(info->hardwareId, "Not Applicable");
    copyField(info->firmwareId, "Not Applicable");
    return 0;
}

wnxStatus simOpenClient(void* adapter, void* userData, wnxAddressClaimCallback callback,
                        uint16_t, int32_t, int32_t linkProtocol, void** client) {
    auto* simAdapter = static_cast<SimAdapter*>(adapter);
    // setAddress() reads the callback and its user data from the adapter, so both are stored
    // before the link and its engine exist.
    simAdapter->options.claimCallback = callback;
    simAdapter->options.claimUserData = userData;
    auto* link = new (std::nothrow) SimLink(simAdapter, linkProtocol);
    if (!link) return wnx::kNoMemory;
    // Until start() succeeds the caller has no handle to the link, so a failed one is deleted here
    // and the client pointer stays unwritten.
    if (wnxStatus r = link->start(); r != 0) {
        delete link;
        return r;
    }
    *client = link;
    return 0;
}

void simCloseClient(void* client) {
    delete static_cast<SimLink*>(client);
    std::fflush(stdout);
}

wnxStatus simGetAddress(void* client, uint8_t* sourceAddress) {
    auto* link = static_cast<SimLink*>(client);
    // The link's constructor sets linkOption for J1708 and USB and leaves it 0 for J1939.
    if (link->capabilities().linkOption == 0) return wnx::kLinkAddressUnsupported;
    *sourceAddress = link->sourceAddress();
    return 0;
}

void simGetCapabilities(void* client, halCapabilities* capabilities) {
    *capabilities = static_cast<SimLink*>(client)->capabilities();
}

wnxStatus simCreateReceiver(void* client, void* userData, HalReceiveCallback callback,
                            int32_t filterKind, const uint8_t* first, const uint8_t* second,
                            HalCreationRecord* creation, void** receiver) {
    auto* link = static_cast<SimLink*>(client);
    auto* made = new (std::nothrow) SimReceiver;
    if (!made) return wnx::kNoMemory;
    made->link = link;
    made->kind = filterKind;
    // A null filter pointer leaves that record all zeros.
    if (first) std::memcpy(made->filter1.bytes, first, kFilterRecordSize);
    if (second) std::memcpy(made->filter2.bytes, second, kFilterRecordSize);
    made->userData = userData;
    made->callback = callback;
    if (creation) {
        creation->mode = 2;
        creation->acknowledged = 1;
    }
    // Joins the list only when completely filled in, because a delivery on another thread may look
    // at it at once. It starts disabled and gets no frame until it is enabled.
    link->addReceiver(made);
    *receiver = made;
    return 0;
}

void simDestroyReceiver(void* receiver) {
    auto* r = static_cast<SimReceiver*>(receiver);
    // Returns only once the deliveries under way have ended, so the caller may then drop the
    // callback's user data.
    r->link->removeReceiver(r);
    std::fflush(stdout);
}

int16_t simSetReceiveFilter(void* receiver, const uint8_t* first, const uint8_t* second) {
    auto* r = static_cast<SimReceiver*>(receiver);
    // A null pointer keeps the corresponding record as it was, so one record can be replaced
    // alone.
    r->link->setReceiverFilters(r, first, second);
    return 1;
}

void simEnableReceiver(void* receiver) {
    auto* r = static_cast<SimReceiver*>(receiver);
    r->link->setReceiverEnabled(r, 1);
}

void simDisableReceiver(void* receiver) {
    auto* r = static_cast<SimReceiver*>(receiver);
    r->link->setReceiverEnabled(r, 0);
}

wnxStatus simSend(void* client, void* userData, HalSendComplete callback,
                  const uint8_t* frameAddress, const uint8_t* data, uint16_t length, uint32_t,
                  uint16_t, HalToken* pending, uint16_t* sent) {
    auto* link = static_cast<SimLink*>(client);
    // The engine gets the link protocol along with the frame. A token of 0 means failure, and the
    // two outputs are then left untouched.
    HalToken token = link->engine()->transmit(userData, callback, frameAddress, data, length,
                                              link->linkProtocol());
    if (token == 0) return wnx::kNoMemory;
    *pending = token;
    *sent = 0;
    return 0;
}

void simCancelSend(void* client, HalToken pending) {
    static_cast<SimLink*>(client)->engine()->cancel(pending);
}

}  // namespace

// The entries are matched to the table's members by position, so their order must follow HalOps.
const HalOps kSimulatorAdapterRow{simConnect,          simDisconnect,       simGetInfo,
                                  simOpenClient,       simCloseClient,      simGetAddress,
                                  simGetCapabilities,  simCreateReceiver,   simDestroyReceiver,
                                  simSetReceiveFilter, simEnableReceiver,   simDisableReceiver,
                                  simSend,             simCancelSend};

SimLink::SimLink(SimAdapter* adapter, int32_t linkProtocol)
    : linkProtocol_(linkProtocol), adapter_(adapter) {
    // The two reserved words hold the link protocol as one 32-bit value.
    capabilities_.reserved1 = uint16_t(uint32_t(linkProtocol) & 0xFFFF);
    // The cast to unsigned keeps the shift free of sign bits. A value of 0x00012345 is split into
    // 0x2345 and 0x0001.
    capabilities_.reserved2 = uint16_t(uint32_t(linkProtocol) >> 16);
    // Fields not set here stay 0, which for an unlisted protocol means all but the reserved words.
    switch (linkProtocol) {
    case WNX_J1939_11:
        capabilities_.pacedQueue1 = 1;
        capabilities_.pacedQueue2 = 1;
        capabilities_.ctsPacketLimit = 32;
        break;
    case WNX_J1708:
        capabilities_.linkOption = 1;
        capabilities_.adapterTxTransport = 1;
        capabilities_.adapterRxTransport = 1;
        break;
    case WNX_USB_11:
        capabilities_.linkOption = 1;
        break;
    default:
        break;
    }
}

SimLink::~SimLink() {
    // The engine goes first, while the receivers and the lock that deliver() works with still
    // exist. Receivers never removed by their owner are freed next, and the lock last.
    engine_.reset();
    for (SimReceiver* r : receivers_) delete r;
    if (lock_) osDestroyLock(lock_);
}

wnxStatus SimLink::start() {
    // The lock is made before the engine, since deliver() cannot run without it. On failure the
    // pointer is cleared so that the destructor does not destroy a lock that was never made.
    if (osCreateLock(&lock_) != kLockTaken) {
        lock_ = nullptr;
        return wnx::kNoMemory;
    }
    engine_.reset(new (std::nothrow) SimEcm(this, adapter_->scriptName));
    if (!engine_ || !engine_->ok()) return wnx::kNoMemory;
    if (adapter_->scriptName.empty()) return wnx::kBadData;
    return 0;
}

void SimLink::addReceiver(SimReceiver* receiver) {
    ChannelLock held(kChannelObject, lock_);
    receivers_.push_back(receiver);
}

void SimLink::removeReceiver(SimReceiver* receiver) {
    {
        // Unlinking keeps new deliveries from picking the receiver. The flag reaches a delivery
        // that has already picked it but not yet called it.
        ChannelLock held(kChannelObject, lock_);
        receivers_.remove(receiver);
        receiver->destroyed = true;
    }
    // Without the list's lock, which a delivery takes again after its call.
    deliveryEnds_.await(receiver);
    // No delivery holds the pointer any more: each one counted itself in under the lock before
    // using it.
    delete receiver;
}

void SimLink::setReceiverEnabled(SimReceiver* receiver, uint16_t enabled) {
    ChannelLock held(kChannelObject, lock_);
    receiver->enabled = enabled;
}

void SimLink::setReceiverFilters(SimReceiver* receiver, const uint8_t* first,
                                 const uint8_t* second) {
    ChannelLock held(kChannelObject, lock_);
    if (first) std::memcpy(receiver->filter1.bytes, first, kFilterRecordSize);
    if (second) std::memcpy(receiver->filter2.bytes, second, kFilterRecordSize);
}

// Decides by receiver kind and link protocol whether a frame is wanted. It reads the filters, so
// the caller holds the list's lock.
bool SimLink::accepts(const SimReceiver& r, const uint8_t* fa) const {
    const uint8_t* f1 = r.filter1.bytes;
    // Filter 1 says which bits count and filter 2 what they must be. With 0xF0 and 0x12, a frame
    // byte 0x1F passes (0x10 on both sides) and 0x2F fails (0x10 against 0x20). A zero byte in
    // filter 1 lets any value through.
    auto masked = [&] {
        for (int i = 0; i < kFrameAddressSize; ++i)
            if ((f1[i] & r.filter2.bytes[i]) != (f1[i] & fa[i])) return false;
        return true;
    };
    // Open receivers are settled before the protocol is looked at, so they work on a protocol the
    // switch does not list, where the other kinds get nothing.
    if (r.kind == kFilterOpen) return true;
    if (r.kind > kFilterMask || r.kind < 0) return false;
    switch (linkProtocol_) {
    case WNX_J1939_11: {
        const bool addressed = fa[0] == f1[0] && fa[1] == f1[1];
        switch (r.kind) {
        case kFilterProprietary: return fa[2] == 0xEF && addressed;
        case kFilterConnectionManagement: return fa[2] == 0xEC && addressed;
        case kFilterDataTransport: return fa[2] == 0xEB && addressed;
        default: return true;  // kind 4: every frame
        }
    }
    case WNX_J1708:
        if (r.kind == kFilterProprietary) return fa[1] == 6 || fa[1] == 7;
        return r.kind == kFilterMask && masked();
    case WNX_USB_11:
        if (r.kind == kFilterProprietary) return true;
        return r.kind == kFilterMask && masked();
    default:
        return false;
    }
}

// Rewrites the priority in the caller's frame address before filtering, so masks see the new
// value. For J1939, 0xFF in byte 3 becomes 0xE0 | 0x18 = 0xF8: the top three bits stay and the
// lowest two are cleared.
void SimLink::deliver(uint8_t* frameAddress, const uint8_t* data, uint16_t length) {
    if (linkProtocol_ == WNX_J1939_11)
        frameAddress[3] = uint8_t((frameAddress[3] & 0xE0) | (kDeliveredPriority << 2));
    else if (linkProtocol_ == WNX_J1708)
        frameAddress[0] = kDeliveredPriority;
    std::vector<SimReceiver*> accepting;
    {
        ChannelLock held(kChannelObject, lock_);
        for (SimReceiver* r : receivers_)
            if (r->enabled && accepts(*r, frameAddress)) {
                // Counted while the lock is held, so a removal that starts right after this
                // already sees the delivery and waits for it.
                ++r->delivering;
                accepting.push_back(r);
            }
    }
    // The list's lock is not held while a receiver's callback runs; a receiver destroyed
    // meanwhile is skipped, and freed by its removal once its delivery is over.
    for (SimReceiver* r : accepting) {
        bool live;
        {
            ChannelLock held(kChannelObject, lock_);
            live = !r->destroyed;
        }
        // The receiver cannot be freed between the check and this call, because its count is still
        // raised.
        if (live) r->callback(r->userData, 0, 0, frameAddress, data, length);
        ChannelLock held(kChannelObject, lock_);
        // The receiver may be freed once its count drops, so it is not touched after this line.
        r->delivering.fetch_sub(1);
        deliveryEnds_.ended();
    }
}

void SimLink::setAddress(uint8_t address) {
    // Without a callback the statement has no effect, and the source address keeps its earlier
    // value, 249 at first.
    wnxAddressClaimCallback callback = adapter_->options.claimCallback;
    if (!callback) return;
    void* userData = adapter_->options.claimUserData;
    // Set before the callbacks, so that code they run already reads the new address.
    sourceAddress_ = address;
    callback(100, 0, userData);
    callback(0, address, userData);
}

}  // namespace datalink
