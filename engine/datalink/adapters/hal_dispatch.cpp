/*
 * Routes each adapter operation to the driver row that the adapter type selects, and owns the
 * small records that tie callers to driver objects. Connecting makes an adapter record, opening a
 * client makes one that points to the adapter, and creating a receiver makes one that points to
 * the client. Later calls follow those pointers back to the type, pick the row and pass the driver
 * object on. Records must therefore be released in reverse order: receivers, then clients, then
 * the adapter. The table is the only state shared between calls.
 */
#include <cstring>
#include <new>

#include "adapters/hal.h"
#include "datalink/wnx_status.h"

namespace datalink {
namespace {

// The row may be null, as for type 3, so callers test the row first and then the cell they need.
const HalOps* rowOf(int32_t type) {
    return halTable().row(size_t(type));
}
const HalOps* rowOf(const HalAdapter* adapter) {
    return rowOf(adapter->type);
}
const HalOps* rowOf(const HalClient* client) {
    return rowOf(client->adapter);
}
// Resolves receiver to client to adapter to type, reading all three records, so none of them may
// have been freed yet.
const HalOps* rowOf(const HalReceiver* receiver) {
    return rowOf(receiver->client);
}

}  // namespace

HalTable& halTable() {
    // Built on the first call, so static initialisers elsewhere can use it in whatever order they
    // run. The position in the list is the adapter type: inserting or moving an entry renumbers
    // the types after it.
    static HalTable table{{
        &kDearbornAdapterRow, &kDearbornBtsAdapterRow, &kRp1210AdapterRow, nullptr,  // 0-3
        &kTeskAdapterRow, &kModemAdapterRow, &kTovrixAdapterRow, &kQuorbAdapterRow,  // 4-7
        &kStubAdapterRow, &kSimulatorAdapterRow, &kSorvAdapterRow, &kTeskIIAdapterRow,  // 8-11
        &kUsbAdapterRow, &kPeakAdapterRow,           // 12-13
    }};
    return table;
}

wnxStatus halConnect(int32_t type, int32_t port, uint16_t pcPortAddr, uint32_t pcMemAddr,
                     int32_t pcBaud, uint16_t irq, wnxDeviceOptions* options,
                     HalAdapter** adapter, wnxDlaInfo* info) {
    auto* made = new (std::nothrow) HalAdapter{type, nullptr};
    // Returns before the caller's pointer is written, so the pointer means something only after
    // the status has been looked at.
    if (!made) return wnx::kNoMemory;
    const HalOps* row = rowOf(type);
    wnxStatus r = 0;
    if (row && row->connect)
        r = row->connect(port, pcPortAddr, pcMemAddr, pcBaud, irq, options, &made->driver, info);
    if (r != 0) {
        delete made;
        made = nullptr;
    }
    *adapter = made;
    return r;
}

void halDisconnect(HalAdapter* adapter) {
    if (!adapter) return;
    const HalOps* row = rowOf(adapter);
    // The driver goes first, while its object is still reachable through the record.
    if (row && row->disconnect) row->disconnect(adapter->driver);
    delete adapter;
}

wnxStatus halGetInfo(HalAdapter* adapter, wnxDlaInfo* info) {
    const HalOps* row = rowOf(adapter);
    return row && row->getInfo ? row->getInfo(adapter->driver, info) : 0;
}

wnxStatus halOpenClient(HalAdapter* adapter, void* userData, wnxAddressClaimCallback callback,
                        uint16_t dlaChannel, int32_t dlaBaud, int32_t linkProtocol,
                        HalClient** client) {
    // The record borrows the adapter and does not own it; closing the client reads it again to
    // find the row.
    auto* made = new (std::nothrow) HalClient{adapter, nullptr};
    if (!made) return wnx::kNoMemory;
    const HalOps* row = rowOf(adapter);
    wnxStatus r = 0;
    if (row && row->openClient)
        r = row->openClient(adapter->driver, userData, callback, dlaChannel, dlaBaud,
                            linkProtocol, &made->driver);
    if (r != 0) {
        delete made;
        made = nullptr;
    }
    *client = made;
    return r;
}

void halCloseClient(HalClient* client) {
    if (!client) return;
    const HalOps* row = rowOf(client);
    if (row && row->closeClient) row->closeClient(client->driver);
    delete client;
}

wnxStatus halGetAddress(HalClient* client, uint8_t* sourceAddress) {
    const HalOps* row = rowOf(client);
    return row && row->getAddress ? row->getAddress(client->driver, sourceAddress)
                                  : wnx::kLinkAddressUnsupported;
}

void halGetCapabilities(HalClient* client, halCapabilities* capabilities) {
    // Cleared before the driver runs, so a driver that fills only some fields leaves the others at
    // zero.
    std::memset(capabilities, 0, sizeof *capabilities);
    const HalOps* row = rowOf(client);
    if (row && row->getCapabilities) row->getCapabilities(client->driver, capabilities);
}

wnxStatus halCreateReceiver(HalClient* client, void* userData, HalReceiveCallback callback,
                            int32_t filterKind, const uint8_t* first, const uint8_t* second,
                            HalCreationRecord* creation, HalReceiver** receiver) {
    auto* made = new (std::nothrow) HalReceiver{client, nullptr};
    if (!made) return wnx::kNoMemory;
    const HalOps* row = rowOf(client);
    wnxStatus r = 0;
    if (row && row->createReceiver)
        r = row->createReceiver(client->driver, userData, callback, filterKind, first, second,
                                creation, &made->driver);
    // A failing driver must have cleaned up after itself: only the record is freed here, and
    // whatever it stored in the driver field is dropped.
    if (r != 0) {
        delete made;
        made = nullptr;
    }
    *receiver = made;
    return r;
}

void halDestroyReceiver(HalReceiver* receiver) {
    if (!receiver) return;
    const HalOps* row = rowOf(receiver);
    if (row && row->destroyReceiver) row->destroyReceiver(receiver->driver);
    delete receiver;
}

int16_t halSetReceiveFilter(HalReceiver* receiver, const uint8_t* first, const uint8_t* second) {
    const HalOps* row = rowOf(receiver);
    return row && row->setReceiveFilter ? row->setReceiveFilter(receiver->driver, first, second)
                                        : 1;
}

void halEnableReceiver(HalReceiver* receiver) {
    const HalOps* row = rowOf(receiver);
    if (row && row->enableReceiver) row->enableReceiver(receiver->driver);
}

void halDisableReceiver(HalReceiver* receiver) {
    const HalOps* row = rowOf(receiver);
    if (row && row->disableReceiver) row->disableReceiver(receiver->driver);
}

wnxStatus halSend(HalClient* client, void* userData, HalSendComplete callback,
                  const uint8_t* frameAddress, const uint8_t* data, uint16_t length,
                  uint32_t requestWord, uint16_t requestShort, HalToken* pending, uint16_t* sent) {
    const HalOps* row = rowOf(client);
    // With no send operation the result is 0, yet the callback is not called and neither pending
    // nor sent is written.
    if (!row || !row->send) return 0;
    return row->send(client->driver, userData, callback, frameAddress, data, length, requestWord,
                     requestShort, pending, sent);
}

void halCancelSend(HalClient* client, HalToken pending) {
    const HalOps* row = rowOf(client);
    if (row && row->cancelSend) row->cancelSend(client->driver, pending);
}

}  // namespace datalink
