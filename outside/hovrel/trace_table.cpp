// Trace handles and files. A file is opened for appending when its first handle opens and
// stays open until its last handle closes; every line goes out with one write call, so a
// reader (or a crash) never finds a line half in the buffer.
#include "trace_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>

#include "win/install_root.h"

namespace hovrel {
namespace {

namespace fs = std::filesystem;

// One file on disk, shared by every handle that names it.
class TraceFile {
  public:
    explicit TraceFile(fs::path path) : path_(std::move(path)) {}
    ~TraceFile() { closeFile(); }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    const fs::path& path() const { return path_; }

    bool open() {
        if (fd_ >= 0) return true;
        std::error_code ec;
        fs::create_directories(path_.parent_path(), ec);
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd_ < 0) return false;
        struct stat st {};
        size_ = ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
        if (size_ == 0 && !header_.empty()) writeRaw(header_);
        return true;
    }

    bool write(std::string_view bytes) {
        if (!open()) return false;  // tried again with the next line
        bool ok = writeRaw(bytes);
        if (limit_ != 0 && size_ >= limit_) rollOver();
        return ok;
    }

    void setLimit(uint32_t bytes) { limit_ = bytes; }

    void setHeader(std::string_view header) {
        header_ = header;
        if (fd_ >= 0 && size_ == 0 && !header_.empty()) writeRaw(header_);
    }

  private:
    bool writeRaw(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) return false;
            size_ += static_cast<uint64_t>(n);
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // "<stem>old<ext>" beside the file; the next write starts a new file with the header.
    void rollOver() {
        closeFile();
        fs::path old =
            path_.parent_path() / (path_.stem().string() + "old" + path_.extension().string());
        std::error_code ec;
        fs::remove(old, ec);
        fs::rename(path_, old, ec);
    }

    void closeFile() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        size_ = 0;
    }

    fs::path path_;
    int fd_ = -1;
    uint64_t size_ = 0;
    uint32_t limit_ = 0;  // bytes; 0 none
    std::string header_;
};

struct HandleRecord {
    std::shared_ptr<TraceFile> file;
    std::string fileName;
    uint32_t mask = 0xFFFFFFFFu;
};

struct Table {
    std::mutex mutex;
    std::map<int32_t, HandleRecord> handles;             // guarded by mutex
    std::map<fs::path, std::weak_ptr<TraceFile>> files;  // guarded by mutex
    int32_t next = 1;                                    // guarded by mutex
};

Table& table() {
    static Table t;
    return t;
}

fs::path fileKey(const fs::path& path) {
    std::error_code ec;
    fs::path key = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? path : key;
}

// The shared file of that path, opened; null when it cannot be opened.
std::shared_ptr<TraceFile> acquireLocked(Table& t, const fs::path& path) {
    fs::path key = fileKey(path);
    std::shared_ptr<TraceFile> file = t.files[key].lock();
    if (!file) {
        file = std::make_shared<TraceFile>(key);
        if (!file->open()) {
            t.files.erase(key);
            return nullptr;
        }
        t.files[key] = file;
    }
    return file;
}

void releaseLocked(Table& t, std::shared_ptr<TraceFile>& file) {
    fs::path key = file->path();
    file.reset();
    auto it = t.files.find(key);
    if (it != t.files.end() && it->second.expired()) t.files.erase(it);
}

int32_t nextIdLocked(Table& t) {
    int32_t id = t.next;
    t.next = t.next == INT32_MAX ? 1 : t.next + 1;
    return id;
}

HandleRecord* findLocked(Table& t, int32_t handle) {
    auto it = t.handles.find(handle);
    return it == t.handles.end() ? nullptr : &it->second;
}

}  // namespace

fs::path folderOf(const char* path) {
    if (path == nullptr || *path == '\0') return fs::current_path();
    return win::toNativePath(path);
}

int32_t openHandle(const fs::path& folder, std::string_view fileName) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    std::shared_ptr<TraceFile> file = acquireLocked(t, folder / win::toNativePath(fileName));
    if (!file) return kNoHandle;
    int32_t id = nextIdLocked(t);
    t.handles[id] = HandleRecord{std::move(file), std::string(fileName), 0xFFFFFFFFu};
    return id;
}

namespace {

// Runs action(table, record) under the table's lock; false for a handle that is not open.
template <class Action>
bool withRecord(int32_t handle, Action action) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    HandleRecord* record = findLocked(t, handle);
    return record != nullptr && action(t, *record);
}

}  // namespace

bool closeHandle(int32_t handle) {
    return withRecord(handle, [handle](Table& t, HandleRecord& record) {
        releaseLocked(t, record.file);
        t.handles.erase(handle);
        return true;
    });
}

bool write(int32_t handle, int32_t level, std::string_view bytes) {
    return withRecord(handle, [&](Table&, HandleRecord& record) {
        if (level != 0 && (static_cast<uint32_t>(level) & record.mask) == 0) return true;
        return record.file->write(bytes);
    });
}

bool writeAlways(int32_t handle, std::string_view bytes) {
    return write(handle, 0, bytes);
}

bool setLevel(int32_t handle, uint32_t mask) {
    return withRecord(handle, [mask](Table&, HandleRecord& record) {
        record.mask = mask;
        return true;
    });
}

uint32_t level(int32_t handle) {
    uint32_t mask = 0;
    withRecord(handle, [&mask](Table&, HandleRecord& record) {
        mask = record.mask;
        return true;
    });
    return mask;
}

bool movePath(int32_t handle, const fs::path& folder) {
    return withRecord(handle, [&folder](Table& t, HandleRecord& record) {
        std::shared_ptr<TraceFile> file =
            acquireLocked(t, folder / win::toNativePath(record.fileName));
        if (!file) return false;  // the handle keeps its old file
        releaseLocked(t, record.file);
        record.file = std::move(file);
        return true;
    });
}

bool setSizeLimit(int32_t handle, uint32_t bytes) {
    return withRecord(handle, [bytes](Table&, HandleRecord& record) {
        record.file->setLimit(bytes);
        return true;
    });
}

bool setHeader(int32_t handle, std::string_view header) {
    return withRecord(handle, [header](Table&, HandleRecord& record) {
        record.file->setHeader(header);
        return true;
    });
}

}  // namespace hovrel
