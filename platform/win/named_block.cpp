#include "named_block.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "win/error.h"
#include "win/install_root.h"

namespace win::detail {
namespace {

constexpr uint32_t kMagic = 0x4B4F424Au;  // "JBOK"

uint64_t fnv1a64(std::string_view s) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Readable prefix (letters, digits, '_' and '-'; others become '_') and the hash of the name.
std::string fileNameOf(std::string_view name) {
    std::string out;
    for (char c : name.substr(0, 40)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-';
        out += plain ? c : '_';
    }
    char hash[20];
    std::snprintf(hash, sizeof hash, "-%016llx", static_cast<unsigned long long>(fnv1a64(name)));
    return out + hash;
}

uint32_t errnoToError(int e) {
    switch (e) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case ENOMEM:
        case ENOSPC:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_GEN_FAILURE;
    }
}

int flockRetry(int fd, int op) {
    int r;
    do r = ::flock(fd, op);
    while (r != 0 && errno == EINTR);
    return r;
}

// Holds the exclusive flock on the guard file for one create, open or close.
class GuardLock {
  public:
    explicit GuardLock(const std::filesystem::path& guard)
        : fd_(::open(guard.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ >= 0 && flockRetry(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~GuardLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    GuardLock(const GuardLock&) = delete;
    GuardLock& operator=(const GuardLock&) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_;
};

// True when no process holds the file: an exclusive flock on a fresh descriptor succeeds.
// The flock stays on `fd` (the caller closes or downgrades it).
bool nobodyHolds(int fd) {
    return flockRetry(fd, LOCK_EX | LOCK_NB) == 0;
}

void fail(uint32_t error) {
    setLastError(error);
}

}  // namespace

NamedBlock::NamedBlock(int fd, SharedHeader* header, std::filesystem::path file,
                       std::filesystem::path guard)
    : fd_(fd), header_(header), file_(std::move(file)), guard_(std::move(guard)) {}

std::unique_ptr<NamedBlock> NamedBlock::attach(std::string_view name, NamedKind kind,
                                               uint64_t payloadBytes,
                                               const std::function<void(SharedHeader&)>* init,
                                               bool& created) {
    created = false;
    if (name.empty() || name.size() > kMaxObjectNameBytes) {
        fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto dir = runtimeDirectory() / "objects";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const auto guardPath = dir / ".guard";
    const auto file = dir / fileNameOf(name);

    GuardLock guard(guardPath);
    if (!guard.held()) {
        fail(errnoToError(errno));
        return nullptr;
    }
    const int flags = O_RDWR | O_CLOEXEC | (init ? O_CREAT : 0);
    int fd = ::open(file.c_str(), flags, 0600);
    if (fd < 0) {
        fail(errnoToError(errno));
        return nullptr;
    }
    auto closeFail = [&](uint32_t error) {
        ::close(fd);
        fail(error);
        return nullptr;
    };

    if (nobodyHolds(fd)) {
        if (!init) {
            // Left behind by holders that are all gone: the object no longer exists.
            ::unlink(file.c_str());
            return closeFail(ERROR_FILE_NOT_FOUND);
        }
        if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, off_t(kHeaderBytes + payloadBytes)) != 0)
            return closeFail(errnoToError(errno));
        void* p = ::mmap(nullptr, kHeaderBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) return closeFail(errnoToError(errno));
        auto* h = static_cast<SharedHeader*>(p);
        h->kind = uint32_t(kind);
        h->payloadBytes = payloadBytes;
        h->nameBytes = uint32_t(name.size());
        std::memcpy(h->name, name.data(), name.size());
        (*init)(*h);
        h->magic = kMagic;
        // Downgrade to a holder's shared flock; nobody can slip in while the guard is held.
        flockRetry(fd, LOCK_SH);
        created = true;
        return std::unique_ptr<NamedBlock>(new NamedBlock(fd, h, file, guardPath));
    }

    // Somebody holds it: join them. Their flocks are shared, so this does not block.
    if (flockRetry(fd, LOCK_SH) != 0) return closeFail(errnoToError(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || uint64_t(st.st_size) < kHeaderBytes)
        return closeFail(ERROR_INVALID_HANDLE);
    void* p = ::mmap(nullptr, kHeaderBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return closeFail(errnoToError(errno));
    auto* h = static_cast<SharedHeader*>(p);
    if (h->magic != kMagic || h->kind != uint32_t(kind) || h->nameBytes != name.size() ||
        std::memcmp(h->name, name.data(), name.size()) != 0 ||
        uint64_t(st.st_size) < kHeaderBytes + h->payloadBytes) {
        ::munmap(p, kHeaderBytes);
        return closeFail(ERROR_INVALID_HANDLE);
    }
    return std::unique_ptr<NamedBlock>(new NamedBlock(fd, h, file, guardPath));
}

NamedBlock::~NamedBlock() {
    ::munmap(header_, kHeaderBytes);
    GuardLock guard(guard_);
    ::close(fd_);
    if (!guard.held()) return;
    // The last holder removes the file; a later create starts afresh either way.
    int probe = ::open(file_.c_str(), O_RDWR | O_CLOEXEC);
    if (probe < 0) return;
    if (nobodyHolds(probe)) ::unlink(file_.c_str());
    ::close(probe);
}

namespace {

// This process's named objects by install root and name. Process-wide by nature (one kernel
// object per name); never destroyed, as objects may still close from static destructors.
struct Registry {
    std::mutex mutex;
    struct Entry {
        NamedKind kind;
        std::weak_ptr<KernelObject> object;
    };
    std::map<std::string, Entry> entries;
};

Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

}  // namespace

std::shared_ptr<KernelObject> attachNamed(std::string_view name, NamedKind kind,
                                          uint64_t payloadBytes,
                                          const std::function<void(SharedHeader&)>* init,
                                          const NamedMaker& make, bool& existed) {
    existed = false;
    const std::string key = runtimeDirectory().string() + '\0' + std::string(name);
    auto& r = registry();
    // Held across the attach so that two threads of this process make one object per name.
    std::lock_guard lock(r.mutex);
    auto it = r.entries.find(key);
    if (it != r.entries.end()) {
        if (auto object = it->second.object.lock()) {
            if (it->second.kind != kind) {
                setLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            existed = true;
            return object;
        }
        r.entries.erase(it);
    }
    bool created = false;
    auto block = NamedBlock::attach(name, kind, payloadBytes, init, created);
    if (!block) return nullptr;
    auto object = make(std::move(block));
    if (!object) return nullptr;
    std::erase_if(r.entries, [](const auto& e) { return e.second.object.expired(); });
    r.entries[key] = {kind, object};
    existed = !created;
    return object;
}

}  // namespace win::detail
