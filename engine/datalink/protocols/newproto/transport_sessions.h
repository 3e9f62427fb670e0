// The transport sessions of the new ECU protocol: every device and protocol process has one
// table of session numbers (1-255; 0 is never handed out) that all sets of the process share
// through a registry handle. The tables of the library are kept in one list guarded by lock
// channel 31; a table lives while a set holds a reference to it.
//
// Transport frames: 0x50, kind (1 open, 2 data, 3 end of data, 4 abort by the sender, 5 abort
// by the receiver, 6 acknowledge, 7 negative acknowledge of a block, 8 wait), then the session
// byte and the kind's fields; anything else is no transport frame.
#pragma once

#include <cstdint>

#include "datalink/wnx.h"

namespace datalink {

class GenericDevice;
class GenericProcess;

inline constexpr uint8_t kTransportOpen = 1;
inline constexpr uint8_t kTransportData = 2;
inline constexpr uint8_t kTransportEnd = 3;
inline constexpr uint8_t kTransportSenderAbort = 4;
inline constexpr uint8_t kTransportReceiverAbort = 5;
inline constexpr uint8_t kTransportAck = 6;
inline constexpr uint8_t kTransportNak = 7;
inline constexpr uint8_t kTransportWait = 8;
// The NAK codes the library sends.
inline constexpr uint8_t kTransportCodeCancelled = 33;
inline constexpr uint8_t kTransportCodeRetries = 32;
inline constexpr uint8_t kTransportCodeSequence = 30;
// A wait frame's count is in units of this long on the sender's side.
inline constexpr uint32_t kTransportWaitUnitMs = 500;

// A parsed view of one received message.
struct MfpT_BlockState {
    MfpT_BlockState(const uint8_t* data, uint32_t length);
    bool valid = false;
    const uint8_t* data;
    uint32_t length;
    uint8_t kind() const { return data[1]; }
    uint8_t session() const;
    // The status of an abort or a negative acknowledge: 24 + code (24 above 33).
    int32_t status() const;
    uint16_t block() const;
    uint16_t dataLength() const;
    uint16_t waitCount() const;
};

class MfpT_SessionTable {
  public:
    MfpT_SessionTable(GenericDevice* device, int32_t processIndex);
    GenericProcess* process() const;
    bool isUsed(uint8_t n) const { return used_[n]; }
    // True when n was free (it is in use now).
    bool take(uint8_t n);
    // The first free number of 1-255, taken; 0 when all are in use.
    uint8_t allocateSessionId();
    void freeSessionId(uint8_t n);

    uint16_t references = 0;

  private:
    GenericDevice* device_;
    int32_t processIndex_;
    bool used_[256] = {};
};

class MfpT_SessionRegistry {
  public:
    MfpT_SessionRegistry() = default;
    ~MfpT_SessionRegistry() { release(); }
    MfpT_SessionRegistry(const MfpT_SessionRegistry&) = delete;
    MfpT_SessionRegistry& operator=(const MfpT_SessionRegistry&) = delete;

    // The table of the device's process (shared with the other sets of that process): 0, 2
    // without memory, 102 when channel 31 fails.
    wnxStatus attach(GenericDevice* device, int32_t processIndex);
    void release();
    MfpT_SessionTable* table() const { return table_; }

  private:
    MfpT_SessionTable* table_ = nullptr;
};

}  // namespace datalink
