// One open disk file for the text file stream: binary, unbuffered (every write goes to the
// system at once, so a flush has nothing left to do), positioned reads and writes of up to
// 4 GB - 1 bytes per call. Not thread-safe: the stream object holds its lock around it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace scrivel {

class DiskFile {
  public:
    enum class Mode {
        ReadExisting,       // read only; the file must exist
        ReadWriteExisting,  // read and write; the file must exist
        ReadWriteCreate,    // read and write; created, or truncated to empty
    };

    DiskFile() = default;
    ~DiskFile() { close(); }
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    // Closes any open file first. A directory is refused like a missing file.
    bool open(const std::filesystem::path& path, Mode mode);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // Bytes moved; `failed` when the system refused before all were moved. A read that meets
    // the end of the file is not a failure: it moves fewer bytes.
    struct Transfer {
        uint32_t count = 0;
        bool failed = false;
    };
    Transfer read(void* buffer, uint32_t size);
    Transfer write(const void* data, uint32_t size);

    // The new position, or nothing when the move is refused (no file, before the start).
    std::optional<uint64_t> seek(int64_t offset, int whence);
    bool truncate(uint64_t size);

  private:
    int fd_ = -1;
};

}  // namespace scrivel
