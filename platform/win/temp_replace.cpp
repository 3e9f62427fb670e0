/*
 * Locks, reads and replaces whole files with POSIX calls and turns errno into the platform's error
 * codes. readFile and replaceFile describe a file through the same identityOf, so a caller can
 * compare the identity from one with that from the other. Either can hand its open descriptor to
 * the caller; when they fail, they close what they opened and leave identity and fdOut untouched.
 */
#include "temp_replace.h"

#include "win/error.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace win::storage {
namespace {

uint32_t writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so each round goes on from done.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errorFromErrno(errno);
        }
        done += size_t(n);
    }
    return ERROR_SUCCESS;
}

}  // namespace

uint32_t errorFromErrno(int err) {
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOSPC: return ERROR_WRITE_FAULT;
    default: return ERROR_GEN_FAILURE;
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the flock
}

uint32_t FileLock::acquire(const std::filesystem::path& lockPath) {
    return lockOpened(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
}

uint32_t FileLock::acquireFolder(const std::filesystem::path& folder) {
    return lockOpened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Takes ownership of fd, which may be the -1 of a failed open; errno is then still the one open
// set.
uint32_t FileLock::lockOpened(int fd) {
    if (fd < 0) return errorFromErrno(errno);
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // Saved first, because close may change errno.
        int err = errno;
        ::close(fd);
        return errorFromErrno(err);
    }
    // The former lock is let go only once the new one is held, so a failed acquire leaves the
    // object with the lock it had.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return ERROR_SUCCESS;
}

FileIdentity identityOf(const struct stat& st) {
    // Seconds and nanoseconds are joined in one number: 2 s and 5 ns give 2000000005.
    return FileIdentity{st.st_dev, st.st_ino, st.st_size,
                        int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

uint32_t readFile(const std::filesystem::path& path, std::string& bytes, bool& exists,
                  FileIdentity* identity, int* fdOut) {
    bytes.clear();
    exists = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is a success with empty bytes and exists false; the caller has to look at
        // exists to tell it from an empty file.
        if (errno == ENOENT) return ERROR_SUCCESS;
        return errorFromErrno(errno);
    }
    struct stat st {};
    // Opening a folder read-only succeeds, so it is refused here. If fstat itself fails, st is
    // still zeroed, the folder test is false and errno gives the reason.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return errorFromErrno(err);
    }
    char chunk[16384];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return errorFromErrno(err);
        }
        if (n == 0) break;
        bytes.append(chunk, size_t(n));
    }
    exists = true;
    // st was taken before the first read, so a write during the reading that alters size or time
    // shows up as a different identity later.
    if (identity) *identity = identityOf(st);
    if (fdOut)
        *fdOut = fd;
    else
        ::close(fd);
    return ERROR_SUCCESS;
}

uint32_t replaceFile(const std::filesystem::path& path, std::string_view bytes,
                     FileIdentity* identity, int* fdOut) {
    mode_t mode = 0644;
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;

    // The temp file lies beside the target because rename cannot cross file systems.
    std::string tmpl = path.string() + ".~XXXXXX";
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return errorFromErrno(errno);
    uint32_t rc = ERROR_SUCCESS;
    // mkostemp creates the file with mode 0600, so the target's mode has to be set explicitly.
    if (::fchmod(fd, mode) != 0) rc = errorFromErrno(errno);
    if (rc == ERROR_SUCCESS) rc = writeAll(fd, bytes);
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // a file with missing content.
    if (rc == ERROR_SUCCESS && ::fdatasync(fd) != 0) rc = errorFromErrno(errno);
    if (rc == ERROR_SUCCESS && ::rename(tmpl.c_str(), path.c_str()) != 0)
        rc = errorFromErrno(errno);
    if (rc != ERROR_SUCCESS) {
        ::unlink(tmpl.c_str());
        ::close(fd);
        return rc;
    }
    struct stat st {};
    // The descriptor follows the file through the rename, so this describes what path now names,
    // even if another writer replaces it right after.
    if (identity && ::fstat(fd, &st) == 0) *identity = identityOf(st);
    if (fdOut)
        *fdOut = fd;
    else
        ::close(fd);
    return ERROR_SUCCESS;
}

}  // namespace win::storage
