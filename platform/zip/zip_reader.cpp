// Unzip and listing (see zip/control.h for the rules).
//
// Safety of extraction (zip-slip): every entry that the call takes is checked before anything
// is written. A name that could land outside the extraction folder (absolute, a drive, a ".."
// step) or an entry stored as a symbolic link fails the whole call with ZR_UNSAFE_NAME. While
// writing, no existing symbolic link below the folder is followed: folders are made step by
// step and a link in the way is refused, and a file is written under a fresh name
// (O_EXCL | O_NOFOLLOW) and renamed over its target, which replaces a link rather than
// writing through it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "entry_names.h"
#include "libzip_util.h"
#include "zip_job.h"

namespace zipctl {
namespace {

namespace fs = std::filesystem;

// The most memory an entry unzipped into memory reserves before its data arrives.
constexpr zip_uint64_t kMemoryReserveLimit = zip_uint64_t(1) << 20;

struct Taken {
    zip_uint64_t index = 0;
    zip_stat_t stat{};
    std::string name;
    bool folder = false;
    fs::path relative;  // below the extraction folder
};

bool isFolderName(const std::string& name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

bool isSymbolicLink(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// The entries the list takes, in archive order.
std::vector<Taken> entriesTaken(zip_t* archive, const std::vector<std::string>& patterns) {
    std::vector<Taken> out;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        Taken entry;
        entry.index = zip_uint64_t(i);
        if (zip_stat_index(archive, entry.index, 0, &entry.stat) != 0 || !entry.stat.name) continue;
        entry.name = entry.stat.name;
        entry.folder = isFolderName(entry.name);
        if (entrySelected(patterns, entry.name)) out.push_back(std::move(entry));
    }
    return out;
}

// Makes `relative` below `root` one step at a time; a symbolic link in the way is refused
// (ZR_UNSAFE_NAME), another non-folder ZR_WRITE_FILE.
ZipResult makeFolders(const fs::path& root, const fs::path& relative) {
    fs::path at = root;
    for (const fs::path& step : relative) {
        at /= step;
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0) {
            if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) return ZR_WRITE_FILE;
            if (::lstat(at.c_str(), &info) != 0) return ZR_WRITE_FILE;
        }
        if (S_ISLNK(info.st_mode)) return ZR_UNSAFE_NAME;
        if (!S_ISDIR(info.st_mode)) return ZR_WRITE_FILE;
    }
    return ZR_OK;
}

// An entry opened for reading, closed when its owner goes, whichever way the reading ends (a
// sink that runs out of memory included): an entry left open would hold libzip's sources, and
// the archive's file with them, for the archive's life.
class OpenEntry {
  public:
    explicit OpenEntry(zip_file_t* file) : file_(file) {}
    ~OpenEntry() {
        if (file_) zip_fclose(file_);
    }
    OpenEntry(const OpenEntry&) = delete;
    OpenEntry& operator=(const OpenEntry&) = delete;
    zip_file_t* get() const { return file_; }

