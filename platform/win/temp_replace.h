// Internal: what the INI files and the registry store share to stay whole between processes.
//
// - FileLock: an exclusive flock on a companion lock file. The data file itself cannot carry
//   the lock because every write replaces it by rename (a lock on the old inode would not stop
//   a writer that opened the new one).
// - replaceFile: writes the bytes to a temp file in the target's folder, flushes it and renames
//   it over the target, so a reader sees the old file or the new one, never a part of either.
// - readFile: the whole file; a missing file is reported apart from a failing one.
//
// The lock order of a caller is: its own process mutex first, then the FileLock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace win::storage {

uint32_t errorFromErrno(int err);

class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();
    // Blocks until the lock is held. The lock file is created when missing.
    uint32_t acquire(const std::filesystem::path& lockPath);
    // Locks a folder itself (no file is created); used where lock files beside the data
    // would be litter, e.g. beside a program's own INI file.
    uint32_t acquireFolder(const std::filesystem::path& folder);

private:
    uint32_t lockOpened(int fd);
    int fd_ = -1;
};

// An open file's identity as far as "has it changed since I read it" is concerned.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity identityOf(const struct stat& st);

// Reads the whole file. exists = false (and ERROR_SUCCESS) when there is no such file.
// When fdOut is given, the open descriptor is handed back instead of closed (the caller
// closes it); identity is filled from the descriptor that was read.
uint32_t readFile(const std::filesystem::path& path, std::string& bytes, bool& exists,
                  FileIdentity* identity = nullptr, int* fdOut = nullptr);

// Replaces path's content with bytes atomically. The mode of an existing file is kept
// (0644 for a new one). When fdOut is given, the new file stays open and is handed back.
uint32_t replaceFile(const std::filesystem::path& path, std::string_view bytes,
                     FileIdentity* identity = nullptr, int* fdOut = nullptr);

}  // namespace win::storage
