// Low-level files of the platform layer over POSIX descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "commlib/platform.h"
#include "win/install_root.h"
#include "win/path_case.h"

namespace {

// Opens, reads, seeks and measures files through 16-bit descriptors, with -1 as the failure
// answer. An open first maps the name to a native path with matching case and the TVL flags to
// POSIX ones. tvlFileReadAll is built on the capped tvlFileRead, and tvlFileExists on a trial
// open.
std::string nativeName(const char* name) {
    return win::matchPathCase(win::toNativePath(name)).string();
}

int posixFlags(uint16_t flags) {
    int f = O_CLOEXEC;
    // Creating or truncating takes precedence over the access flags: TVL_O_CREAT with TVL_O_RDONLY
    // still gives a read-write descriptor.
    if (flags & (TVL_O_CREAT | TVL_O_TRUNC)) {
        f |= O_RDWR | O_CREAT;
        if (flags & TVL_O_TRUNC) f |= O_TRUNC;
    } else if (flags & TVL_O_RDONLY) {
        f |= O_RDONLY;
    } else if (flags & TVL_O_WRONLY) {
        f |= O_WRONLY;
    } else if (flags & TVL_O_RDWR) {
        f |= O_RDWR;
    } else {
        f |= O_WRONLY;
    }
    if (flags & TVL_O_APPEND) f |= O_APPEND;
    return f;
}

}  // namespace

int16_t tvlFileOpen(const char* name, uint16_t flags) {
    if (name == nullptr || *name == '\0') return -1;
    // The mode matters only when the open creates the file; TVL_O_RDONLY then leaves it read-only
    // on disk for later opens.
    const mode_t mode = (flags & TVL_O_RDONLY) ? 0444 : 0666;
    int fd;
    do {
        fd = ::open(nativeName(name).c_str(), posixFlags(flags), mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (fd > INT16_MAX) {  // beyond what a 16-bit descriptor holds
        ::close(fd);
        return -1;
    }
    // O_APPEND moves the position only at each write, so this seek makes it start at the end.
    if ((flags & TVL_O_APPEND) && ::lseek(fd, 0, SEEK_END) < 0) {
        ::close(fd);
        return -1;
    }
    return int16_t(fd);
}

int16_t tvlFileClose(int16_t fd) {
    return ::close(fd) == 0 ? 0 : -1;
}

int16_t tvlFileRead(int16_t fd, void* buffer, uint16_t count) {
    // A larger request is cut to one chunk, so callers must use the returned count.
    if (count > kTvlFileChunk) count = kTvlFileChunk;
    ssize_t n;
    do {
        n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : int16_t(n);
}

int32_t tvlFileReadAll(int16_t fd, void* buffer, int32_t count) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    int32_t total = 0;
    while (total < count) {
        const int32_t rest = count - total;
        const uint16_t chunk = rest < kTvlFileChunk ? uint16_t(rest) : kTvlFileChunk;
        const int16_t n = tvlFileRead(fd, bytes + total, chunk);
        if (n < 0) return -1;
        total += n;
        // A short read is taken as the end of the file, so the total may be below count.
        if (n < chunk) break;
    }
    return total;
}

int32_t tvlFileSeek(int16_t fd, int32_t offset, int16_t origin) {
    int whence;
    switch (origin) {
        case 0:
            whence = SEEK_SET;
            break;
        case 1:
            whence = SEEK_CUR;
            break;
        case 2:
            whence = SEEK_END;
            break;
        default:
            return -1;
    }
    const off_t at = ::lseek(fd, offset, whence);
    return at < 0 || at > INT32_MAX ? -1 : int32_t(at);
}

int32_t tvlFileLength(int16_t fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size > INT32_MAX) return -1;
    return int32_t(st.st_size);
}

// Existence means that an open for reading succeeds; a file the process may not read counts as
// absent.
short tvlFileExists(const char* name) {
    const int16_t fd = tvlFileOpen(name, TVL_O_RDONLY);
    if (fd < 0) return 0;
    tvlFileClose(fd);
    return 1;
}
