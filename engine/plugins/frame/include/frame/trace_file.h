// The size-limited text files of a plug-in: CTraceFile writes printf-formatted lines with an
// optional time stamp and tick prefix; CPluginLog (errors) and CPluginTrace (everything the
// plug-in does) supply their headers.
//
// A line is written when its level shares a bit with the level mask. The file is opened for
// each line and closed after it (unless told otherwise), so other programs may read or move
// it between lines. When the file has reached its size limit it replaces the old file
// ("<NAME>o.log", "<NAME>o.trc") and writing starts again in an empty file with the header.
// A file that cannot be opened loses the line silently; the next line tries again.
//
// A line, prefixes included, is cut at 10240 characters. Writes and settings are serialised,
// so a plug-in's worker thread may trace beside the host's thread.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame/plugin_names.h"

namespace frame {

enum TraceSetting : int32_t {
    TRACE_SIZE_LIMIT_KB = 0,  // value * 1024 bytes; -1: no limit
    TRACE_ENABLED = 1,        // switching on also sets the header pending
    TRACE_HEADER_PENDING = 2,
    TRACE_CLOSE_AFTER_LINE = 3,
    TRACE_TIME_STAMP = 4,
    TRACE_TICK_PREFIX = 5,
};

inline constexpr uint32_t kAllLevels = 0xFFFFFFFFu;

class CTraceFile {
  public:
    static constexpr size_t kLineSize = 10240;
    static constexpr int32_t kNoLimit = -1;

    explicit CTraceFile(bool append);
    virtual ~CTraceFile();
    CTraceFile(const CTraceFile&) = delete;
    CTraceFile& operator=(const CTraceFile&) = delete;

    void write(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void writeV(uint32_t level, const char* format, va_list args)
        __attribute__((format(printf, 3, 0)));
    // The headline as a normal line, then each detail as "       <detail>\n" without the
    // time stamp, in one go.
    void writeError(uint32_t level, const std::string& headline,
                    const std::vector<std::string>& details);

    // path = directory + separator + file name, likewise the old path (a Windows-style
    // directory is mapped to this machine). False when one of the three is missing.
    bool setFileNames(const std::string& directory, const std::string& fileName,
                      const std::string& oldFileName);
    void setSetting(TraceSetting setting, int32_t value);
    void setLevelMask(uint32_t mask);

    const std::string& path() const { return path_; }
    const std::string& oldPath() const { return oldPath_; }

  protected:
    // "[hh:mm:ss - dd.mm.yyyy]\n" of the local time.
    virtual std::string timeStampText();
    // "[%08u] " milliseconds since the tick base.
    virtual std::string tickText();
    virtual std::string header() = 0;

    // The header of a new trace starts the tick count afresh.
    void resetTickBase() { tickBaseReset_ = true; }

  private:
    void writeLocked(uint32_t level, const char* message, bool timeStamp);
    void closeLocked();

    std::mutex mutex_;
    bool headerPending_ = true;
    bool append_;
    int32_t sizeLimit_ = 524288;
    bool enabled_ = false;
    bool closeAfterLine_ = true;
    bool timeStamp_ = false;
    bool tickPrefix_ = false;
    uint32_t levelMask_ = kAllLevels;
    std::FILE* file_ = nullptr;
    std::string path_ = "Trace.trc";
    std::string oldPath_ = "TraceO.trc";
    bool tickBaseReset_ = false;
    uint32_t tickBase_ = 0;
};

// The plug-in's error log beside its library: "<NAME>.log" and "<NAME>o.log", 50 kilobytes,
// enabled and time-stamped from the start, written at every level.
class CPluginLog : public CTraceFile {
  public:
    static constexpr int32_t kSizeLimitKb = 50;

    // Nothing when the directory is empty.
    static std::unique_ptr<CPluginLog> create(const PluginNames& names,
                                              const std::string& moduleDirectory);

  protected:
    explicit CPluginLog(const PluginNames& names);
    std::string header() override;

  private:
    std::string name_;
};

// The plug-in's trace: "<NAME>.trc" and "<NAME>o.trc" in the configured directory,
// 512 kilobytes, off until switched on. Its header restarts the tick count.
class CPluginTrace : public CTraceFile {
  public:
    static constexpr int32_t kSizeLimitKb = 512;

    explicit CPluginTrace(const PluginNames& names);
    // directory: the TracePath setting ("." is the host's current directory).
    bool create(const std::string& directory);

  protected:
    std::string header() override;

  private:
    std::string name_;
};

}  // namespace frame
