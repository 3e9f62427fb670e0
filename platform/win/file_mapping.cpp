/*
 * Provides shared memory by mapping a file descriptor, which belongs either to an unnamed memfd or
 * to a named block with a header before its payload. The handle functions put a mapping into the
 * handle table and look it up there. Each view is recorded by address in a process-wide table and
 * holds its own reference to the mapping. Closing the handle thus leaves the views usable, and the
 * descriptor stays open until the last reference goes.
 */
#include "win/file_mapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "named_block.h"
#include "win/error.h"

namespace win {
namespace {

// Keeps what munmap() needs, since the address handed out may lie inside the mapped range and not
// at its start.
struct View {
    void* base;  // what mmap returned (page-aligned)
    size_t length;
    std::shared_ptr<FileMapping> mapping;
};

// This process's mapped views by the address handed out. Process-wide like the mappings
// themselves; never destroyed.
struct Views {
    std::mutex mutex;
    std::map<const void*, View> byAddress;
};

Views& views() {
    static auto* v = new Views;
    return *v;
}

}  // namespace

// A named block closes its own descriptor, so ownFd_ is set only without one. The test reads
// block_ because the parameter has already been moved from.
FileMapping::FileMapping(std::unique_ptr<detail::NamedBlock> block, int fd, uint64_t payloadOffset,
                         uint64_t size)
    : block_(std::move(block)),
      ownFd_(block_ ? -1 : fd),
      fd_(fd),
      payloadOffset_(payloadOffset),
      size_(size) {}

// Descriptor and size are read first, as `block` is null once it has been moved. The size is the
// block's own, which is what mapView() checks against.
std::shared_ptr<KernelObject> FileMapping::fromBlock(std::unique_ptr<detail::NamedBlock> block) {
    const int fd = block->fd();
    const uint64_t size = block->payloadBytes();
    return std::shared_ptr<FileMapping>(
        new FileMapping(std::move(block), fd, detail::kHeaderBytes, size));
}

FileMapping::~FileMapping() {
    if (ownFd_ >= 0) ::close(ownFd_);
}

std::shared_ptr<FileMapping> FileMapping::create(uint64_t bytes, std::string_view name,
                                                 bool* alreadyExisted) {
    if (alreadyExisted) *alreadyExisted = false;
    if (bytes == 0) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (name.empty()) {
        int fd = ::memfd_create("kavo-mapping", MFD_CLOEXEC);
        // A new memfd is empty; without a length, touching its mapped pages would raise SIGBUS.
        if (fd < 0 || ::ftruncate(fd, off_t(bytes)) != 0) {
            if (fd >= 0) ::close(fd);
            setLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        return std::shared_ptr<FileMapping>(new FileMapping(nullptr, fd, 0, bytes));
    }
    const std::function<void(detail::SharedHeader&)> init = [](detail::SharedHeader&) {};
    bool existed = false;
    auto object = detail::attachNamed(name, detail::NamedKind::mapping, bytes, &init,
                                      &FileMapping::fromBlock, existed);
    if (alreadyExisted) *alreadyExisted = existed;
    return std::static_pointer_cast<FileMapping>(object);
}

std::shared_ptr<FileMapping> FileMapping::open(std::string_view name) {
    bool existed = false;
    auto object = detail::attachNamed(name, detail::NamedKind::mapping, 0, nullptr,
                                      &FileMapping::fromBlock, existed);
    return std::static_pointer_cast<FileMapping>(object);
}

void* mapView(const std::shared_ptr<FileMapping>& mapping, uint64_t offset, size_t bytes) {
    // The offset test comes first so that the subtraction cannot wrap. With a size of 100 and an
    // offset of 90, 11 bytes are refused, and 0 bytes means the remaining 10.
    if (!mapping || offset >= mapping->size_ || bytes > mapping->size_ - offset) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bytes == 0) bytes = size_t(mapping->size_ - offset);
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    const uint64_t at = mapping->payloadOffset_ + offset;
    // mmap() accepts only page-aligned offsets, so the mapping starts earlier and the view is
    // moved forward. With 4096-byte pages and `at` 5000, it starts at 4096, is 904 bytes longer,
    // and the view is base + 904.
    const uint64_t aligned = at - at % page;
    const size_t length = size_t(at - aligned) + bytes;
    void* base =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, mapping->fd_, off_t(aligned));
    if (base == MAP_FAILED) {
        setLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* view = static_cast<char*>(base) + (at - aligned);
    auto& v = views();
    std::lock_guard lock(v.mutex);
    v.byAddress[view] = View{base, length, mapping};
    return view;
}

// Takes exactly the address mapView() returned; one inside the view is refused.
bool unmapView(const void* view) {
    View unmapping{};
    {
        auto& v = views();
        std::lock_guard lock(v.mutex);
        auto it = v.byAddress.find(view);
        if (it == v.byAddress.end()) {
            setLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        // The entry must go before munmap(): afterwards another thread's mapView() may get the
        // same address and register it.
        unmapping = std::move(it->second);
        v.byAddress.erase(it);
    }
    ::munmap(unmapping.base, unmapping.length);
    return true;  // the mapping may close here, as `unmapping` goes
}

Handle createFileMapping(uint64_t bytes, std::string_view name) {
    bool existed = false;
    auto mapping = FileMapping::create(bytes, name, &existed);
    if (!mapping) return 0;
    Handle h = addHandle(std::move(mapping));
    // Set on success too, and last, so that the caller can tell a new mapping from one that
    // already existed.
    setLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

Handle openFileMapping(std::string_view name) {
    // addHandle() turns the null of a failed open into handle 0.
    return addHandle(FileMapping::open(name));
}

void* mapViewOfFile(Handle mapping, uint64_t offset, size_t bytes) {
    auto m = handleObjectAs<FileMapping>(mapping);
    return m ? mapView(m, offset, bytes) : nullptr;
}

bool unmapViewOfFile(const void* view) {
    return unmapView(view);
}

}  // namespace win
