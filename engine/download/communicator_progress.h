// What the communicator shares process-wide with the data-link library's mailbox thread and
// with the calibrators that watch a chunked write: one set for the whole component. Each word
// has one writer; the readers poll, so the words are atomics and no lock is taken.
#pragma once

#include <atomic>
#include <cstdint>

namespace download {

struct CommunicatorProgress {
    // Set by the mailbox callback when the gas-engine controller reports its end of file or
    // its reset; the calibration thread clears them before each request and polls them.
    std::atomic<bool> endOfFile{false};
    std::atomic<bool> resetDone{false};
    std::atomic<uint8_t> checksum[2] = {0, 0};
    // Offsets of the chunked write under way.
    std::atomic<uint32_t> chunkStart{0};
    std::atomic<uint32_t> lastChunkStart{0};
    std::atomic<uint32_t> lastChunkEnd{0};
};

CommunicatorProgress& communicatorProgress();

}  // namespace download
