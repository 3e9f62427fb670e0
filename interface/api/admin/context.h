// KavoContext: one of the eight contexts an application addresses by handle 0..7. A context
// is bound to a configured unit (and optionally one of its applications, "device") by
// KavoInit, runs command programs while initialised, and is released by KavoEnd.
//
// The record lives in the process-wide context table (api_state.h) and is reached only under
// the API lock. Fields are grouped by the layer that owns them; a layer that is not built yet
// keeps its fields at their set-up values. Pointers to outside records (device information,
// firmware set) are owned copies, freed through the library that made them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "layers/layer_types.h"
#include "win/handle.h"

struct TDevInfo;
struct TKavoFwSet;

namespace kavolib {

inline constexpr int32_t kContextCount = 8;
inline constexpr int32_t kNoContextHandle = 0x7fff;
// Longest program input and result, and longest answer the driver reads.
inline constexpr uint32_t kTelegramBufferSize = 1024;
// What the interpreter puts in front of the data of an interface telegram: the command word
// (2 bytes) and the 3-byte telegram parameter preface.
inline constexpr uint32_t kTelegramHeaderSize = 5;
inline constexpr uint8_t kGuardByte = 0xAA;

// A buffer of `Room` bytes with the two guard bytes behind it and its descriptor
// {data, length}.
template <uint32_t Room>
struct GuardedBuffer {
    static constexpr uint32_t kRoom = Room;
    std::array<uint8_t, Room + 2> bytes{};
    uint16_t length = 0;
    uint8_t* data() { return bytes.data(); }
    void setGuards() { bytes[Room] = bytes[Room + 1] = kGuardByte; }
    bool guardIntact() const { return bytes[Room] == kGuardByte; }
};

// Buffer A: a program's input and, after it, its result.
using ProgramBuffer = GuardedBuffer<kTelegramBufferSize>;
// Buffer B: the driver's telegram buffer. It holds the whole interface telegram built from a
// full buffer A (header and 1024 data bytes), so an input the API accepts is never cut on
// its way out; answers read into it stay limited to kTelegramBufferSize.
using TelegramBuffer = GuardedBuffer<kTelegramBufferSize + kTelegramHeaderSize>;

// A 16-bit flag one thread sets and another polls. Copies take the value, so a context record
// can still be reset by assigning a fresh one.
struct SharedFlag {
    std::atomic<int16_t> value{0};
    SharedFlag() = default;
    SharedFlag(const SharedFlag& other) : value(other.value.load()) {}
    SharedFlag& operator=(const SharedFlag& other) {
        value.store(other.value.load());
        return *this;
    }
};

struct KavoContext {
    // ---- Administration (context binding) ----
    int32_t number = 0;      // own handle, written once when the table is set up
    uint32_t inUse = 0;      // bound by KavoInit
    int32_t initialised = 0; // between DoInit and DoEnd
    int32_t unitIndex = -1;
    int32_t deviceIndex = -1;  // -1: bound without an application
    TKavoFwSet* firmwareSet = nullptr;  // copy without applications, absolute path
    TDevInfo* deviceInfo = nullptr;

    // ---- Device layers (event sets handed to StartCommunication) ----
    std::unique_ptr<layers::UsbCommEventSet> usbEvents;
    int32_t usbConnection = 0;
    std::unique_ptr<layers::LinkCommEventSet> blueEvents;
    int32_t blueConnection = 0;
    std::unique_ptr<layers::LinkCommEventSet> tcpEvents;
    int32_t tcpConnection = 0;

    // ---- Remote API client ----
    uint32_t network = 0;        // reached through the remote API server
    int32_t remoteHandle = -1;   // remote slot 0..3, -1 none

    // ---- Driver layer ----
    int32_t driverType = 0;  // cached transport class, 0 until worked out

    // ---- Traces ----
    int32_t traceFile = -1;  // interface trace handle of the trace library
    std::array<int32_t, 2> internalTraceFiles{-1, -1};
    int32_t traceHeaderWritten = 0;
    uint32_t traceLastTick = 0;
    uint32_t traceElapsedMs = 0;

    // ---- Program status (status and error model) ----
    int16_t status = 0;  // 0 done, 1 busy, 2 error
    uint16_t error = 0;  // internal number of the last program's error
    int32_t enhancedState = 0;

    // ---- Interpreter and telegram buffers ----
    ProgramBuffer bufferA;
    TelegramBuffer bufferB;
    int32_t enhancedMode = 0;
    int16_t ecuCommMode = -1;
    std::string deviceFileTitle;  // at most 256 characters
    std::array<int16_t, 4> power{-1, -1, -1, -1};  // UBatt now/history, ignition now/history
    int32_t resumed = 0;
    int16_t ecuParameterLength = 0;
    std::unique_ptr<uint8_t[]> ecuParameters;

    // ---- Internal communication trace ----
    // Set by the device open, cleared by the close; the trace thread polls it.
    SharedFlag internalTraceRunning;
    win::Handle traceExitEvent = 0;  // auto-reset, signalled by the trace thread as it ends
};

// Puts a record into its set-up state: own number, free, every field at its start value,
// guard bytes 0xAA, fresh event sets.
void setUpContext(KavoContext& context, int32_t number);

}  // namespace kavolib
