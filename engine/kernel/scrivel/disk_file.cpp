// One open disk file, on the system's file descriptors.
#include "disk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace scrivel {

// The old file is closed before the new one is tried, so a failed open leaves the object with no
// file.
bool DiskFile::open(const std::filesystem::path& path, Mode mode) {
    close();
    int flags = O_CLOEXEC;
    switch (mode) {
        case Mode::ReadExisting:
            flags |= O_RDONLY;
            break;
        case Mode::ReadWriteExisting:
            flags |= O_RDWR;
            break;
        case Mode::ReadWriteCreate:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
    }
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return false;
    // Opening a directory read-only can succeed, hence the type check. It asks the descriptor, not
    // the path, so it describes what was really opened.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void DiskFile::close() {
    if (fd_ >= 0) ::close(fd_);
    // Resetting to -1 makes a repeated close harmless; the system may already have given the old
    // number to another file.
    fd_ = -1;
}

DiskFile::Transfer DiskFile::read(void* buffer, uint32_t size) {
    Transfer done;
    if (fd_ < 0) return {0, true};
    auto* at = static_cast<char*>(buffer);
    // One system call may move less than asked: for 1024 bytes, a first read of 600 is followed by
    // one for 424 at buffer offset 600.
    while (done.count < size) {
        const ssize_t n = ::read(fd_, at + done.count, size - done.count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {done.count, true};
        if (n == 0) break;  // the end of the file
        done.count += uint32_t(n);
    }
    return done;
}

DiskFile::Transfer DiskFile::write(const void* data, uint32_t size) {
    Transfer done;
    if (fd_ < 0) return {0, true};
    const auto* at = static_cast<const char*>(data);
    while (done.count < size) {
        const ssize_t n = ::write(fd_, at + done.count, size - done.count);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, since retrying without progress could loop forever.
        if (n <= 0) return {done.count, true};
        done.count += uint32_t(n);
    }
    return done;
}

std::optional<uint64_t> DiskFile::seek(int64_t offset, int whence) {
    if (fd_ < 0) return std::nullopt;
    const off_t position = ::lseek(fd_, off_t(offset), whence);
    if (position < 0) return std::nullopt;
    return uint64_t(position);
}

bool DiskFile::truncate(uint64_t size) {
    // Changes the length only; the file position stays where it was.
    return fd_ >= 0 && ::ftruncate(fd_, off_t(size)) == 0;
}

}  // namespace scrivel
