// CModuleDetect: the address-claim probe a device may run before it opens on a J1939 network.
// It attaches the device's link with the null source address (through the device's mailbox
// manager), asks every node for its Address Claimed, collects the claims that come back into
// the process-wide detected-module list (detected_modules.h), and on Close picks the address
// to open with: the requested one when no module claims it, else the first candidate of a
// fixed list that none claims.
//
// One probe serves one Open: construct, Open, and only when that gave 0,
// SendAddressClaimRequest, the device's probe delay, Close. Whatever the probe attached (its
// mailboxes, the link) is released by Close, or by the destructor when Close was not reached.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "device/link_api.h"

namespace brastle {

class CWnxDevice;

class CModuleDetect {
  public:
    static constexpr size_t kCandidateCount = 42;

    CModuleDetect(std::string linkConfiguration, CWnxDevice* device, uint8_t requestedAddress);
    virtual ~CModuleDetect();
    CModuleDetect(const CModuleDetect&) = delete;
    CModuleDetect& operator=(const CModuleDetect&) = delete;

    // 0, 22 when the link could not be attached, or the first failing mailbox call's status.
    wnxStatus Open();
    wnxStatus SendAddressClaimRequest();
    // Releases the mailboxes and the link and gives the address to use. When every candidate
    // is claimed the requested address is given and candidatesExhausted() is true.
    uint8_t Close();
    bool candidatesExhausted() const { return exhausted_; }

    static int32_t rxCbFn(uint32_t mailbox, wnxStatus queueStatus, void* userData);

  private:
    struct CallbackContext {
        std::atomic<uint32_t> word0{0};  // non-zero: the receive callback drops messages
        uint32_t word1 = 0;
        uint32_t word2 = 0;
    };
    static int32_t txCbFn(uint32_t mailbox, wnxStatus status, void* userData);
    void release();

    std::string linkConfiguration_;
    CWnxDevice* device_;  // not counted: the device runs the probe inside its own Open
    LAT_HANDLE link_ = 0xFFFFFFFF;
    bool linkAttached_ = false;
    wnxRmbHandle receive_ = 0;
    wnxTmbHandle transmit_ = 0;
    uint8_t requestedAddress_;
    CallbackContext context_;
    uint8_t candidates_[kCandidateCount];
    bool exhausted_ = false;
};

}  // namespace brastle
