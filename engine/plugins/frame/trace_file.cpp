// The size-limited text file writer behind the log and the trace.
#include "frame/trace_file.h"

#include <algorithm>
#include <cstdarg>
#include <limits>

#include "base/clock.h"
#include "frame/interface_exception.h"
#include "win/install_root.h"
#include "win/path_util.h"

namespace frame {

// append decides only how the first open treats an existing file: true continues it, false empties
// it.
CTraceFile::CTraceFile(bool append) : append_(append) {}

// Closes without taking the mutex, so no other thread may still be using the object.
CTraceFile::~CTraceFile() {
    closeLocked();
}

bool CTraceFile::setFileNames(const std::string& directory, const std::string& fileName,
                              const std::string& oldFileName) {
    // An empty part is refused before anything changes, so the earlier paths and an open file stay
    // in use.
    if (directory.empty() || fileName.empty() || oldFileName.empty()) return false;
    std::lock_guard lock(mutex_);
    // The open file belongs to the old path. Closing it makes the next write open the new one.
    closeLocked();
    path_ = win::path_util::join(directory, fileName);
    oldPath_ = win::path_util::join(directory, oldFileName);
    return true;
}

void CTraceFile::setSetting(TraceSetting setting, int32_t value) {
    std::lock_guard lock(mutex_);
    switch (setting) {
        case TRACE_SIZE_LIMIT_KB:
            // The no-limit marker is stored as it is and must not reach the multiplication below.
            // Other values are scaled in 64 bits and clamped: 3000000 KB would be 3072000000
            // bytes, so it becomes 2147483647. A negative size becomes 0.
            if (value == kNoLimit)
                sizeLimit_ = kNoLimit;
            else
                sizeLimit_ = static_cast<int32_t>(std::clamp<int64_t>(
                    int64_t(value) * 1024, 0, std::numeric_limits<int32_t>::max()));
            break;
        case TRACE_ENABLED:
            // Only a change from off to on asks for a new header; enabling twice does not repeat
            // it. Switching off leaves the file open until the next write closes it.
            if (value != 0 && !enabled_) headerPending_ = true;
            enabled_ = value != 0;
            break;
        case TRACE_HEADER_PENDING:
            headerPending_ = value != 0;
            break;
        case TRACE_CLOSE_AFTER_LINE:
            closeAfterLine_ = value != 0;
            break;
        case TRACE_TIME_STAMP:
            timeStamp_ = value != 0;
            break;
        case TRACE_TICK_PREFIX:
            tickPrefix_ = value != 0;
            break;
    }
}

void CTraceFile::setLevelMask(uint32_t mask) {
    std::lock_guard lock(mutex_);
    levelMask_ = mask;
}

void CTraceFile::write(uint32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeV(level, format, args);
    va_end(args);
}

// Formats into a local buffer before locking, so threads wait for each other only during the file
// work.
void CTraceFile::writeV(uint32_t level, const char* format, va_list args) {
    char message[kLineSize + 1];
    std::vsnprintf(message, sizeof message, format, args);  // cut at the line buffer
    std::lock_guard lock(mutex_);
    writeLocked(level, message, timeStamp_);
}

void CTraceFile::writeError(uint32_t level, const std::string& headline,
                            const std::vector<std::string>& details) {
    // One lock covers the headline and its details, so lines of other threads cannot fall between
    // them. The details get a line end here, while the headline must bring its own.
    std::lock_guard lock(mutex_);
    writeLocked(level, headline.c_str(), timeStamp_);
    for (const std::string& detail : details)
        writeLocked(level, ("       " + detail + "\n").c_str(), false);
}

// The caller must hold the mutex. The steps run in a fixed order: open, replace a full file, write
// a pending header, then the line. If an open fails the line is dropped and the next call tries
// again.
void CTraceFile::writeLocked(uint32_t level, const char* message, bool timeStamp) {
    if (!enabled_) {
        closeLocked();
        return;
    }
    if (file_ == nullptr) {
        if ((level & levelMask_) == 0) return;
        file_ = std::fopen(win::toNativePath(path_).c_str(), append_ ? "a" : "w");
        if (file_ == nullptr) return;
        // After the first successful open, a file closed in between is continued instead of being
        // emptied again.
        append_ = true;
    }
    if (sizeLimit_ != kNoLimit && !oldPath_.empty()) {
        // Moves to the end first, because the position after opening for append need not be the
        // end of the file.
        std::fseek(file_, 0, SEEK_END);
        // The size is checked before writing, so the file can pass the limit by what one call
        // adds. With a limit of 1024, a file of 1023 bytes still takes a line and one of 1024 is
        // replaced.
        if (std::ftell(file_) >= sizeLimit_) {
            closeLocked();
            // Removes the previous old file first, since whether rename replaces an existing
            // target depends on the platform. One old file is kept.
            std::remove(win::toNativePath(oldPath_).c_str());
            std::rename(win::toNativePath(path_).c_str(), win::toNativePath(oldPath_).c_str());
            // Opening with "w" starts the file empty even if the rename did not succeed.
            file_ = std::fopen(win::toNativePath(path_).c_str(), "w");
            if (file_ == nullptr) return;
            headerPending_ = true;
        }
    }
    // The header goes out before the prefixes are built, because the trace's header() resets the
    // tick base that tickText() uses.
    if (headerPending_) {
        headerPending_ = false;
        std::string head = header();
        std::fwrite(head.data(), 1, head.size(), file_);
    }
    std::string line;
    if (timeStamp) line += timeStampText();
    if (tickPrefix_) line += tickText();
    line += message;
    // The limit covers the prefixes too, so an overlong line loses its tail, including its line
    // end.
    if (line.size() > kLineSize) line.resize(kLineSize);
    std::fwrite(line.data(), 1, line.size(), file_);
    if (closeAfterLine_) closeLocked();
}

void CTraceFile::closeLocked() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

// The stamp ends with a line break, so it stands on a line of its own above the message.
std::string CTraceFile::timeStampText() {
    base::CalendarTime t = base::localTime();
    return formatText("[%02d:%02d:%02d - %02d.%02d.%04d]\n", t.hour, t.minute, t.second, t.day,
                      t.month, t.year);
}

std::string CTraceFile::tickText() {
    uint32_t now = base::tickCount();
    // The base restarts on request or when the 32-bit counter has wrapped below it. With base
    // 1000, a count of 1250 gives "[00000250] "; a count of 200 becomes the new base and gives
    // zero.
    if (tickBaseReset_ || now < tickBase_) tickBase_ = now;
    tickBaseReset_ = false;
    return formatText("[%08u] ", now - tickBase_);
}

CPluginLog::CPluginLog(const PluginNames& names) : CTraceFile(true), name_(names.name) {}

std::unique_ptr<CPluginLog> CPluginLog::create(const PluginNames& names,
                                               const std::string& moduleDirectory) {
    std::unique_ptr<CPluginLog> log(new CPluginLog(names));
    // For the name TESTPLUG the files are TESTPLUG.log and TESTPLUGo.log. An empty directory or
    // name makes create return null.
    if (!log->setFileNames(moduleDirectory, names.name + ".log", names.name + "o.log"))
        return nullptr;
    log->setSetting(TRACE_SIZE_LIMIT_KB, kSizeLimitKb);
    log->setSetting(TRACE_ENABLED, 1);
    log->setSetting(TRACE_TIME_STAMP, 1);
    return log;
}

std::string CPluginLog::header() {
    return "\n" + std::string(25, '>') + " " + name_ + " Log " + std::string(25, '<') + "\n";
}

// Sets only the size limit; unlike the log, the trace is not enabled here or in create().
CPluginTrace::CPluginTrace(const PluginNames& names) : CTraceFile(true), name_(names.name) {
    setSetting(TRACE_SIZE_LIMIT_KB, kSizeLimitKb);
}

bool CPluginTrace::create(const std::string& directory) {
    return setFileNames(directory, name_ + ".trc", name_ + "o.trc");
}

std::string CPluginTrace::header() {
    // Ticks are counted from the header, so the start time printed below is the reference for the
    // prefixes that follow.
    resetTickBase();
    base::CalendarTime t = base::localTime();
    return formatText("\n>>>>> %s Trace from %02d:%02d:%02d - %02d.%02d.%04d <<<<<\n",
                      name_.c_str(), t.hour, t.minute, t.second, t.day, t.month, t.year);
}

}  // namespace frame
