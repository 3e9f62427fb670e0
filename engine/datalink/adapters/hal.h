// The adapter layer: fourteen kinds of data-link adapter behind one table of fourteen
// operations, one row per adapter type. A driver fills its row and leaves empty what it does not
// have; the dispatch functions below find the row through the handle records and apply the
// default of an empty cell:
//   halConnect, halOpenClient: 0 and a handle record whose driver object is none;
//   halGetInfo, halSend: 0, nothing written; halGetAddress: 111; halSetReceiveFilter: 1;
//   halGetCapabilities: the zeroed record; everything else: nothing.
// Rows 0 and 1 are the Dearborn DPA driver, row 2 the RP1210 vendor-library driver, row 3
// empty, rows 4, 5 and 11 the Tesk J1708 family, rows 6 and 7 the CAN card driver, row 8 the
// stub (connect, information, clients, receivers and sends fail with 85), row 9 the link
// simulator, row 10 the Sorv network driver, row 12 the USB interface driver and row 13 the
// PEAK CAN driver.
//
// The dispatch holds no lock: connect and disconnect run under the link table's locks, the
// client, receiver and send operations under the link stack's own.
#pragma once

#include <cstdint>

#include "datalink/wnx.h"
#include "kernel/ops_table.h"

namespace datalink {

inline constexpr int32_t kAdapterTypes = 14;
inline constexpr int32_t kAdapterDearborn = 0;
inline constexpr int32_t kAdapterDearbornBts = 1;
inline constexpr int32_t kAdapterEmpty = 3;
inline constexpr int32_t kAdapterTesk = 4;
inline constexpr int32_t kAdapterModem = 5;
inline constexpr int32_t kAdapterTovrix = 6;
inline constexpr int32_t kAdapterQuorb = 7;
inline constexpr int32_t kAdapterStub = 8;
inline constexpr int32_t kAdapterRp1210 = 2;
inline constexpr int32_t kAdapterSorv = 10;
inline constexpr int32_t kAdapterTeskII = 11;
inline constexpr int32_t kAdapterUsb = 12;
inline constexpr int32_t kAdapterPeak = 13;

// Handle records the dispatch builds and frees; callers keep pointers to them.
struct HalAdapter {
    int32_t type = 0;
    void* driver = nullptr;
};
struct HalClient {
    HalAdapter* adapter = nullptr;
    void* driver = nullptr;
};
struct HalReceiver {
    HalClient* client = nullptr;
    void* driver = nullptr;
};

#pragma pack(push, 1)
// Link capabilities, read by the link stacks right after a client is opened.
struct halCapabilities {
    uint16_t reserved1;
    uint16_t reserved2;
    uint16_t linkOption;
    uint16_t adapterTxTransport;
    uint16_t adapterRxTransport;
    uint16_t pacedQueue1;
    uint16_t pacedQueue2;
    uint8_t ctsPacketLimit;
};
// The further record of halCreateReceiver.
struct HalCreationRecord {
    int32_t mode;
    int32_t value;
    uint16_t acknowledged;
};
#pragma pack(pop)
static_assert(sizeof(halCapabilities) == 15 && sizeof(HalCreationRecord) == 10);

// (user data, status (0 with a frame), time stamp in ms, frame address, data, length).
using HalReceiveCallback = void (*)(void* userData, int32_t status, uint32_t timeStamp,
                                    const uint8_t* frameAddress, const uint8_t* data,
                                    uint16_t length);
// (user data, status); 0: the frame left the adapter.
using HalSendComplete = void (*)(void* userData, int32_t status);
// A pending send, as the driver names it (0: complete at once).
using HalToken = uintptr_t;

// One row: each operation takes the driver object of the matching handle record.
struct HalOps {
    wnxStatus (*connect)(int32_t port, uint16_t pcPortAddr, uint32_t pcMemAddr, int32_t pcBaud,
                         uint16_t irq, wnxDeviceOptions* options, void** adapter,
                         wnxDlaInfo* info) = nullptr;
    void (*disconnect)(void* adapter) = nullptr;
    wnxStatus (*getInfo)(void* adapter, wnxDlaInfo* info) = nullptr;
    wnxStatus (*openClient)(void* adapter, void* userData, wnxAddressClaimCallback callback,
                            uint16_t dlaChannel, int32_t dlaBaud, int32_t linkProtocol,
                            void** client) = nullptr;
    void (*closeClient)(void* client) = nullptr;
    wnxStatus (*getAddress)(void* client, uint8_t* sourceAddress) = nullptr;
    void (*getCapabilities)(void* client, halCapabilities* capabilities) = nullptr;
    wnxStatus (*createReceiver)(void* client, void* userData, HalReceiveCallback callback,
                                int32_t filterKind, const uint8_t* first, const uint8_t* second,
                                HalCreationRecord* creation, void** receiver) = nullptr;
    void (*destroyReceiver)(void* receiver) = nullptr;
    int16_t (*setReceiveFilter)(void* receiver, const uint8_t* first,
                                const uint8_t* second) = nullptr;
    void (*enableReceiver)(void* receiver) = nullptr;
    void (*disableReceiver)(void* receiver) = nullptr;
    wnxStatus (*send)(void* client, void* userData, HalSendComplete callback,
                      const uint8_t* frameAddress, const uint8_t* data, uint16_t length,
                      uint32_t requestWord, uint16_t requestShort, HalToken* pending,
                      uint16_t* sent) = nullptr;
    void (*cancelSend)(void* client, HalToken pending) = nullptr;
};

using HalTable = OpsTable<HalOps, kAdapterTypes>;
HalTable& halTable();

// The dispatch. The creating calls allocate their record (2 when that fails) and free it again,
// clearing the caller's pointer, when the driver fails. The releasing calls free the record also
// when the row has no operation.
wnxStatus halConnect(int32_t type, int32_t port, uint16_t pcPortAddr, uint32_t pcMemAddr,
                     int32_t pcBaud, uint16_t irq, wnxDeviceOptions* options,
                     HalAdapter** adapter, wnxDlaInfo* info);
void halDisconnect(HalAdapter* adapter);
wnxStatus halGetInfo(HalAdapter* adapter, wnxDlaInfo* info);
wnxStatus halOpenClient(HalAdapter* adapter, void* userData, wnxAddressClaimCallback callback,
                        uint16_t dlaChannel, int32_t dlaBaud, int32_t linkProtocol,
                        HalClient** client);
void halCloseClient(HalClient* client);
wnxStatus halGetAddress(HalClient* client, uint8_t* sourceAddress);
void halGetCapabilities(HalClient* client, halCapabilities* capabilities);
wnxStatus halCreateReceiver(HalClient* client, void* userData, HalReceiveCallback callback,
                            int32_t filterKind, const uint8_t* first, const uint8_t* second,
                            HalCreationRecord* creation, HalReceiver** receiver);
void halDestroyReceiver(HalReceiver* receiver);
int16_t halSetReceiveFilter(HalReceiver* receiver, const uint8_t* first, const uint8_t* second);
void halEnableReceiver(HalReceiver* receiver);
void halDisableReceiver(HalReceiver* receiver);
wnxStatus halSend(HalClient* client, void* userData, HalSendComplete callback,
                  const uint8_t* frameAddress, const uint8_t* data, uint16_t length,
                  uint32_t requestWord, uint16_t requestShort, HalToken* pending, uint16_t* sent);
void halCancelSend(HalClient* client, HalToken pending);

// Builds the record the Sorv driver's adapters share (see buildWhatTheReleaseWalks).
void buildSorvShared();

// Builds the record the Dearborn driver's clients share (see buildWhatTheReleaseWalks).
void buildDearbornShared();

// The rows of the drivers built into the library.
extern const HalOps kDearbornAdapterRow;
extern const HalOps kDearbornBtsAdapterRow;
extern const HalOps kRp1210AdapterRow;
extern const HalOps kPeakAdapterRow;
extern const HalOps kUsbAdapterRow;
extern const HalOps kTovrixAdapterRow;
extern const HalOps kQuorbAdapterRow;
extern const HalOps kSorvAdapterRow;
extern const HalOps kTeskAdapterRow;
extern const HalOps kTeskIIAdapterRow;
extern const HalOps kModemAdapterRow;
extern const HalOps kStubAdapterRow;
extern const HalOps kSimulatorAdapterRow;

}  // namespace datalink
