/*
 * Keeps each hive's tree in step with its file and runs callbacks on it. read and modify both go
 * through refreshLocked, which parses the file again only when its identity has changed. modify
 * takes the mutex and the file lock, then modifyLocked runs the callback and writeLocked saves the
 * result; a thread in a batch holds both locks already and leaves the write to endBatch.
 * writeLocked adopts the descriptor and identity of the file it wrote, so a process does not
 * reload its own change.
 */
#include "registry_store.h"

#include "win/error.h"
#include "win/install_root.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace win::registry_detail {
namespace {

std::filesystem::path hiveFile(RegHive hive) {
    return registryDirectory() / (std::string(regHiveName(hive)) + ".reg");
}

// The lock is a file of its own because each write replaces the hive file, and a lock on that one
// would stay with the old inode.
std::filesystem::path lockFile(const std::filesystem::path& file) {
    return std::filesystem::path(file.string() + ".lock");
}

// Moves a corrupt hive file out of the way under a name that says what it is and when.
uint32_t setCorruptFileAside(const std::filesystem::path& file) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".corrupt-%lld-%d", static_cast<long long>(::time(nullptr)),
                  static_cast<int>(::getpid()));
    std::filesystem::path aside(file.string() + suffix);
    if (::rename(file.c_str(), aside.c_str()) != 0) return storage::errorFromErrno(errno);
    std::fprintf(stderr, "registry: %s could not be read; kept as %s, hive started empty\n",
                 file.c_str(), aside.c_str());
    return ERROR_SUCCESS;
}

}  // namespace

HiveStore& HiveStore::forHive(RegHive hive) {
    // Process-wide by nature: the process's view of each hive file and its volatile keys.
    static std::mutex mapMutex;
    static std::map<std::filesystem::path, std::unique_ptr<HiveStore>> stores;
    std::filesystem::path file = hiveFile(hive);
    std::lock_guard lock(mapMutex);
    auto& slot = stores[file];
    if (!slot) slot.reset(new HiveStore(file));
    return *slot;
}

HiveStore::HiveStore(std::filesystem::path file) : file_(std::move(file)) {}

HiveStore::~HiveStore() {
    if (fd_ >= 0) ::close(fd_);
}

void HiveStore::forgetFileLocked() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    identity_ = {};
    loaded_ = false;
}

uint32_t HiveStore::refreshLocked() {
    struct stat st {};
    bool exists = ::stat(file_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return storage::errorFromErrno(errno);
    if (loaded_) {
        // An answer is reused when the file is still missing or still the same one, including the
        // answer that it is corrupt.
        if (!exists && fd_ < 0) return corrupt_ ? ERROR_BADDB : ERROR_SUCCESS;
        if (exists && fd_ >= 0 && storage::identityOf(st) == identity_)
            return corrupt_ ? ERROR_BADDB : ERROR_SUCCESS;
    }
    std::string text;
    storage::FileIdentity identity;
    int fd = -1;
    uint32_t rc = storage::readFile(file_, text, exists, &identity, &fd);
    if (rc != ERROR_SUCCESS) return rc;

    // A corrupt file leaves the last good tree (and its volatile keys) in place, unused
    // until the file can be read again.
    RegNode fresh;
    bool ok = parseHive(text, fresh);
    if (ok) {
        // Grafting moves the volatile keys out of root_, so it has to come before root_ is
        // replaced.
        graftVolatileKeys(root_, fresh);
        root_ = std::move(fresh);
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = exists ? fd : -1;
    identity_ = exists ? identity : storage::FileIdentity{};
    loaded_ = true;
    corrupt_ = !ok;
    return corrupt_ ? ERROR_BADDB : ERROR_SUCCESS;
}

uint32_t HiveStore::read(const std::function<uint32_t(RegNode& root)>& fn) {
    std::unique_lock lock(mutex_, std::defer_lock);
    // The mutex is not recursive and a batch already holds it. Outside a batch, fn must not call
    // back into this store, since mutex_ is held while it runs.
    if (!heldByThisThread()) lock.lock();
    uint32_t rc = refreshLocked();
    if (rc != ERROR_SUCCESS) return rc;
    return fn(root_);
}

uint32_t HiveStore::modify(
    const std::function<uint32_t(RegNode& root, bool& persistentChanged)>& fn,
    bool recoverCorrupt) {
    if (heldByThisThread()) return modifyLocked(fn, recoverCorrupt);
    std::lock_guard lock(mutex_);
    storage::FileLock fileLock;
    uint32_t rc = fileLock.acquire(lockFile(file_));
    if (rc != ERROR_SUCCESS) return rc;
    return modifyLocked(fn, recoverCorrupt);
}

uint32_t HiveStore::modifyLocked(
    const std::function<uint32_t(RegNode& root, bool& persistentChanged)>& fn,
    bool recoverCorrupt) {
    uint32_t rc = refreshLocked();
    if (rc == ERROR_BADDB && recoverCorrupt) {
        rc = setCorruptFileAside(file_);
        if (rc != ERROR_SUCCESS) return rc;
        // Forces the next refresh to load again now that the corrupt file is gone from the path.
        // root_ still holds the last good tree, so its volatile keys directly under the root carry
        // over.
        forgetFileLocked();
        rc = refreshLocked();
    }
    if (rc != ERROR_SUCCESS) return rc;

    bool persistentChanged = false;
    rc = fn(root_, persistentChanged);
    // The flag alone decides on the write: when fn fails after changing persistent data, the
    // change is still saved, and a write error replaces fn's result.
    if (!persistentChanged) return rc;
    if (heldByThisThread()) {
        batchDirty_ = true;
        return rc;
    }
    uint32_t writeRc = writeLocked();
    return writeRc != ERROR_SUCCESS ? writeRc : rc;
}

uint32_t HiveStore::writeLocked() {
    storage::FileIdentity identity;
    int fd = -1;
    uint32_t rc = storage::replaceFile(file_, formatHive(root_), &identity, &fd);
    if (rc != ERROR_SUCCESS) {
        // The tree now holds a change the file does not: read the file again next time.
        forgetFileLocked();
        return rc == ERROR_WRITE_FAULT ? ERROR_CANTWRITE : rc;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    identity_ = identity;
    return ERROR_SUCCESS;
}

uint32_t HiveStore::beginBatch() {
    if (heldByThisThread()) {
        ++batchDepth_;
        return ERROR_SUCCESS;
    }
    mutex_.lock();
    batchLock_.emplace();
    uint32_t rc = batchLock_->acquire(lockFile(file_));
    if (rc != ERROR_SUCCESS) {
        batchLock_.reset();
        mutex_.unlock();
        return rc;
    }
    batchDepth_ = 1;
    batchDirty_ = false;
    // Set last, so heldByThisThread is true only once both locks are held.
    batchOwner_ = std::this_thread::get_id();
    return ERROR_SUCCESS;
}

uint32_t HiveStore::endBatch() {
    if (!heldByThisThread()) return ERROR_INVALID_FUNCTION;
    if (--batchDepth_ > 0) return ERROR_SUCCESS;
    uint32_t rc = batchDirty_ ? writeLocked() : ERROR_SUCCESS;
    batchDirty_ = false;
    // The owner is cleared while mutex_ is still held; after the unlock it could wipe out the id
    // of the next batch's thread. A failed write still ends the batch.
    batchOwner_ = std::thread::id();
    batchLock_.reset();
    mutex_.unlock();
    return rc;
}

}  // namespace win::registry_detail
