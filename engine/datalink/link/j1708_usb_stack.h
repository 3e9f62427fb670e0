// The J1708 and USB link stacks (rows 2 and 8 of the link-stack table): thin twins without
// address claim or transport protocol. A stack holds the adapter client and one transmit queue
// (paced when the adapter asks for it); a port is a copy of the attachment's options; receive
// clients filter what the adapter delivers; transmit clients post whole messages on the queue.
//
// The USB port differs: it connects to its adapter when it is made (a connect control message
// that must leave within the link timeout) and disconnects when it goes. Both hold the caller
// in service passes on its own thread: the caller of a device open holds channel 2, so the
// service thread could not run them.
//
// Locks: each client guards itself; transmit posts while holding its client lock (then the
// queue's lock).
#pragma once

#include <atomic>
#include <cstdint>

#include "adapters/hal.h"
#include "datalink/wnx.h"
#include "link/link_stack.h"
#include "link/link_tx_queue.h"

namespace datalink {

inline constexpr uint16_t kUsbMaxMessage = 1024;
inline constexpr uint16_t kJ1708ShortLimit = 20;   // lengths below this without adapter help
inline constexpr uint16_t kJ1708LongLimit = 1023;  // lengths below this when the adapter segments
inline constexpr uint8_t kUsbConnect = 2;
inline constexpr uint8_t kUsbDisconnect = 4;
inline constexpr uint32_t kUsbControlMs = 200;

struct J1708Stack {
    halCapabilities capabilities{};
    HalClient* client = nullptr;
    wnxStatus status = 0;
    wnxDeviceOptions options{};
    LinkTxQueue* queue = nullptr;
    int32_t linkProtocol = WNX_J1708;

    bool usb() const { return linkProtocol == WNX_USB_11; }
};
// The USB stack has the same parts.
struct UsbStack : J1708Stack {};

// What the receive and transmit clients need of a port of either link.
struct SerialPort {
    wnxDeviceOptions options{};
    J1708Stack* stack = nullptr;
};

struct J1708StackPort : SerialPort {};

struct UsbStackClient : SerialPort {
    std::atomic<int32_t> replyState{0};  // 0 waiting, 1 the control message left, 2 failed
    LinkTxJob* job = nullptr;
    uint8_t address = 0;
    wnxStatus status = 0;
    Timer* timer = nullptr;
    uint8_t control[kFrameAddressSize] = {};
    uint8_t controlData = 0;
};

struct J1708ReceiveClient {
    HalReceiver* receiver = nullptr;
    int32_t kind = 0;
    void* userData = nullptr;
    LinkReceiveCallback callback = nullptr;
    LinkFilterRecord first{};
    LinkFilterRecord second{};
    wnxStatus status = 0;
    uint16_t maxLength = 0;
    LinkReceiveOptions* options = nullptr;
    LockObject* lock = nullptr;
    bool usb = false;
    // Under the lock: whether it is closing.
    bool closing = false;
};
using UsbReceiveClient = J1708ReceiveClient;

struct J1708TransmitClient {
    void* userData = nullptr;
    LinkTransmitCallback callback = nullptr;
    SerialPort* port = nullptr;
    int32_t queueIndex = 0;
    wnxStatus status = 0;
    LockObject* lock = nullptr;
    LinkTxJob* job = nullptr;
    LinkTxQueue* queue = nullptr;
};
using UsbTransmitClient = J1708TransmitClient;

extern const LinkStackOps kJ1708StackRow;
extern const LinkStackOps kUsbStackRow;

}  // namespace datalink
