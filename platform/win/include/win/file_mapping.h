// File mappings: shared memory backed by the paging file, as the platform makes them for
// tables and trace windows that several processes read and write.
//
// A named mapping is shared by every process of the install root that creates or opens the
// name; it lives while a process holds a handle or a mapped view of it (see
// win/named_objects.h for the name space and lifetime rules, which mappings share with named
// mutexes, events and semaphores). A new mapping is zero-filled; a create that finds the name
// already there opens it with its existing size and reports so, which tells a first creator
// from the others. An unnamed mapping belongs to this process alone.
//
// Views are plain pointers into the shared memory. What a view holds is the caller's format:
// layouts that other programs read are written byte by byte (base/byte_order.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "win/handle.h"

namespace win {

namespace detail {
class NamedBlock;
}

class FileMapping : public KernelObject {
  public:
    // `bytes` > 0 (else null and ERROR_INVALID_PARAMETER). With a name the mapping is created
    // or, when some process holds it, opened with its own size (`alreadyExisted` true).
    static std::shared_ptr<FileMapping> create(uint64_t bytes, std::string_view name = {},
                                               bool* alreadyExisted = nullptr);
    // Null and ERROR_FILE_NOT_FOUND when no process holds the name.
    static std::shared_ptr<FileMapping> open(std::string_view name);

    ~FileMapping() override;
    uint64_t size() const { return size_; }

  private:
    friend void* mapView(const std::shared_ptr<FileMapping>&, uint64_t, size_t);
    FileMapping(std::unique_ptr<detail::NamedBlock> block, int fd, uint64_t payloadOffset,
                uint64_t size);
    static std::shared_ptr<KernelObject> fromBlock(std::unique_ptr<detail::NamedBlock> block);

    std::unique_ptr<detail::NamedBlock> block_;  // named mappings
    int ownFd_;                                  // unnamed mappings (memfd), else -1
    int fd_;
    uint64_t payloadOffset_;  // where the mapping's bytes start in fd_
    uint64_t size_;
};

// Maps `bytes` of the mapping from `offset` (0 = to the end) for reading and writing. The view
// keeps the mapping alive until unmapView. Null and ERROR_INVALID_PARAMETER when the range
// does not lie inside the mapping.
void* mapView(const std::shared_ptr<FileMapping>& mapping, uint64_t offset = 0, size_t bytes = 0);
// False and ERROR_INVALID_PARAMETER when `view` is not an address mapView returned.
bool unmapView(const void* view);

// ---- The handle face ----
// createFileMapping sets lastError() to ERROR_ALREADY_EXISTS when it opened an existing named
// mapping, ERROR_SUCCESS when it made a new one; 0 on failure.
Handle createFileMapping(uint64_t bytes, std::string_view name = {});
Handle openFileMapping(std::string_view name);
void* mapViewOfFile(Handle mapping, uint64_t offset = 0, size_t bytes = 0);
bool unmapViewOfFile(const void* view);

}  // namespace win
