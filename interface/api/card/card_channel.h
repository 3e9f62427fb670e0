// One context's channel on a card: the pointers into the card's window taken from its
// administration entry and the board's geometry, the handshake settings, the four status
// bytes, the hand-over events and the pending command, and the frame buffer.
//
// The channel thread (channel_thread.cpp) owns the handshake: it reads the command after the
// request event, works on the window and the frame buffer, sets the status bytes under `lock`
// and signals `done`. The API side touches the frame buffer only while no command is pending
// and reads the status bytes under `lock`. Trace points of the handshake are queued under
// `lock` and written to the interface trace by the API side at the next status fetch, since
// the interface trace belongs to the API thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "card/dpram_access.h"
#include "card/frame_buffer.h"
#include "driver/internal_trace.h"
#include "win/handle.h"
#include "win/thread.h"

namespace kavolib::card {

using StateBytes = std::array<uint8_t, 4>;

inline constexpr uint8_t kCommandReset = 1, kCommandExchange = 2, kCommandStop = 3;

struct TracePoint {
    int32_t step;
    char marker;
    uint8_t request, ack;
    uint16_t h2c, c2h;
};

struct Channel {
    int32_t context = -1;  // -1 free
    uint32_t card = 0;
    uint16_t boardType = 0;
    uint32_t ioBase = 0;
    uint8_t number = 0;
    uint8_t* window = nullptr;
    uint8_t* windowEnd = nullptr;  // window + the device's window size
    uint8_t* request = nullptr;
    uint8_t* ack = nullptr;
    uint8_t* h2cControl = nullptr;
    uint8_t* h2cBuffer = nullptr;
    uint16_t h2cSize = 0;
    uint8_t* c2hControl = nullptr;
    uint8_t* c2hBuffer = nullptr;
    uint16_t c2hSize = 0;
    uint8_t* interrupt = nullptr;  // nullptr: attention through the ports
    int32_t timeoutMs = 5000;
    uint16_t requestOffset = 0;
    uint16_t scratchOffset = 0;  // column M
    uint16_t spareWord = 0xFFFF;
    bool stringMove = false;
    win::Handle cardMutex = 0;
    win::Handle requestEvent = 0, doneEvent = 0, exitEvent = 0;
    std::atomic<uint8_t> command{0};
    // Set when the process ends with the channel still open: the card library may already be
    // gone, so the stop touches no card memory.
    std::atomic<bool> detached{false};
    FrameBuffer frame;
    win::Thread thread;
    driver::InternalTrace internalTrace;

    std::mutex lock;
    StateBytes status{1, 0, 0, 0};     // guarded by lock
    std::vector<TracePoint> points;    // guarded by lock

    void set(StateBytes bytes) {
        std::lock_guard guard(lock);
        status = bytes;
    }
    DpramAccess access() const { return DpramAccess{stringMove ? window + scratchOffset : nullptr}; }
};

// The channel thread's body: runs commands until the stop command.
uint32_t channelLoop(Channel& channel);

}  // namespace kavolib::card
