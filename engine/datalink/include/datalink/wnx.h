// The flat API of the data-link library: devices opened on an adapter and a link protocol, and
// sets of read, write, command and monitor requests that the library processes to completion.
// Every call returns a status (datalink/wnx_status.h): 0 success, 102 when the library's lock
// could not be taken (a thread died inside the library, or the library is stopped or failed).
//
// The library is built twice from the same sources. libwnx.so exports the calls marked
// WNX_EXPORT and starts when it is loaded; inside Brastle the same calls are plain functions of
// the static library, started by wnxInitialize and stopped by wnxTerminate, with
// wnxSetMaxPendingReplies added.
//
// Records that cross the boundary keep their fields, order and widths, packed; pointers and user
// data are pointer-sized (callers pass `this`), so on this 64-bit build the records that hold
// them are longer than the original's. WNX_DATA_LINK stays 12 bytes.
//
// Threads: callbacks (set completion, address claim) run on the library's service thread or on
// the thread of a blocking wnxProcessSet, inside the library: they must not call the device, set
// or request calls.
#pragma once

#include <cstddef>
#include <cstdint>

#define WNX_EXPORT __attribute__((visibility("default")))

extern "C" {

typedef int32_t wnxStatus;
typedef uint16_t WNX_DEVICE;             // 0: none
typedef uint16_t WNX_SET;                // 0 in a request call: the device's single-instruction set
typedef uint32_t LAT_HANDLE;             // low half the link entry, high half the attachment
typedef void* WNX_TAG;                   // a queued library request
typedef int32_t WNX_DLA;                 // adapter type 0-13
typedef int32_t wnxLinkProtocol;         // 0-8
typedef int32_t wnxInstructionProtocol;  // 0-9

// Link protocols.
enum : int32_t {
    WNX_J1939_11 = 0,
    WNX_J1939_12 = 1,
    WNX_J1708 = 2,
    WNX_J1850_CHRYS = 3,
    WNX_J1850_GM = 4,
    WNX_J1850_FORD = 5,
    WNX_ISO11898 = 6,
    WNX_CAN_11BIT_ID = 7,
    WNX_USB_11 = 8,
};

// Adapter types with names (3, 5, 8, 10, 11 and 12 are the empty row, the modem, the stub, the
// network adapter, the second J1708 adapter and the USB interface).
enum : int32_t {
    WNX_DEARBORN_CCAN = 0,
    WNX_DEARBORN_CCAN_BTS = 1,
    WNX_RP1210 = 2,
    WNX_TESK = 4,
    WNX_TOVRIX = 6,
    WNX_QUORB = 7,
    WNX_LINK_SIMULATOR = 9,
    WNX_PEAK = 13,
};

#pragma pack(push, 1)

// Filled by wnxGetVersion: texts at offsets 0, 50 and 100.
struct wnxVersionInfo {
    char version[50];
    char operatingSystem[50];
    char year[50];
};

// Called by the J1939 link when its address claim changes: code 0 claimed, 100 under way, any
// other value a failure status.
typedef void (*wnxAddressClaimCallback)(int32_t code, uint8_t address, void* userData);

// The device options of wnxOpenDevice, wnxGetDLAInfo and latConnect.
struct wnxDeviceOptions {
    int32_t dlaType;       // adapter type (WNX_DLA)
    int32_t linkProtocol;  // wnxLinkProtocol
    uint32_t
        optionFlags;      // bit 0: check that the adapter suits the link protocol (defaults set it)
    uint16_t pcPortAddr;  // USB: the device number 0-126, 255 any, 254 by name
    uint32_t pcMemAddr;
    const char* name;            // RP1210 library, USB device name, port name, simulator script
    const char* protocolString;  // RP1210: handed to the library's connect
    union {
        uint32_t j1939Flags;  // bit 0 reassemble, bit 1 segment in the library, bit 2 stamp
                              // the claimed address, bit 3 clients follow address changes
        struct {
            uint8_t localMid;
            uint8_t remoteMid;
            uint8_t priority;  // 1-8; 0 or above 8 means 6
            uint8_t unused;
        } j1708;
        uint8_t usbLocalAddress;
    };
    uint16_t piggyback;      // J1939: the device whose link and claimer to share
    uint32_t piggybackLink;  // J1939: that device's link handle
    uint8_t localAddress;    // J1939: the source address to claim (default 249); claimed one
    uint8_t remoteAddress;   // J1939
    wnxAddressClaimCallback claimCallback;
    void* claimUserData;
};

// The adapter information record, filled by the adapter driver (texts are zero-terminated).
struct wnxDlaInfo {
    char driverId[10];
    char hardwareId[10];
    char firmwareId[10];
    char versionText1[80];
    char versionText2[80];
    char versionText3[80];
    char deviceName[140];  // USB adapters
    int32_t connectStatus;
};

// Filled by wnxGetDeviceInfo (and, without the password, by latGetInfo); cleared first.
struct wnxDeviceInfoRecord {
    int32_t port;
    int32_t dlaType;
    uint16_t dlaChannel;
    char hardwareId[10];
    char firmwareId[10];
    char driverId[10];
    int32_t linkProtocol;
    int32_t dlaBaud;
    uint16_t irq;
    int32_t pcBaud;
    uint16_t pcPortAddr;
    uint32_t pcMemAddr;
    const char* password;  // the device's 6 bytes (wnxGetDeviceInfo only)
    uint8_t localAddress;
    uint8_t remoteAddress;
    uint32_t linkHandle;
    uint8_t reserved[42];
    char deviceName[140];  // USB adapters
};

// The data-link address of every request call. The six protocol-addressing bytes are read by
// the protocol families as an answer timeout and a number of tries (0: the request's default).
struct WNX_DATA_LINK {
    uint16_t device;
    int32_t instructionProtocol;
    uint32_t timeoutMs;
    uint16_t tries;
};

// A streamed request's callback (reads, monitors): (status, user data, the request's tag, the
// transport session byte, data, length) -> 0 or 2 go on, 1 refuse, 3 abort. An open brings the
// 20-byte decoded-message record, a block its data, the end status 0 and no data, a failure its
// status and no data.
typedef int32_t (*wnxStreamCallback)(wnxStatus status, void* userData, WNX_TAG tag,
                                     uint8_t session, const uint8_t* data, uint32_t length);
// A streamed write's data provider: asked with the largest block in *length, it answers the
// block in *data and *length; result 0 data, 1 wait, 2 end of data, 3 abort. Told a final
// status with status != 0 (and, at the end, 0 with length 0).
typedef int32_t (*wnxDataProvider)(wnxStatus status, void* userData, WNX_TAG tag,
                                   uint8_t session, const uint8_t** data, uint32_t* length);

// The streaming part of a read, write or monitor descriptor (12 bytes that the other families
// leave zero): none as callback makes an ordinary request.
struct WNX_STREAM_PARAMS {
    void* callback;  // wnxStreamCallback, or wnxDataProvider in a write
    void* userData;
    uint32_t timeoutMs;  // the transport's wait for the next frame; 0 the request's default
};

// Request descriptors; the families give their fields meaning (copied whole when queued).
struct WNX_READ_PARAMS {
    uint32_t length;
    uint32_t readType;
    uint32_t name;
    uint32_t address;  // or the offset with a name
    union {
        uint8_t reserved[12];
        WNX_STREAM_PARAMS stream;
    };
};

struct WNX_WRITE_PARAMS {
    uint32_t length;
    uint32_t writeType;
    uint32_t name;
    uint32_t address;
    uint32_t writeMethod;
    union {
        uint8_t reserved[12];
        WNX_STREAM_PARAMS stream;
    };
};

// A monitor's pattern: direction (0 message without data, 1 with data), kind (1 name, 2 4-byte
// value, 3 name and offset, 4 address, 5 variable name), name and offset or address.
struct WNX_MON_RECORD {
    uint32_t direction;
    uint32_t kind;
    uint16_t name;
    uint32_t offset;  // or the address
};

struct WNX_MON_PARAMS {
    uint32_t minLength;
    uint32_t maxLength;
    WNX_MON_RECORD mask;
    WNX_MON_RECORD filter;
    WNX_STREAM_PARAMS stream;
};

// Called when an asynchronous set completes: status 0 when no request failed, else 87.
typedef int32_t (*wnxSetCallback)(wnxStatus status, WNX_SET set, void* userData);

// Given to wnxProcessSet. Mode bits: 0 asynchronous, 1 restart after each successful
// completion, 2 abort on the first error, 3 run the idle hook while waiting.
struct wnxProcessOptions {
    uint32_t options;  // disabled optimisations, handed to every protocol part of the set
    uint32_t mode;
    void* userData;
    wnxSetCallback callback;
};

#pragma pack(pop)

// Mode bits of wnxProcessOptions.
enum : uint32_t {
    WNX_MODE_ASYNC = 1u << 0,
    WNX_MODE_RESTART = 1u << 1,
    WNX_MODE_ABORT_ON_ERROR = 1u << 2,
    WNX_MODE_IDLE_HOOK = 1u << 3,
};

// ---- Version and devices ----
WNX_EXPORT wnxStatus wnxGetVersion(wnxVersionInfo* info);
WNX_EXPORT wnxStatus wnxSetDefaultDeviceOptions(int32_t linkProtocol, int32_t dlaType,
                                                wnxDeviceOptions* options);
WNX_EXPORT wnxStatus wnxOpenDevice(WNX_DEVICE* device, int32_t port, uint16_t irq,
                                   uint16_t pcPortAddr, uint32_t pcMemAddr, int32_t dlaType,
                                   int32_t linkProtocol, uint16_t dlaChannel, int32_t pcBaud,
                                   int32_t dlaBaud, const char* password, uint16_t piggyback,
                                   uint8_t* localAddress, uint8_t remoteAddress,
                                   wnxDeviceOptions* options);
WNX_EXPORT wnxStatus wnxCloseDevice(WNX_DEVICE device);
WNX_EXPORT wnxStatus wnxGetDeviceInfo(WNX_DEVICE device, wnxDeviceInfoRecord* info);
WNX_EXPORT wnxStatus wnxGetDLAInfo(int32_t port, uint16_t irq, uint16_t pcPortAddr,
                                   uint32_t pcMemAddr, int32_t dlaType, int32_t linkProtocol,
                                   uint16_t dlaChannel, int32_t pcBaud, int32_t dlaBaud,
                                   wnxDeviceOptions* options, wnxDlaInfo* info);
WNX_EXPORT wnxStatus wnxChangeSingleInstOpt(WNX_DEVICE device, uint32_t options);

// ---- Service ----
WNX_EXPORT wnxStatus wnxServiceEx(uint16_t housekeeping);
WNX_EXPORT wnxStatus wnxService(void);

// ---- Sets ----
WNX_EXPORT wnxStatus wnxCreateSet(WNX_SET* set);
WNX_EXPORT wnxStatus wnxDeleteSet(WNX_SET set);
WNX_EXPORT wnxStatus wnxProcessSet(WNX_SET set, const wnxProcessOptions* options);
WNX_EXPORT wnxStatus wnxAbortSet(WNX_SET set);
WNX_EXPORT wnxStatus wnxCheckProgress(WNX_SET set, uint16_t* percent);
WNX_EXPORT wnxStatus wnxGetSetError(WNX_SET set, WNX_TAG* tag, int32_t mode);
WNX_EXPORT wnxStatus wnxListSet(WNX_SET set, WNX_TAG* tag, int32_t mode);
WNX_EXPORT wnxStatus wnxRemoveFromSet(WNX_SET set, WNX_TAG tag);
WNX_EXPORT wnxStatus wnxGetBuffer(WNX_SET set, WNX_TAG tag, WNX_DEVICE device, uint32_t* length,
                                  void** buffer);

// ---- Requests ----
WNX_EXPORT wnxStatus wnxRead(const WNX_DATA_LINK* link, const WNX_READ_PARAMS* params, void* buffer,
                             uint32_t* length, WNX_SET set, WNX_TAG* tag);
WNX_EXPORT wnxStatus wnxWrite(const WNX_DATA_LINK* link, const WNX_WRITE_PARAMS* params,
                              const void* data, WNX_SET set, WNX_TAG* tag);
WNX_EXPORT wnxStatus wnxCommand(const WNX_DATA_LINK* link, int32_t command, const void* data,
                                uint16_t length, WNX_SET set, WNX_TAG* tag);
WNX_EXPORT wnxStatus wnxCommandEx(const WNX_DATA_LINK* link, int32_t command, const void* data16,
                                  WNX_SET set, WNX_TAG* tag);
WNX_EXPORT wnxStatus wnxMonitor(const WNX_DATA_LINK* link, const WNX_MON_PARAMS* params, void* data,
                                uint32_t* length, WNX_SET set, WNX_TAG* tag);

// ---- Brastle build only (not exported by libwnx.so) ----
// 1 started, 0 failed.
wnxStatus wnxInitialize(void);
void wnxTerminate(void);
// Limits the replies each protocol process of the set's devices lets wait at once; takes no
// lock: not while the set is being created, deleted or changed. 3 unknown set, else 0.
wnxStatus wnxSetMaxPendingReplies(WNX_SET set, uint16_t limit);

}  // extern "C"

