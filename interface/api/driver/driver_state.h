// What every driver family shares: the per-context driver state (device-open flag, the four
// state bytes, the driver status word), the four unit slots with their use counters per
// family, and the family interface the dispatch calls by transport class.
//
// Process-wide, touched only under the API lock; the state bytes are the API thread's copy
// of a family record, which has its own lock.
#pragma once

#include <array>
#include <cstdint>

#include "admin/context.h"
#include "config/software_config.h"

namespace kavolib::driver {

// Transport classes (the driver type of a context).
enum DriverType : int32_t {
    kTypeUnknown = 0,
    kTypeBluetooth = 1,
    kTypeCard = 2,
    kTypeRemote = 3,
    kTypeUsb = 4,
    kTypeEther = 5,
};
inline constexpr int32_t kFamilyCount = 6;  // indexed by driver type

// Driver state bytes.
inline constexpr uint8_t kStateIdle = 1, kStateBusy = 3, kStateAnswer = 5, kStateError = 129;

// Driver status word bits.
inline constexpr uint16_t kWordNothingToReceive = 128, kWordNotOpen = 512,
                          kWordUnknownDriver = 1024;

// Uses of a unit's connection.
inline constexpr int32_t kUseOpen = 1, kUseFirmware = 2, kUseTrace = 3;

struct ContextDriverState {
    uint32_t deviceOpen = 0;
    std::array<uint8_t, 4> stateBytes{kStateIdle, 0, 0, 0};
    uint16_t statusWord = kWordNotOpen;
    std::array<uint8_t, kFamilyCount> traceActive{};
    // The context holds the unit's trace use (3) of a family: taken by the first activation,
    // kept across deactivation, given back once by the release of the communication trace.
    std::array<uint8_t, kFamilyCount> traceUse{};
};

struct UnitDriverSlot {
    char port[5] = {};
    char dataformat[6] = {};
    uint16_t boardType = 0xFFFF;
    uintptr_t windowBase = 0;
    uint16_t openCount = 0;
    int32_t connection = 0;
    // counters[family][use - 1]
    std::array<std::array<int32_t, 3>, kFamilyCount> counters{};
};

ContextDriverState& driverState(const KavoContext& context);
UnitDriverSlot* unitDriverSlot(const KavoContext& context);  // nullptr without a unit
UnitDriverSlot& unitDriverSlotAt(int32_t unitIndex);         // 0..3

// The status word for a failed command's state bytes (state 129 and its sub-code).
uint16_t statusWordFor(const std::array<uint8_t, 4>& stateBytes);

// What a trace activation reports: the largest fetch in bytes (the item count of the board
// row), the time-stamp shift and divisor, and the family's own ring (kept, not used).
struct TraceSetup {
    int32_t itemCount = 0;
    uint16_t shift = 1;
    uint16_t divisor = 1;
    void* ring = nullptr;
};

// One driver family (Bluetooth, PC card, USB, TCP). The dispatch calls the family of the
// current context's driver type; every call acts on the current context.
class DriverFamily {
  public:
    virtual ~DriverFamily() = default;
    virtual void baseInit() = 0;
    virtual void baseEnd() = 0;
    // Makes the unit's connection (0 success); drops it (0, or non-zero on failure).
    virtual int32_t connect(KavoContext& context) = 0;
    virtual int32_t disconnect(KavoContext& context) = 0;
    virtual int32_t openDevice() = 0;
    virtual int32_t closeDevice() = 0;
    virtual int32_t write(const uint8_t* data, uint16_t length) = 0;
    virtual int32_t resetDriver() = 0;
    virtual const uint8_t* getDriverStatus() = 0;
    virtual int32_t receiveBuffer(int32_t waitFlag) = 0;
    virtual int32_t testResume(bool clear) = 0;
    // Whether a firmware load clears the resume indication of testResume, so that an open
    // after a resume can load the firmware and open again.
    virtual bool loadClearsResume() const { return false; }

    // Channel 1, the interface's trace data. A family without a trace answers -1.
    virtual int32_t activateTrace(TraceSetup& setup) {
        setup = TraceSetup{};
        return -1;
    }
    virtual void deactivateTrace() {}
    virtual int32_t flushTrace() { return -1; }
    // Never waits: count 0 and result 0 when nothing is there.
    virtual int32_t getTraceData(uint8_t* buffer, int32_t length, int32_t* count) {
        (void)buffer;
        (void)length;
        if (count) *count = 0;
        return -1;
    }
};

// Installs the family for a driver type (nullptr removes it); families without an install
// answer as an unknown type. Process-wide, set at start and by tests.
void setFamily(int32_t driverType, DriverFamily* family);
DriverFamily* family(int32_t driverType);

}  // namespace kavolib::driver
