// The interface's side of the channel link protocol: the bytes it expects from the PC and the
// frames it sends back, in both wire dialects.
//
// PC -> interface: the synchronisation telegram F0 F1 F2 F3, or a frame {sequence,
// sequence ^ 0xFF, 1 << channel, 0, length le16} + telegram.
// Interface -> PC: the synchronisation answer F5 F4 F3 F2 F1 F0 (the TCP box may answer
// F3 F2 F1 F0 33 66 instead), or a frame of the same shape; over TCP every frame carries two
// more bytes after the telegram (a 16-bit sum of the telegram, which the PC drops).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vci {

enum class Dialect : uint8_t {
    bluetooth,  // serial port: no trailer
    tcp,        // socket: 2-byte trailer on every frame to the PC
};

inline constexpr size_t kHeaderSize = 6;
inline constexpr size_t kTrailerSize = 2;
inline constexpr std::array<uint8_t, 4> kSyncTelegram{0xF0, 0xF1, 0xF2, 0xF3};
inline constexpr std::array<uint8_t, 6> kSyncAnswer{0xF5, 0xF4, 0xF3, 0xF2, 0xF1, 0xF0};
inline constexpr std::array<uint8_t, 6> kAlternateSyncAnswer{0xF3, 0xF2, 0xF1, 0xF0, 0x33, 0x66};
inline constexpr uint8_t kLastSequence = 160;
inline constexpr uint8_t kChannels = 3;
inline constexpr std::array<uint8_t, 2> kSystemModeRequest{0xAA, 0x01};

// One frame to the PC. `wrongComplement` spoils byte 1 (a fault the PC must catch).
std::vector<uint8_t> encodeFrame(Dialect dialect, uint8_t sequence, uint8_t channel,
                                 std::span<const uint8_t> telegram, bool wrongComplement = false);

// Splits the PC's byte stream into synchronisation telegrams and frames. A header whose
// complement does not match is counted and skipped byte by byte until the stream makes sense
// again.
class FrameReader {
  public:
    struct Item {
        enum class Kind : uint8_t { sync, frame };
        Kind kind = Kind::frame;
        uint8_t sequence = 0;
        uint8_t channel = 0;  // index of the lowest channel bit set (0 when none)
        std::vector<uint8_t> telegram;
    };

    void reset() { buffer_.clear(); }
    // Appends bytes and returns every item completed by them.
    std::vector<Item> feed(std::span<const uint8_t> bytes);
    uint32_t badHeaders() const { return badHeaders_; }

  private:
    std::vector<uint8_t> buffer_;
    uint32_t badHeaders_ = 0;
};

}  // namespace vci
