// Hollen's log: a size-limited text file that every part of Hollen writes its messages to.
//
// One log per process (processLog), in the folder of Hollen's own file: "HWKAVO.log", and the
// older part "HWKAVOold.log". A message of a level above the threshold (1) is dropped; the
// first message written writes a header line with the local time first. Each message is
// written as it stands (no time stamp, no line end added) under the log's lock, so messages
// of one process never interleave. The file is opened exclusively for each message; a message
// that finds the file held by another process, or cannot be written, is lost. When the file
// reaches the size limit after a write it becomes the older part and the next message starts
// a new file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace hollen {

class Log {
  public:
    static constexpr uint64_t kDefaultSizeLimit = 0x20000;  // 128 KB
    static constexpr int32_t kDefaultThreshold = 1;
    static constexpr size_t kMaxMessage = 2048;

    Log(std::filesystem::path folder, std::string baseName);

    // Writes the text as it stands when level <= threshold.
    void write(int32_t level, std::string_view text);
    // Formats first (at most kMaxMessage characters; a longer result is replaced by
    // "tracePrintf failed!\n").
    void printf(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    std::filesystem::path file() const;
    std::filesystem::path olderFile() const;

    // Points the log at another folder; the next message writes a header again. For tests
    // and tools that must not write beside the library.
    void setFolder(std::filesystem::path folder);

  private:
    void writeLocked(std::string_view text);
    void writeHeaderLocked();

    std::mutex mutex_;
    std::filesystem::path folder_;  // guarded by mutex_, like the fields below
    std::string baseName_;
    uint64_t sizeLimit_ = kDefaultSizeLimit;
    int32_t threshold_ = kDefaultThreshold;
    bool firstMessage_ = true;
};

// The header line for a local time: ">>>>>>>> Trace from Okt 5 2006 9:04:07 <<<<<<<<\r\n".
std::string logHeaderLine(uint16_t month, uint16_t day, uint16_t year, uint16_t hour,
                          uint16_t minute, uint16_t second);

// Hollen's log of this process, in the folder of libhollen.so.
Log& processLog();

}  // namespace hollen
