// The backing store of a named object shared between processes: one file per name under
// <runtime>/objects, mapped by every process that holds the object open. Private to the
// kernel-object sources.
//
// File: a header page (SharedHeader below: kind, name, and the state of a named mutex, event
// or semaphore) followed by the payload of a file mapping. SharedHeader holds process-shared
// pthread and futex words, so it is a native struct shared only between processes of this
// build, never a file format: nothing outside this layer reads it.
//
// Names. The file name is a readable prefix of the object name plus a 64-bit hash of the whole
// name; the full name is kept in the header and compared on open, so any characters are
// allowed. One name space per install root; events, mutexes, semaphores and mappings share it
// as they do on the platform (a name of another kind is refused).
//
// Lifetime. Every holder keeps a shared flock on the file for as long as it has the object
// open; the kernel drops it when the holder closes or dies. Creating and opening run under an
// exclusive flock on <runtime>/objects/.guard: a creator that can take an exclusive flock on the
// object's file knows that nobody holds it, so it starts the object fresh, even if the file
// was left behind by holders that crashed. The last holder to close removes the file. Opening
// a name that nobody holds fails as "not found".
//
// One object per name per process: a second create or open of a name this process already
// holds returns the same C++ object (attachNamed below). Besides matching the platform (one
// kernel object, many handles), it keeps a robust mutex locked and unlocked through one
// address, which the C library's per-thread list of robust mutexes relies on.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "win/handle.h"

namespace win::detail {

enum class NamedKind : uint32_t { mutex = 1, event = 2, semaphore = 3, mapping = 4 };

inline constexpr size_t kMaxObjectNameBytes = 2048;

struct SharedHeader {
    uint32_t magic;
    uint32_t kind;  // NamedKind
    uint64_t payloadBytes;
    uint32_t nameBytes;
    char name[kMaxObjectNameBytes];

    pthread_mutex_t mutex;  // named mutex: robust, recursive, process-shared
    // Events and semaphores: accessed with std::atomic_ref only. `generation` is the futex
    // word that waiters sleep on; every state change that may wake someone increments it.
    alignas(4) uint32_t generation;
    alignas(4) uint32_t signalled;
    uint32_t manualReset;
    alignas(4) int32_t count;
    int32_t maximum;
};

inline constexpr size_t kHeaderBytes = 4096;
static_assert(sizeof(SharedHeader) <= kHeaderBytes);

class NamedBlock {
  public:
    // With `init`: creates the named object, or opens it when some process holds it; `init`
    // runs only for a new object, on a zeroed header, before any other process can open it,
    // and `created` tells which happened. Without `init`: opens an object some process holds,
    // ERROR_FILE_NOT_FOUND when none does. Null with lastError() set on failure:
    // ERROR_INVALID_HANDLE when the name belongs to another kind, ERROR_INVALID_PARAMETER for
    // an empty or too long name.
    static std::unique_ptr<NamedBlock> attach(std::string_view name, NamedKind kind,
                                              uint64_t payloadBytes,
                                              const std::function<void(SharedHeader&)>* init,
                                              bool& created);

    ~NamedBlock();
    NamedBlock(const NamedBlock&) = delete;
    NamedBlock& operator=(const NamedBlock&) = delete;

    SharedHeader& header() { return *header_; }
    uint64_t payloadBytes() const { return header_->payloadBytes; }
    int fd() const { return fd_; }

  private:
    NamedBlock(int fd, SharedHeader* header, std::filesystem::path file,
               std::filesystem::path guard);

    int fd_;
    SharedHeader* header_;
    std::filesystem::path file_;
    std::filesystem::path guard_;
};

// The object of `name` in this process, made by `make` around a newly attached block when
// this process did not hold it yet. With `init` the object is created when no process holds
// it (see NamedBlock::attach); without, it must exist. `existed` tells whether the name
// was already there (in this process or another). Null with lastError() set on failure.
using NamedMaker = std::function<std::shared_ptr<KernelObject>(std::unique_ptr<NamedBlock>)>;
std::shared_ptr<KernelObject> attachNamed(std::string_view name, NamedKind kind,
                                          uint64_t payloadBytes,
                                          const std::function<void(SharedHeader&)>* init,
                                          const NamedMaker& make, bool& existed);

}  // namespace win::detail
