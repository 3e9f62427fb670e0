// Internal: one hive as this process sees it, kept in step with its file.
//
// The process keeps one HiveStore per hive file (so per install root and hive). It holds the
// parsed tree with this process's volatile keys grafted in, and the descriptor of the file it
// parsed: holding that descriptor keeps the inode alive, so (device, inode, size, mtime) of the
// file now at the path differ from the cached ones whenever another process replaced it.
//
// A batch (RegBatch) is a thread holding both locks from its start to its end; its changes
// mark the tree dirty, and the file is written once when the outermost batch ends.
//
// Lock order: HiveStore::mutex_ (process) -> the hive's FileLock (between processes).
#pragma once

#include "registry_tree.h"
#include "temp_replace.h"
#include "win/registry.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace win::registry_detail {

class HiveStore {
public:
    static HiveStore& forHive(RegHive hive);

    // Runs fn on the current tree, read-only. ERROR_BADDB when the file is corrupt.
    uint32_t read(const std::function<uint32_t(RegNode& root)>& fn);

    // Runs fn under the file lock on the current tree; fn sets persistentChanged when it
    // changed anything that lives in the file, which is then rewritten (at the end of the
    // batch, when the calling thread holds one). With
    // recoverCorrupt a corrupt file is moved aside and the hive starts empty; without, a
    // corrupt file gives ERROR_BADDB and fn does not run.
    uint32_t modify(const std::function<uint32_t(RegNode& root, bool& persistentChanged)>& fn,
                    bool recoverCorrupt);

    // The calling thread holds the hive until the matching endBatch; batches nest. The
    // outermost endBatch writes the file when a change in the batch asked for it and gives
    // the result of that write.
    uint32_t beginBatch();
    uint32_t endBatch();

    ~HiveStore();

private:
    explicit HiveStore(std::filesystem::path file);
    bool heldByThisThread() const { return batchOwner_.load() == std::this_thread::get_id(); }
    uint32_t refreshLocked();
    void forgetFileLocked();
    uint32_t modifyLocked(
        const std::function<uint32_t(RegNode& root, bool& persistentChanged)>& fn,
        bool recoverCorrupt);
    uint32_t writeLocked();

    std::mutex mutex_;
    std::filesystem::path file_;
    RegNode root_;
    int fd_ = -1;                 // the file root_ was parsed from; -1: none (missing file)
    storage::FileIdentity identity_;
    bool loaded_ = false;
    bool corrupt_ = false;

    // The batch: its thread (set and cleared by that thread alone, read by any), and what
    // only that thread touches while it holds mutex_.
    std::atomic<std::thread::id> batchOwner_{};
    int batchDepth_ = 0;
    bool batchDirty_ = false;
    std::optional<storage::FileLock> batchLock_;
};

}  // namespace win::registry_detail
