// Mirrow, the PC-card driver library (libmirrow.so), linked by import by the interface API
// and loaded by name by the hardware configuration library. It gives access to an interface
// card by a 32-bit card handle: its memory window, its I/O ports, card control, the suspend
// state and a driver-side trace reader; and it lists the devices the driver knows (snapshots)
// and registers or discards devices by name. Every function that returns int32_t returns
// MIRROW_OK (0) for success and one of the MIRROW_* codes below otherwise; the device queries
// of a snapshot return the value (0 or an empty text when the index is outside it).
//
// This stand-in drives simulated cards (outside/cardsim). Which cards exist is configured by
// MIRROW.INI in the Windows directory of the install root ([Cards] Count=n, [Card1]..: name,
// identification text, board layout, window address and size, IRQ, port base, serial number,
// channel names, ECU answers; full format in cardsim/card_config.h). Without that file, or
// with Count=0, the library answers as on a machine with no card driver: VCardCheckVersion
// gives MIRROW_NO_DRIVER (which the configuration tools take as "no card driver present"),
// every card call fails with it, snapshots hold no device, and each output a call is given
// is cleared first (card handle 0, window null, size 0, value 0, flag 0, count 0, empty text)
// so a caller never reads stale data after a failure.
//
// A card handle is the same in every process for the same card (0x100 + its place in the
// configuration), so names derived from it ("KAVO " + handle in hex) meet across processes.
// Opening a card that is already open in this process counts one more open on the same
// handle. Devices registered with VCardRegisterDevice are known to this process only; the
// simulation gives them no card (opening one gives MIRROW_NO_CARD). Installed beside the
// interface API and, as "mirrow.dll", in the system folder of the install root.
#pragma once

#include <cstdint>

// Card control codes of VCardControlDevice.
inline constexpr uint32_t MIRROW_CONTROL_RESET = 0;  // reset: the card runs
inline constexpr uint32_t MIRROW_CONTROL_HALT = 1;
inline constexpr uint32_t MIRROW_CONTROL_ENABLE_INTERRUPT = 3;

// The driver version the interface API asks for, and the one the configuration tools ask for.
inline constexpr uint32_t MIRROW_REQUIRED_VERSION = 0x310;
inline constexpr uint32_t MIRROW_TOOLS_VERSION = 0x100;

// Buffer sizes of the snapshots: a 4-byte head and 8 records of 234 bytes; a 2-byte head and
// 8 records of 111 bytes (byte 0 not 0 when the record holds a device, bytes 4-7 its serial
// number, little-endian).
inline constexpr uint32_t MIRROW_SNAPSHOT_SIZE = 1876;
inline constexpr uint32_t MIRROW_SNAPSHOT2_SIZE = 892;
inline constexpr uint32_t MIRROW_MAX_DEVICES = 8;

// Result codes.
inline constexpr int32_t MIRROW_OK = 0;
inline constexpr int32_t MIRROW_OLD_DRIVER = 2;        // the driver is older than required
inline constexpr int32_t MIRROW_INVALID_HANDLE = 3;    // no open card has this handle
inline constexpr int32_t MIRROW_INVALID_ARGUMENT = 4;  // a missing pointer, a bad width/code/port
inline constexpr int32_t MIRROW_NO_SUCH_DEVICE = 5;    // no device of that name
inline constexpr int32_t MIRROW_NO_CARD = 6;           // the device is known but no card answers
inline constexpr int32_t MIRROW_NO_DRIVER = 10;        // no card driver is installed
inline constexpr int32_t MIRROW_TIMEOUT = 11;          // a memory wait ran out
inline constexpr int32_t MIRROW_TRACE_INACTIVE = 12;   // the driver-side trace is not active
inline constexpr int32_t MIRROW_TOO_MANY = 13;         // no room for another device
inline constexpr int32_t MIRROW_ALREADY_REGISTERED = 14;