// Layouts that must not drift.
static_assert(sizeof(wnxVersionInfo) == 150);
static_assert(offsetof(wnxVersionInfo, operatingSystem) == 50 &&
              offsetof(wnxVersionInfo, year) == 100);
static_assert(sizeof(WNX_DATA_LINK) == 12);
static_assert(offsetof(WNX_DATA_LINK, instructionProtocol) == 2);
static_assert(offsetof(WNX_DATA_LINK, timeoutMs) == 6 && offsetof(WNX_DATA_LINK, tries) == 10);
static_assert(sizeof(WNX_STREAM_PARAMS) == 4 + 2 * sizeof(void*));
static_assert(sizeof(WNX_READ_PARAMS) == 16 + sizeof(WNX_STREAM_PARAMS));
static_assert(sizeof(WNX_WRITE_PARAMS) == 20 + sizeof(WNX_STREAM_PARAMS));
static_assert(sizeof(WNX_MON_RECORD) == 14);
static_assert(sizeof(WNX_MON_PARAMS) == 36 + sizeof(WNX_STREAM_PARAMS));
static_assert(offsetof(wnxDeviceOptions, pcPortAddr) == 12);
static_assert(offsetof(wnxDeviceOptions, pcMemAddr) == 14);
static_assert(offsetof(wnxDeviceOptions, name) == 18);
static_assert(offsetof(wnxDeviceOptions, protocolString) == 18 + sizeof(void*));
static_assert(offsetof(wnxDeviceOptions, j1939Flags) == 18 + 2 * sizeof(void*));
static_assert(offsetof(wnxDeviceOptions, piggyback) == 22 + 2 * sizeof(void*));
static_assert(offsetof(wnxDeviceOptions, piggybackLink) == 24 + 2 * sizeof(void*));
static_assert(offsetof(wnxDeviceOptions, localAddress) == 28 + 2 * sizeof(void*));
static_assert(offsetof(wnxDeviceOptions, claimCallback) == 30 + 2 * sizeof(void*));
static_assert(sizeof(wnxDeviceOptions) == 30 + 4 * sizeof(void*));
static_assert(sizeof(wnxDlaInfo) == 414 && offsetof(wnxDlaInfo, deviceName) == 270);
static_assert(offsetof(wnxDeviceInfoRecord, hardwareId) == 10);
static_assert(offsetof(wnxDeviceInfoRecord, linkProtocol) == 40);
static_assert(offsetof(wnxDeviceInfoRecord, pcMemAddr) == 56);
static_assert(offsetof(wnxDeviceInfoRecord, password) == 60);
static_assert(offsetof(wnxDeviceInfoRecord, localAddress) == 60 + sizeof(void*));
static_assert(offsetof(wnxDeviceInfoRecord, linkHandle) == 62 + sizeof(void*));
static_assert(offsetof(wnxDeviceInfoRecord, deviceName) == 116 &&
              sizeof(wnxDeviceInfoRecord) == 256);
static_assert(sizeof(wnxProcessOptions) == 8 + 2 * sizeof(void*));
