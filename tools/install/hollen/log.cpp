// Hollen's log. Lock order: the log's mutex, then the file's exclusive lock (never waited for:
// a file held by another process loses the message).
#include "hollen/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "base/clock.h"
#include "win/library.h"

namespace hollen {
namespace {

// Writes messages to a log file that is opened, locked and closed again for each one, and sets the
// file aside once it has grown to its limit. Messages above the threshold are dropped before any
// work is done. printf formats the text and passes it to write, which takes the mutex; the methods
// ending in Locked count on the mutex being held.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Okt", "Nov", "Dec"};

}  // namespace

std::string logHeaderLine(uint16_t month, uint16_t day, uint16_t year, uint16_t hour,
                          uint16_t minute, uint16_t second) {
    const char* name = month >= 1 && month <= 12 ? kMonths[month - 1] : "???";
    char line[96];
    // Only minute and second are padded to two digits, so a time reads 9:05:07.
    std::snprintf(line, sizeof line, ">>>>>>>> Trace from %s %d %d %d:%.2d:%.2d <<<<<<<<\r\n", name,
                  day, year, hour, minute, second);
    return line;
}

Log::Log(std::filesystem::path folder, std::string baseName)
    : folder_(std::move(folder)), baseName_(std::move(baseName)) {}

std::filesystem::path Log::file() const {
    return folder_ / (baseName_ + ".log");
}
std::filesystem::path Log::olderFile() const {
    return folder_ / (baseName_ + "old.log");
}

void Log::setFolder(std::filesystem::path folder) {
    std::lock_guard lock(mutex_);
    folder_ = std::move(folder);
    // The next message starts with a header again, now in the new folder.
    firstMessage_ = true;
}

void Log::write(int32_t level, std::string_view text) {
    if (level > threshold_) return;
    std::lock_guard lock(mutex_);
    if (firstMessage_) writeHeaderLocked();
    writeLocked(text);
}

void Log::printf(int32_t level, const char* format, ...) {
    if (level > threshold_) return;
    char text[kMaxMessage + 1];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, so a message that is too long is replaced
    // by the fixed text, not cut. One of exactly kMaxMessage characters still passes.
    if (n < 0 || static_cast<size_t>(n) > kMaxMessage) {
        write(level, "tracePrintf failed!\n");
        return;
    }
    write(level, std::string_view(text, static_cast<size_t>(n)));
}

void Log::writeHeaderLocked() {
    base::CalendarTime now = base::localTime();
    // Cleared before writing, so a header that gets lost is not tried again.
    firstMessage_ = false;
    writeLocked(logHeaderLine(now.month, now.day, now.year, now.hour, now.minute, now.second));
}

void Log::writeLocked(std::string_view text) {
    std::filesystem::path path = file();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {  // held by another process: the message is lost
        ::close(fd);
        return;
    }
    // The end is looked up under the file lock, so another process that keeps to the lock can't
    // append in between.
    off_t size = ::lseek(fd, 0, SEEK_END);
    ssize_t written = size < 0 ? -1 : ::write(fd, text.data(), text.size());
    // Checked after the write, so the message that reaches the limit still goes into the old file.
    // With a limit of 1000, 990 bytes plus 20 move the file, and the next message creates a new
    // one.
    if (size >= 0 && written > 0 && uint64_t(size) + uint64_t(written) >= sizeLimit_) {
        std::error_code ec;
        // One older file is kept. Errors are ignored; if the rename fails, the next message
        // written tries again.
        std::filesystem::remove(olderFile(), ec);
        std::filesystem::rename(path, olderFile(), ec);
    }
    ::close(fd);
}

Log& processLog() {
    // Beside libhollen.so; never destroyed, so messages written during unloading still land.
    static Log* log =
        new Log(win::moduleDirectoryOf(reinterpret_cast<const void*>(&processLog)), "HWKAVO");
    return *log;
}

}  // namespace hollen