extern "C" {

// ---- Driver ----
// text receives the driver's version text (at most textSize - 1 characters and a terminator).
int32_t VCardCheckVersion(uint32_t requiredVersion, char* text, uint32_t textSize);
// The driver's text for a result code in buffer (at most size - 1 characters); returns 0 when
// the code is no error (MIRROW_OK), else the code.
int32_t VCardGetErrorText(int32_t code, char* buffer, uint32_t size);
// ports: null, or a list of 32-bit port words ended by 0 (low 16 bits the port).
int32_t VCardRegisterDevice(const char* name, uint32_t memAddress, uint32_t memSize, uint16_t irq,
                            const uint32_t* ports);
int32_t VCardDiscardDevice(const char* name);
int32_t VCardRenameDevice(const char* name, const char* newName);

// ---- Snapshots of the known devices ----
int32_t VCardMakeDeviceSnapshot(uint8_t* snapshot);   // MIRROW_SNAPSHOT_SIZE bytes
int32_t VCardMakeDeviceSnapshot2(uint8_t* snapshot);  // MIRROW_SNAPSHOT2_SIZE bytes
uint16_t VCardGetDeviceCount(const uint8_t* snapshot);
// Texts point into the snapshot buffer.
const char* VCardGetDeviceName(const uint8_t* snapshot, uint32_t index);
const char* VCardGetDeviceId(const uint8_t* snapshot, uint32_t index);
uint32_t VCardGetDeviceBus(const uint8_t* snapshot, uint32_t index);
uint32_t VCardGetDeviceSlot(const uint8_t* snapshot, uint32_t index);
uint32_t VCardGetDeviceIrq(const uint8_t* snapshot, uint32_t index);
uint32_t VCardGetDeviceMemSize(const uint8_t* snapshot, uint32_t index);
uint32_t VCardGetDevicePhysAddr(const uint8_t* snapshot, uint32_t index);
uint32_t VCardGetDevicePortsInUse(const uint8_t* snapshot, uint32_t index);
uint32_t VCardGetDevicePort(const uint8_t* snapshot, uint32_t index, uint32_t portIndex);
uint32_t VCardIsDeviceOpen(const uint8_t* snapshot, uint32_t index);
uint32_t VCardGetDeviceProcessId(const uint8_t* snapshot, uint32_t index);
// The window address as the driver maps it; in the simulation the physical address.
uint32_t VCardGetDeviceLinAddr(const uint8_t* snapshot, uint32_t index);

// ---- One card ----
int32_t VCardOpenDevice(const char* cardName, uint32_t* card);
int32_t VCardCloseDevice(uint32_t card);
// The card's memory window, valid until the card is closed.
int32_t VCardGetPhysMem(uint32_t card, void** window);
int32_t VCardGetMemSize(uint32_t card, uint32_t* size);
// Waits until the window's value at offset (width 1, 2 or 4) equals value / differs from
// what it was at the call; MIRROW_TIMEOUT after timeoutMs (0xFFFFFFFF: no limit).
int32_t VCardWaitForMemValue(uint32_t card, uint32_t offset, uint32_t width, uint32_t value,
                             uint32_t timeoutMs);
int32_t VCardWaitForMemChange(uint32_t card, uint32_t offset, uint32_t width, uint32_t timeoutMs);
// width: 1 or 4 bytes; port: an absolute I/O port inside the card's 16-port block.
int32_t VCardReadPort(uint32_t card, uint32_t port, uint32_t width, uint32_t* value);
int32_t VCardWritePort(uint32_t card, uint32_t port, uint32_t width, const uint32_t* value);
int32_t VCardControlDevice(uint32_t card, uint32_t code);
// event: a handle of the platform layer (win::Handle), signalled on the card's interrupt;
// 0 removes it. The named form opens the named event and signals that.
int32_t VCardSetIntEvent(uint32_t card, uint32_t event);
int32_t VCardSetIntEventName(uint32_t card, const char* eventName);
// event signalled when the machine resumed from a suspend that cost the card its state.
int32_t VCardSetResumeEvent(uint32_t card, uint32_t event);
// *resumed non-zero when the card lost its state through a suspend; clear != 0 resets the
// indication.
int32_t VCardTestResume(uint32_t card, uint8_t* resumed, uint32_t clear);

// ---- Driver-side trace reader ----
// The driver reads the card's trace ring from now on and signals the interrupt event. The
// offsets are byte offsets into the card's memory window.
int32_t VCardSGTraceActivate(uint32_t card, uint32_t ringOffset, uint32_t ringSize,
                             uint32_t writeIndexOffset, uint32_t wrapCounterOffset,
                             uint32_t scratchOffset, uint32_t controlOffset, uint32_t itemCount,
                             uint8_t traceArgument);
int32_t VCardSGTraceDeactivate(uint32_t card);
// Drops the trace data not yet read.
int32_t VCardSGTraceFlush(uint32_t card);
// Copies at most size bytes of trace data; *count receives the number copied.
int32_t VCardSGTraceGetData(uint32_t card, uint8_t* buffer, uint32_t size, uint32_t* count);

}  // extern "C"

