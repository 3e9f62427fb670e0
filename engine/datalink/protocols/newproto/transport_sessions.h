// The transport sessions of the new ECU protocol: every device and protocol process has one
// table of session numbers (1-255; 0 is never handed out) that all sets of the process share
// through a registry handle. The tables of the library are kept in one list guarded by lock
// channel 31; a table lives while a set holds a reference to it. A table also holds the eight
// receivers that wait with the process for the sessions the ECU opens, and the listeners of the
// streamed reads and monitors of its sets: idle, armed (offered every open) or served by the
// receiver of a session they took.
//
// Transport frames: 0x50, kind (1 open, 2 data, 3 end of data, 4 abort by the sender, 5 abort
// by the receiver, 6 acknowledge, 7 negative acknowledge of a block, 8 wait), then the session
// byte and the kind's fields; anything else is no transport frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "datalink/wnx.h"

namespace datalink {

class GenericDevice;
class GenericProcess;
class GenericRequest;
class MfpT_Receiver;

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

// A streamed request's entry for the receivers: called with (status, request, 0, session byte,
// data, length); answers 0 or 2 go on, 1 wait (the block is kept for later), 3 not mine / stop.
// An open brings the 20-byte decoded-message record, a block its data, the end of a session
// status 0 without data, a failure its status without data.
using MfpT_ListenerCallback = int32_t (*)(int32_t status, GenericRequest* request, uint32_t,
                                          uint8_t session, const uint8_t* data, uint32_t length);

struct MfpT_Listener {
    enum class Where { idle, armed, served };
    GenericRequest* request;
    MfpT_ListenerCallback callback;
    uint32_t timeoutMs;
    Where where = Where::idle;
    MfpT_Receiver* receiver = nullptr;  // the one serving it
    bool delivered = false;             // has the held block already (during a wait)
};

// Eight receivers per table serve the sessions the ECU opens.
inline constexpr int kTransportReceivers = 8;

class MfpT_SessionTable {
  public:
    MfpT_SessionTable(GenericDevice* device, int32_t processIndex);
    ~MfpT_SessionTable();
    MfpT_SessionTable(const MfpT_SessionTable&) = delete;
    MfpT_SessionTable& operator=(const MfpT_SessionTable&) = delete;
    bool valid() const { return valid_; }
    GenericProcess* process() const;
    bool isUsed(uint8_t n) const { return used_[n]; }
    // True when n was free (it is in use now).
    bool take(uint8_t n);
    // The first free number of 1-255, taken; 0 when all are in use.
    uint8_t allocateSessionId();
    void freeSessionId(uint8_t n);

    // A new listener (idle), null without memory.
    MfpT_Listener* addListener(GenericRequest* request, MfpT_ListenerCallback callback);
    void removeListener(MfpT_Listener* listener);
    void armListener(MfpT_Listener* listener);
    void disarmListener(MfpT_Listener* listener);
    // Listeners in the order they were added (their place says which list they are on).
    const std::vector<std::unique_ptr<MfpT_Listener>>& listeners() const { return listeners_; }
    MfpT_Receiver* receiver(int i) const { return receivers_[i].get(); }

    uint16_t references = 0;

  private:
    GenericDevice* device_;
    int32_t processIndex_;
    bool used_[256] = {};
    bool valid_ = true;
    std::vector<std::unique_ptr<MfpT_Listener>> listeners_;
    std::unique_ptr<MfpT_Receiver> receivers_[kTransportReceivers];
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

// Builds the process-wide list of transport session tables (see buildWhatTheReleaseWalks).
void buildTransportSessionTables();

}  // namespace datalink
