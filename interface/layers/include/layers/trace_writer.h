// The trace module of the device layers and of the RP1210A library: one writer per trace file.
//
// A line is written when its level shares a bit with the level mask. Each line starts with a
// time prefix, is built in the writer's own 64 KB line buffer (nothing is allocated per line)
// and goes to the trace file "<directory>\<base>.dmp" in one write, and, when bit 15 of the
// mode is set, to the debug output. When the file reaches the size limit it is moved aside to
// "<base>Old.dmp" and the next line starts a new file with a header line.
//
// File modes (low byte): 0 the file is opened for each line and closed again, so several
// processes can append in turn; 1 the file is kept open; 2 no file. Time-stamp modes: 0 none,
// 1 ms since the previous line, 2 absolute tick count (or, with the RP1210 prefix style, ms
// since the writer was made).
//
// No operation reports an error: a file that cannot be opened loses the line and is tried
// again with the next one. Any thread may write; one lock serialises the lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "win/sync.h"

namespace layers {

class TraceWriter {
  public:
    // How the time prefix looks: the device layers show the process id, the RP1210A library
    // does not and counts mode 2 from the writer's creation.
    enum class PrefixStyle : uint8_t { deviceLayer, rp1210 };

    // Receives the lines meant for the debug output (mode bit 15). The default writes them to
    // standard error, the nearest thing to a debugger's output window here.
    using DebugOutput = std::function<void(std::string_view line)>;

    static constexpr uint16_t kDefaultLevel = 3;
    static constexpr uint32_t kDefaultSizeLimit = 0x80000;
    static constexpr size_t kLineBufferSize = 65536;
    static constexpr size_t kMaxPathText = 259;
    static constexpr uint16_t kModeDebugOutput = 0x8000;
    enum : uint16_t { kModeClosedEachLine = 0, kModeKeptOpen = 1, kModeNoFile = 2 };
    enum : uint16_t { kStampNone = 0, kStampDelta = 1, kStampAbsolute = 2 };

    // The directory is a full path without trailing separator (platform or native style); an
    // empty one means the current directory.
    TraceWriter(std::string_view baseName, std::string_view directory,
                PrefixStyle style = PrefixStyle::deviceLayer);
    ~TraceWriter();
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    // Closes the file; takes the directory (null: the current directory) and/or the base name
    // where their flags say so, each cut to 259 characters; rebuilds both file paths.
    void setPath(const char* directory, bool useDirectory, const char* baseName, bool useName);
    // When the mode differs: closes the file and takes the new mode.
    void setMode(uint16_t mode);
    void setTimestampMode(uint16_t mode) { timestampMode_.store(mode); }
    void setSizeLimitKb(uint32_t kb);
    void setLevel(uint16_t mask) { level_.store(mask); }
    void setDebugOutput(DebugOutput output);

    uint16_t level() const { return level_.load(); }
    bool enabled(uint32_t level) const { return (level & level_.load()) != 0; }
    std::string tracePath() const;
    std::string oldPath() const;

    // One formatted line (the format carries its own line feed).
    void tracePrintf(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // One fixed line, cut to the room the buffer has.
    void writeLine(uint32_t level, std::string_view text);
    // "<prefix>(<count>) " and each byte as two lower-case hex digits and a blank; lines that
    // would pass 65,535 characters go on in continuation lines starting "[        ] ".
    void printHexByteStringExt(uint32_t level, const char* prefix, int32_t prefixLength,
                               const uint8_t* bytes, int32_t count);

  private:
    // All of the below run with lock_ held.
    void beginLineLocked();  // header line if pending, then the time prefix
    void appendLocked(std::string_view text);
    void appendfLocked(const char* format, ...) __attribute__((format(printf, 2, 3)));
    size_t roomLocked() const { return kLineBufferSize - 1 - length_; }
    void flushLocked();
    void closeFileLocked();
    void rebuildPathsLocked();

    mutable win::CriticalSection lock_;
    const PrefixStyle style_;
    std::atomic<uint16_t> level_{kDefaultLevel};
    std::atomic<uint16_t> timestampMode_{kStampDelta};
    uint16_t mode_ = kModeClosedEachLine;
    uint32_t sizeLimit_ = kDefaultSizeLimit;
    uint64_t fileSize_ = 0;
    std::string baseName_;
    std::string directory_;
    std::string tracePath_;
    std::string oldPath_;
    bool headerPending_ = true;
    std::unique_ptr<char[]> line_;
    size_t length_ = 0;
    const uint32_t processId_;
    const uint32_t createdTick_;
    uint32_t previousTick_;
    int fd_ = -1;
    DebugOutput debugOutput_;
};

}  // namespace layers
