// The trace writer. Lines are built in the writer's buffer under its lock and flushed with one
// write; the file is opened lazily by the first line and, in mode 0, closed after each line.
#include "layers/trace_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/clock.h"
#include "win/install_root.h"
#include "win/thread.h"

namespace layers {

namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Eleven characters, as wide as the bracketed eight-digit stamp and its space. It starts each
// further piece of a hex dump that is split, which gets no prefix from beginLineLocked.
constexpr std::string_view kContinuation = "[        ] ";

std::string cut(std::string_view text) {
    return std::string(text.substr(0, TraceWriter::kMaxPathText));
}

// The error code overload keeps current_path from throwing; on failure it yields an empty path.
std::string currentDirectoryText() {
    std::error_code ec;
    return cut(win::fromNativePath(std::filesystem::current_path(ec)));
}

void writeToStandardError(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

// An empty directory means the current directory at construction, not at the first line. The paths
// are built without the lock, since no other thread can hold the object yet.
TraceWriter::TraceWriter(std::string_view baseName, std::string_view directory, PrefixStyle style)
    : style_(style),
      baseName_(cut(baseName)),
      directory_(directory.empty() ? currentDirectoryText() : cut(directory)),
      line_(new char[kLineBufferSize]),
      processId_(win::currentProcessId()),
      createdTick_(base::tickCount()),
      previousTick_(createdTick_),
      debugOutput_(writeToStandardError) {
    rebuildPathsLocked();
}

TraceWriter::~TraceWriter() {
    std::lock_guard guard(lock_);
    closeFileLocked();
}

// The file is closed before the paths change, so the next line opens the new one. A null directory
// with useDirectory set selects the current directory, while a null baseName leaves the name as it
// was.
void TraceWriter::setPath(const char* directory, bool useDirectory, const char* baseName,
                          bool useName) {
    std::lock_guard guard(lock_);
    closeFileLocked();
    if (useDirectory) directory_ = directory ? cut(directory) : currentDirectoryText();
    if (useName && baseName) baseName_ = cut(baseName);
    rebuildPathsLocked();
}

// Closing on a change lets the next flush reopen the file under the new mode's rules. Setting the
// same mode again leaves an open file alone.
void TraceWriter::setMode(uint16_t mode) {
    std::lock_guard guard(lock_);
    if (mode == mode_) return;
    closeFileLocked();
    mode_ = mode;
}

void TraceWriter::setSizeLimitKb(uint32_t kb) {
    std::lock_guard guard(lock_);
    sizeLimit_ = kb << 10;
}

void TraceWriter::setDebugOutput(DebugOutput output) {
    std::lock_guard guard(lock_);
    debugOutput_ = output ? std::move(output) : DebugOutput(writeToStandardError);
}

std::string TraceWriter::tracePath() const {
    std::lock_guard guard(lock_);
    return tracePath_;
}

std::string TraceWriter::oldPath() const {
    std::lock_guard guard(lock_);
    return oldPath_;
}

void TraceWriter::rebuildPathsLocked() {
    tracePath_ = directory_ + "\\" + baseName_ + ".dmp";
    oldPath_ = directory_ + "\\" + baseName_ + "Old.dmp";
}

// The text goes straight into the line buffer behind the prefix, then out in one flush. No line
// feed is added, so the format must bring its own.
void TraceWriter::tracePrintf(uint32_t level, const char* format, ...) {
    if (!enabled(level)) return;
    std::lock_guard guard(lock_);
    beginLineLocked();
    const size_t start = length_;
    va_list args;
    va_start(args, format);
    const int n =
        format ? std::vsnprintf(line_.get() + length_, roomLocked() + 1, format, args) : -1;
    va_end(args);
    if (n < 0) {
        // Drops whatever a failed format left behind but keeps the prefix, so the error text still
        // appears as a stamped line.
        length_ = start;
        appendLocked("tracePrintf failed!\n");
    } else {
        length_ += std::min<size_t>(size_t(n), roomLocked());
    }
    flushLocked();
}

void TraceWriter::writeLine(uint32_t level, std::string_view text) {
    if (!enabled(level)) return;
    std::lock_guard guard(lock_);
    beginLineLocked();
    appendLocked(text);
    flushLocked();
}

// Negative lengths and null pointers count as empty, and the printed count is the one after that
// correction. The prefix is taken by length and needs no terminator.
void TraceWriter::printHexByteStringExt(uint32_t level, const char* prefix, int32_t prefixLength,
                                        const uint8_t* bytes, int32_t count) {
    if (!enabled(level)) return;
    if (!prefix || prefixLength < 0) prefixLength = 0;
    if (!bytes || count < 0) count = 0;
    std::lock_guard guard(lock_);
    beginLineLocked();
    // Room for the prefix, the longest "(count) " and the closing line feed.
    constexpr size_t kCountAndFeed = 14;
    // The longest count, (2147483647) with its space, takes 13 characters and the line feed one,
    // which makes 14.
    if (size_t(prefixLength) + length_ + kCountAndFeed >= kLineBufferSize) {
        appendLocked("printHexByteStringExt prefix too long error\n");
        flushLocked();
        return;
    }
    appendLocked(std::string_view(prefix ? prefix : "", size_t(prefixLength)));
    appendfLocked("(%d) ", count);
    for (int32_t i = 0; i < count; ++i) {
        // Five bytes are two digits, a space, the closing line feed and a terminator. At length
        // 65530 the byte still fits; at 65531 the piece is flushed and a continuation begins.
        if (length_ + 5 > 0xFFFF) {
            appendLocked("\n");
            flushLocked();
            appendLocked(kContinuation);
        }
        appendfLocked("%02x ", bytes[i]);
    }
    appendLocked("\n");
    flushLocked();
}

void TraceWriter::beginLineLocked() {
    if (headerPending_) {
        const base::CalendarTime t = base::localTime();
        const char* month = (t.month >= 1 && t.month <= 12) ? kMonths[t.month - 1] : "???";
        appendfLocked(">>>>>>>> Trace from %s %d %d %d:%.2d:%.2d <<<<<<<<\n", month, t.day, t.year,
                      t.hour, t.minute, t.second);
        // Cleared before the flush, because that flush may itself rotate the file and ask for a
        // new header.
        headerPending_ = false;
        flushLocked();
    }
    const uint32_t now = base::tickCount();
    // Read once, so both comparisons below see the same mode even if it changes meanwhile.
    const uint16_t stamp = timestampMode_.load();
    if (style_ == PrefixStyle::deviceLayer) {
        if (stamp == kStampDelta)
            appendfLocked("[%8u] {@%d}", now - previousTick_, int32_t(processId_));
        else if (stamp == kStampAbsolute)
            appendfLocked("[%8u] {@%d}", now, int32_t(processId_));
        else
            appendfLocked("{@%d}", int32_t(processId_));
    } else {
        if (stamp == kStampDelta)
            appendfLocked("[%8u] ", now - previousTick_);
        else if (stamp == kStampAbsolute)
            appendfLocked("[%8u] ", now - createdTick_);
    }
    // Updated in every stamp mode, so a later switch to delta measures from the last line.
    previousTick_ = now;
}

// Text beyond the remaining room is cut off silently.
void TraceWriter::appendLocked(std::string_view text) {
    const size_t n = std::min(text.size(), roomLocked());
    std::memcpy(line_.get() + length_, text.data(), n);
    length_ += n;
    line_[length_] = '\0';
}

void TraceWriter::appendfLocked(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line_.get() + length_, roomLocked() + 1, format, args);
    va_end(args);
    if (n > 0) length_ += std::min<size_t>(size_t(n), roomLocked());
}

// Empties the line buffer into the debug output and the file. The view stays valid after length_
// is reset because the lock is held and nothing is appended until this returns.
void TraceWriter::flushLocked() {
    const std::string_view text(line_.get(), length_);
    length_ = 0;
    if (mode_ & kModeDebugOutput) debugOutput_(text);
    const uint16_t kind = mode_ & 0xFF;
    if (kind == kModeNoFile) return;
    if (fd_ < 0) {
        const std::filesystem::path path = win::toNativePath(tracePath_);
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd_ < 0) return;  // the line is lost; the next line tries again
        // An existing file is continued, so its present size must count towards the limit.
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        fileSize_ = end > 0 ? uint64_t(end) : 0;
    }
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + written, text.size() - written);
        if (n <= 0) break;
        written += size_t(n);
    }
    fileSize_ += written;
    // Tested after the write, so a file may pass the limit by part of a line. With a limit of 64
    // KB, 65500 bytes plus a line of 100 gives 65600, and the file becomes the old one.
    if (fileSize_ >= sizeLimit_) {
        closeFileLocked();
        fileSize_ = 0;
        const std::filesystem::path oldFile = win::toNativePath(oldPath_);
        ::unlink(oldFile.c_str());
        ::rename(win::toNativePath(tracePath_).c_str(), oldFile.c_str());  // failure ignored
        headerPending_ = true;
    }
    if (kind != kModeKeptOpen) closeFileLocked();
}

// Can be called with no file open; resetting fd_ makes the next flush reopen.
void TraceWriter::closeFileLocked() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace layers