using VCardCheckVersionFn = decltype(&VCardCheckVersion);
using VCardGetErrorTextFn = decltype(&VCardGetErrorText);
using VCardRegisterDeviceFn = decltype(&VCardRegisterDevice);
using VCardDiscardDeviceFn = decltype(&VCardDiscardDevice);
using VCardRenameDeviceFn = decltype(&VCardRenameDevice);
using VCardMakeDeviceSnapshotFn = decltype(&VCardMakeDeviceSnapshot);
using VCardMakeDeviceSnapshot2Fn = decltype(&VCardMakeDeviceSnapshot2);
using VCardGetDeviceCountFn = decltype(&VCardGetDeviceCount);
using VCardGetDeviceNameFn = decltype(&VCardGetDeviceName);
using VCardGetDeviceIdFn = decltype(&VCardGetDeviceId);
using VCardGetDeviceBusFn = decltype(&VCardGetDeviceBus);
using VCardGetDeviceSlotFn = decltype(&VCardGetDeviceSlot);
using VCardGetDeviceIrqFn = decltype(&VCardGetDeviceIrq);
using VCardGetDeviceMemSizeFn = decltype(&VCardGetDeviceMemSize);
using VCardGetDevicePhysAddrFn = decltype(&VCardGetDevicePhysAddr);
using VCardGetDevicePortsInUseFn = decltype(&VCardGetDevicePortsInUse);
using VCardGetDevicePortFn = decltype(&VCardGetDevicePort);
using VCardIsDeviceOpenFn = decltype(&VCardIsDeviceOpen);
using VCardGetDeviceProcessIdFn = decltype(&VCardGetDeviceProcessId);
using VCardGetDeviceLinAddrFn = decltype(&VCardGetDeviceLinAddr);
using VCardOpenDeviceFn = decltype(&VCardOpenDevice);
using VCardCloseDeviceFn = decltype(&VCardCloseDevice);
using VCardGetPhysMemFn = decltype(&VCardGetPhysMem);
using VCardGetMemSizeFn = decltype(&VCardGetMemSize);
using VCardWaitForMemValueFn = decltype(&VCardWaitForMemValue);
using VCardWaitForMemChangeFn = decltype(&VCardWaitForMemChange);
using VCardReadPortFn = decltype(&VCardReadPort);
using VCardWritePortFn = decltype(&VCardWritePort);
using VCardControlDeviceFn = decltype(&VCardControlDevice);
using VCardSetIntEventFn = decltype(&VCardSetIntEvent);
using VCardSetIntEventNameFn = decltype(&VCardSetIntEventName);
using VCardSetResumeEventFn = decltype(&VCardSetResumeEvent);
using VCardTestResumeFn = decltype(&VCardTestResume);
using VCardSGTraceActivateFn = decltype(&VCardSGTraceActivate);
using VCardSGTraceDeactivateFn = decltype(&VCardSGTraceDeactivate);
using VCardSGTraceFlushFn = decltype(&VCardSGTraceFlush);
using VCardSGTraceGetDataFn = decltype(&VCardSGTraceGetData);
