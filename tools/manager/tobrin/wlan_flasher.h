// CWlanFlasher: one update of the WLAN module's boot loader and firmware image through the
// module console of an open session. The boot loader is streamed raw in the loader's download
// mode; the image goes section by section (the first 5 x 64 KB of the file; a section past the
// file's end gets a junk text) as XMODEM-CRC frames, each acknowledged before the next.
//
// The image carries no integrity data of its own: it is flashed as it stands. When the module
// neither acknowledges a section's start, a frame or its end nor cancels with an error number,
// the section fails with 0x0100000F, so an update with sections unwritten never reports
// success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "config_channel.h"

namespace tobrin {

// Answer waits and pauses of the update, milliseconds.
inline constexpr uint32_t kDownloadAnswerMs = 50;
inline constexpr uint32_t kDownloadStepMs = 5000;
inline constexpr uint32_t kLoaderAnswerMs = 500;
inline constexpr uint32_t kEraseAnswerMs = 4500;
inline constexpr uint32_t kErasePauseMs = 10;
inline constexpr uint32_t kErrorListenMs = 1500;
inline constexpr uint32_t kRebootPauseMs = 2000;

class CWlanFlasher {
  public:
    static constexpr size_t kAnswerSize = 129;

    explicit CWlanFlasher(CConfigChannel& channel) : channel_(&channel) {}
    virtual ~CWlanFlasher() = default;

    int32_t FlashBootLoader(const std::filesystem::path& path);
    int32_t FlashImage(const std::filesystem::path& path);
    void Reboot();

    // Sends a console text and collects up to `expected` answer bytes (a terminator behind
    // them); a `size` of 0 only sends. The send or receive result.
    uint32_t Exchange(const uint8_t* text, size_t length, uint8_t* answer, size_t size,
                      size_t expected, uint32_t timeoutMs);
    uint32_t Exchange(const char* text, uint8_t* answer, size_t size, size_t expected,
                      uint32_t timeoutMs);
    int32_t DownloadSection(uint32_t address, const uint8_t* data, size_t length);
    // The module's cancel text ("18 ... E" and four digits) read from `answer` and what follows
    // within 1500 ms: 0 when no cancel came, else the update code.
    int32_t ReadModuleError(const uint8_t* answer);

  private:
    CConfigChannel* channel_;
};

}  // namespace tobrin
