// The J1939 link stack (row 0 of the link-stack table): one J1939Stack per physical link, one
// J1939Port per attachment, receive and transmit clients on a port, one per mailbox.
//
// The stack owns two transmit queues (single frames; messages the adapter segments itself), the
// address table with its claimers (j1939_address.h) and the transport manager that reassembles
// long messages when the adapter does not (j1939_transport.h). A transmit client sends up to 8
// bytes as one frame, longer messages whole to an adapter that segments them, else through its
// own transport sender.
//
// Lock order: receive or transmit client, then queue. A transport connection calls its clients'
// frame handlers with its own lock held; those take only the client lock. A client calls its
// connection with its own lock released. A port calls its address-claim callback with the port
// lock held, on the service pass.
#pragma once

#include <atomic>
#include <cstdint>

#include "adapters/hal.h"
#include "datalink/wnx.h"
#include "link/link_stack.h"
#include "link/link_tx_queue.h"

namespace datalink {

class J1939AddressClaimer;
class J1939AddressTable;
class J1939Connection;
class J1939TransportManager;
class J1939TransportSender;

// Claimer listeners: (code, address, user data); 0 claimed, 100 under way, else a failure.
using ClaimListener = void (*)(int32_t code, uint8_t address, void* userData);

// Bits of the options' J1939 flag word.
inline constexpr uint32_t kJ1939ReassembleInLibrary = 1u << 0;
inline constexpr uint32_t kJ1939SegmentInLibrary = 1u << 1;
inline constexpr uint32_t kJ1939StampSource = 1u << 2;
inline constexpr uint32_t kJ1939FollowAddress = 1u << 3;

struct J1939Stack {
    LinkTxQueue* shortQueue = nullptr;
    LinkTxQueue* longQueue = nullptr;
    J1939TransportManager* transportManager = nullptr;
    J1939AddressTable* addressTable = nullptr;
    wnxDeviceOptions options{};
    halCapabilities capabilities{};
    wnxStatus status = 0;
    HalClient* client = nullptr;
    std::atomic<uint16_t> closing{1};

    uint32_t flags() const { return options.j1939Flags; }
    // Long messages are reassembled or segmented by the library.
    bool reassembles() const {
        return capabilities.adapterRxTransport == 0 || (flags() & kJ1939ReassembleInLibrary);
    }
};

struct J1939Port {
    wnxDeviceOptions options{};
    J1939Stack* stack = nullptr;
    J1939AddressClaimer* claimer = nullptr;
    void* userData = nullptr;
    wnxAddressClaimCallback callback = nullptr;
    wnxStatus status = 0;
    uint8_t address = 255;
    int32_t error = 0;
    uint16_t pending = 0;  // 1 claim under way, 2 claimed, 4 failure
    uint16_t event = 0;
    LockObject* lock = nullptr;
    uint8_t remoteAddress = 255;
    bool listening = false;
};

class J1939ReceiveClient {
  public:
    // Port none: a client of the stack itself (the address table's request receiver).
    static wnxStatus open(J1939Stack* stack, J1939Port* port, void* userData,
                          LinkReceiveCallback callback, int32_t kind,
                          const LinkFilterRecord* first, const LinkFilterRecord* second,
                          uint16_t minLength, uint16_t maxLength, LinkReceiveOptions* options,
                          J1939ReceiveClient** out);
    void close();

    wnxStatus setFilter(LinkFilterRecord* first, LinkFilterRecord* second, int16_t direction);
    void start();
    void stop();

    // The frame handler: the adapter's frames and the connection's reassembled messages.
    static void onFrame(void* client, int32_t status, uint32_t timeStamp,
                        const uint8_t* frameAddress, const uint8_t* data, uint16_t length);

    J1939Port* port() const { return port_; }
    J1939Stack* stack() const { return stack_; }

  private:
    J1939ReceiveClient() = default;
    ~J1939ReceiveClient() = default;
    // Attaches to the connection of its pair when it takes long messages the stack reassembles.
    wnxStatus registerTransportLocked();
    bool acceptsLocked(const uint8_t* frameAddress, const uint8_t* data, uint16_t length) const;
    static void onAddressChange(int32_t code, uint8_t address, void* client);

    HalReceiver* receiver_ = nullptr;
    int32_t kind_ = 0;
    void* userData_ = nullptr;
    LinkReceiveCallback callback_ = nullptr;
    LinkFilterRecord first_{};
    LinkFilterRecord second_{};
    wnxStatus status_ = 0;
    J1939Port* port_ = nullptr;
    J1939Stack* stack_ = nullptr;
    J1939Connection* connection_ = nullptr;
    J1939TransportManager* transportManager_ = nullptr;
    uint16_t minLength_ = 0;
    uint16_t maxLength_ = 0;
    LinkReceiveOptions* options_ = nullptr;
    LockObject* lock_ = nullptr;
    uint16_t resume_ = 0;
    uint16_t started_ = 0;
    bool listening_ = false;
};

class J1939TransmitClient {
  public:
    static wnxStatus open(J1939Port* port, void* userData, LinkTransmitCallback callback,
                          int32_t queueIndex, J1939TransmitClient** out);
    void close();
    void abort();
    wnxStatus transmit(const uint8_t* frameAddress, const uint8_t* data, uint16_t length,
                       uint32_t timeout, uint16_t retries);

  private:
    J1939TransmitClient() = default;
    ~J1939TransmitClient();

    void* userData_ = nullptr;
    LinkTransmitCallback callback_ = nullptr;
    J1939Port* port_ = nullptr;
    int32_t queueIndex_ = 0;
    J1939TransportSender* sender_ = nullptr;
    LinkTxJob* shortJob_ = nullptr;
    LinkTxJob* longJob_ = nullptr;
    LinkTxQueue* shortQueue_ = nullptr;
    LinkTxQueue* longQueue_ = nullptr;
    uint16_t stampSource_ = 0;
    LockObject* lock_ = nullptr;
};

// The row.
extern const LinkStackOps kJ1939StackRow;

// Ends the transfer from `sender` to `destination` that the link's stack reassembles, when one
// is under way: nobody waits for it any more. Nothing when the adapter reassembles.
void j1939AbortTransfer(LAT_HANDLE link, uint8_t sender, uint8_t destination);

// A failure a receive client reports to its port's claim callback (code, address 0).
void j1939PortReport(J1939Port* port, int32_t code, uint8_t address);

}  // namespace datalink