  private:
    zip_file_t* file_;
};

// Streams one entry into `sink(bytes, count)`; the libzip failure as a result code.
template <class Sink>
ZipResult readEntry(zip_t* archive, zip_uint64_t index, Sink&& sink) {
    const OpenEntry entry(zip_fopen_index(archive, index, 0));
    zip_file_t* file = entry.get();
    if (!file) return resultOfLibzip(zip_error_code_zip(zip_get_error(archive)), ZR_DAMAGED);
    char buffer[64 * 1024];
    ZipResult result = ZR_OK;
    for (;;) {
        const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
        if (got < 0) {
            result = resultOfLibzip(zip_error_code_zip(zip_file_get_error(file)), ZR_DAMAGED);
            break;
        }
        if (got == 0) break;
        if (!sink(buffer, size_t(got))) {
            result = ZR_WRITE_FILE;
            break;
        }
    }
    return result;
}

ZipResult writeFile(zip_t* archive, const Taken& entry, const fs::path& target) {
    const fs::path part = target.parent_path() / ("." + target.filename().string() +
                                                  ".kavo_zip_part_" + std::to_string(::getpid()));
    ::unlink(part.c_str());  // a part left by an earlier crash (a link is removed, not followed)
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return ZR_WRITE_FILE;
    ZipResult result = readEntry(archive, entry.index, [&](const char* bytes, size_t count) {
        while (count > 0) {
            const ssize_t written = ::write(fd, bytes, count);
            if (written < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            bytes += written;
            count -= size_t(written);
        }
        return true;
    });
    if (::close(fd) != 0 && result == ZR_OK) result = ZR_WRITE_FILE;
    if (result == ZR_OK && ::rename(part.c_str(), target.c_str()) != 0) result = ZR_WRITE_FILE;
    if (result != ZR_OK) ::unlink(part.c_str());
    return result;
}

EntryFacts factsOf(zip_t* archive, const Taken& entry, int32_t taken) {
    EntryFacts facts;
    facts.name = entry.name;
    facts.index = entry.index;
    facts.size = entry.stat.size;
    facts.compressedSize = entry.stat.comp_size;
    facts.method = int32_t(entry.stat.comp_method);
    facts.encrypted = entry.stat.encryption_method != ZIP_EM_NONE;
    facts.crc = entry.stat.crc;
    facts.modified = int64_t(entry.stat.mtime);
    zip_uint8_t system = 0;
    zip_file_get_external_attributes(archive, entry.index, 0, &system, &facts.attributes);
    zip_uint32_t length = 0;
    if (const char* comment = zip_file_get_comment(archive, entry.index, &length, 0))
        facts.comment.assign(comment, length);
    facts.entriesTaken = taken;
    return facts;
}

}  // namespace

ZipResult runUnzip(const ZipJob& job, ZipEvents& events) {
    if (job.archive.empty()) return ZR_NO_ARCHIVE_NAME;
    if (job.spanning && !events.insertDisk(1)) return ZR_DISK_NOT_INSERTED;
    ZipResult result = ZR_OK;
    ArchiveHandle archive = openForReading(job.archive, result);
    if (!archive) return result;
    if (!job.password.empty()) zip_set_default_password(archive.get(), job.password.c_str());

    std::vector<Taken> taken = entriesTaken(archive.get(), job.files);
    if (taken.empty()) return ZR_NOTHING_TO_DO;
    for (Taken& entry : taken) {
        std::optional<fs::path> relative = safeRelativePath(entry.name);
        if (!relative || isSymbolicLink(archive.get(), entry.index)) {
            events.warning(entry.name, ZR_UNSAFE_NAME);
            return ZR_UNSAFE_NAME;
        }
        entry.relative = job.preservePaths ? *relative : relative->filename();
    }

    bool rootReady = false;
    auto prepareRoot = [&]() -> ZipResult {
        if (rootReady) return ZR_OK;
        if (job.extractFolder.empty()) return ZR_NO_EXTRACT_FOLDER;
        std::error_code ec;
        fs::create_directories(job.extractFolder, ec);
        if (!fs::is_directory(job.extractFolder, ec)) return ZR_WRITE_FILE;
        rootReady = true;
        return ZR_OK;
    };

    int32_t count = 0;
    for (const Taken& entry : taken) {
        if (entry.folder) {
            if (!job.preservePaths || job.extractFolder.empty()) continue;
            if ((result = prepareRoot()) != ZR_OK) return result;
            if ((result = makeFolders(job.extractFolder, entry.relative)) != ZR_OK) return result;
            continue;
        }
        const FileDecision decision = events.beforeFile(factsOf(archive.get(), entry, ++count));
        if (decision.skip) continue;
        if (decision.destination == ZIP_DEST_MEMORY) {
            // The size the archive declares is outside input: reserve no more than a
            // reasonable part of it up front, and let the data that really comes grow the rest.
            std::vector<uint8_t> data;
            data.reserve(size_t(std::min<zip_uint64_t>(entry.stat.size, kMemoryReserveLimit)));
            result = readEntry(archive.get(), entry.index, [&](const char* bytes, size_t n) {
                data.insert(data.end(), bytes, bytes + n);
                return true;
            });
            if (result != ZR_OK) return result;
            events.fileInMemory(entry.name, data);
            continue;
        }
        if ((result = prepareRoot()) != ZR_OK) return result;
        if ((result = makeFolders(job.extractFolder, entry.relative.parent_path())) != ZR_OK)
            return result;
        const fs::path target = job.extractFolder / entry.relative;
        struct stat info {};
        if (::lstat(target.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) return ZR_WRITE_FILE;
            if (!job.overwrite) {
                events.warning(entry.name, ZR_FILE_EXISTS);
                continue;
            }
        }
        if ((result = writeFile(archive.get(), entry, target)) != ZR_OK) return result;
    }
    return ZR_OK;
}

ZipResult listEntries(const ZipJob& job, std::vector<ListedEntry>& out) {
    out.clear();
    ZipResult result = ZR_OK;
    ArchiveHandle archive = openForReading(job.archive, result);
    if (!archive) return result;
    for (const Taken& entry : entriesTaken(archive.get(), job.files)) {
        if (entry.folder) continue;
        out.push_back({entry.name, entry.stat.size, entry.stat.encryption_method != ZIP_EM_NONE});
    }
    return ZR_OK;
}

}  // namespace zipctl
