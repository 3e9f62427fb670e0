// The link simulator, adapter type 9: every client opened on it gets a SimLink that hands the
// frames a link stack sends to a simulated ECM (SimEcm) and the frames the ECM produces to the
// link's receivers, as if they had come from the bus. What the ECM answers is read from a
// script (the device options' name, "simhal.txt" without one) when the client is opened; the
// name is used as given, relative to the current directory.
//
// Lock order: a link's receiver-list lock comes after the mailbox's and link client's locks,
// which the mailbox and link calls hold while they switch, refilter or remove a receiver. A
// delivery calls receivers with it released; a removal waits for the deliveries under way
// without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "adapters/driver_parts.h"
#include "adapters/hal.h"
#include "datalink/wnx.h"
#include "kernel/os_lock.h"
#include "link/link_stack.h"

namespace datalink {

class SimEcm;
class SimLink;

struct SimAdapter {
    wnxDeviceOptions options{};
    std::string scriptName;
};

struct SimReceiver {
    SimLink* link = nullptr;
    uint16_t enabled = 0;
    int32_t kind = 0;
    LinkFilterRecord filter1{};
    LinkFilterRecord filter2{};
    void* userData = nullptr;
    HalReceiveCallback callback = nullptr;
    // Deliveries running with the receiver (its removal waits for them), and whether it was
    // removed meanwhile.
    std::atomic<uint32_t> delivering{0};
    bool destroyed = false;
};

class SimLink {
  public:
    SimLink(SimAdapter* adapter, int32_t linkProtocol);
    ~SimLink();
    SimLink(const SimLink&) = delete;
    SimLink& operator=(const SimLink&) = delete;

    // Makes the engine, which reads the script: 0, 20 when the script could not be opened, 2.
    wnxStatus start();

    int32_t linkProtocol() const { return linkProtocol_; }
    SimEcm* engine() const { return engine_.get(); }
    halCapabilities& capabilities() { return capabilities_; }
    uint8_t sourceAddress() const { return sourceAddress_; }

    void addReceiver(SimReceiver* receiver);
    void removeReceiver(SimReceiver* receiver);
    // A receiver's switch and filters, under the list's lock that a delivery reads them under.
    void setReceiverEnabled(SimReceiver* receiver, uint16_t enabled);
    void setReceiverFilters(SimReceiver* receiver, const uint8_t* first, const uint8_t* second);
    // A frame of the simulated ECM, normalised and offered to every accepting receiver in
    // creation order.
    void deliver(uint8_t* frameAddress, const uint8_t* data, uint16_t length);
    // The address statement: a claim of `address` reported to the address-event callback.
    void setAddress(uint8_t address);

  private:
    bool accepts(const SimReceiver& receiver, const uint8_t* frameAddress) const;

    int32_t linkProtocol_;
    std::unique_ptr<SimEcm> engine_;
    std::list<SimReceiver*> receivers_;
    DeliveryEnds deliveryEnds_;  // a removal waits here for the deliveries under way
    halCapabilities capabilities_{};
    SimAdapter* adapter_;
    uint8_t sourceAddress_ = 249;
    LockObject* lock_ = nullptr;  // guards the receiver list
};

}  // namespace datalink
