// Zip: the files of the list into the archive (see zip/control.h for the rules).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>

#include "base/text.h"
#include "entry_names.h"
#include "libzip_util.h"
#include "win/install_root.h"
#include "zip_job.h"

namespace zipctl {
namespace {

namespace fs = std::filesystem;

// Turns the job's file list into pairs of a disk path and an entry name and has libzip write them.
// runZip collects the whole list before it opens the archive, so a file that is missing ends the
// call with nothing changed. Adding a file only registers it with libzip, which reads the data and
// writes the archive in zip_close. The move out of the temp folder and the deletion of sources
// therefore come after that call, in that order.
struct Source {
    fs::path path;
    std::string entry;
};

// The files one list entry names; false (with `bad` set) when a named file cannot be read.
bool collect(const std::string& pattern, bool preservePaths, std::vector<Source>& out,
             std::string& bad) {
    const SourceSpec split = splitSource(pattern);
    const fs::path folder = split.folder.empty() ? fs::path(".") : win::toNativePath(base::utf8ToUtf16(split.folder));
    std::error_code ec;
    // A plain name must be a regular file or the whole call fails. A wildcard that matches
    // nothing, or whose folder cannot be read, adds no source and is no error here; if the whole
    // list adds none, runZip returns ZR_NOTHING_TO_DO.
    if (!hasWildcard(split.name)) {
        const fs::path path = folder / split.name;
        if (split.name.empty() || !fs::is_regular_file(path, ec)) {
            bad = pattern;
            return false;
        }
        out.push_back({path, entryNameFor(split.folder, split.name, preservePaths)});
        return true;
    }
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(ec) && wildcardMatch(split.name, name)) names.push_back(name);
    }
    // Directory order is unspecified; sorting makes the order of the entries repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        out.push_back({folder / name, entryNameFor(split.folder, name, preservePaths)});
    return true;
}

// The process id keeps processes apart and the counter keeps calls within one process apart:
// process 812 uses kavo_zip_812_0.tmp, then kavo_zip_812_1.tmp.
fs::path buildingPlace(const ZipJob& job) {
    static std::atomic<uint32_t> counter{0};
    const fs::path folder = job.tempFolder.empty() ? win::tempDirectory() : job.tempFolder;
    return folder / ("kavo_zip_" + std::to_string(::getpid()) + "_" +
                     std::to_string(counter.fetch_add(1)) + ".tmp");
}

// Moves the finished archive from where it was built to its place.
bool moveInto(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // A rename cannot cross file systems, and the temp folder may lie on another one than the
    // archive; the copy below is for that case.
    fs::rename(from, to, ec);
    if (!ec) return true;
    ec.clear();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    fs::remove(from, ec);
    return fs::exists(to);
}

}  // namespace

ZipResult runZip(const ZipJob& job, ZipEvents& events) {
    if (job.archive.empty()) return ZR_NO_ARCHIVE_NAME;
    std::vector<Source> sources;
    for (const std::string& pattern : job.files) {
        std::string bad;
        if (!collect(pattern, job.preservePaths, sources, bad)) {
            events.warning(bad, ZR_READ_FILE);
            return ZR_READ_FILE;
        }
    }
    // A wildcard may take the archive itself (and DeleteAfter would then delete it).
    std::error_code same;
    std::erase_if(sources, [&](const Source& source) {
        return fs::equivalent(source.path, job.archive, same);
    });
    if (sources.empty()) return ZR_NOTHING_TO_DO;
    if (job.spanning && !events.insertDisk(1)) return ZR_DISK_NOT_INSERTED;

    std::error_code ec;
    fs::path building = job.archive;
    if (job.useTempFolder) {
        building = buildingPlace(job);
        // zip_open extends an archive that exists, so the temporary one must start as a copy of
        // it; otherwise the final move would replace the old entries with the new files alone.
        if (fs::exists(job.archive, ec) && !fs::copy_file(job.archive, building, ec))
            return ZR_WRITE_ARCHIVE;
    }
    auto dropBuilding = [&] {
        // When building in place, `building` is the caller's own archive and must not be removed
        // on failure.
        if (building != job.archive) fs::remove(building, ec);
    };

    int error = 0;
    ArchiveHandle archive(zip_open(building.c_str(), ZIP_CREATE, &error));
    if (!archive) {
        dropBuilding();
        return resultOfLibzip(error, ZR_WRITE_ARCHIVE);
    }
    const bool store = job.method == ZIP_METHOD_STORE || job.level == 0;
    for (const Source& source : sources) {
        zip_source_t* data = zip_source_file_create(source.path.c_str(), 0, -1, nullptr);
        // ZIP_FL_OVERWRITE replaces an entry of the same name, whether from the old archive or
        // from earlier in this list. On success the archive owns the source; on failure it is
        // still ours to free.
        const zip_int64_t index = data ? zip_file_add(archive.get(), source.entry.c_str(), data,
                                                      ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8)
                                       : -1;
        if (index < 0) {
            if (data) zip_source_free(data);
            dropBuilding();
            return data ? ZR_WRITE_ARCHIVE : ZR_READ_FILE;
        }
        zip_set_file_compression(archive.get(), zip_uint64_t(index),
                                 store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 store ? 0 : zip_uint32_t(job.level));
        if (!job.password.empty() &&
            zip_file_set_encryption(archive.get(), zip_uint64_t(index), ZIP_EM_AES_256,
                                    job.password.c_str()) != 0) {
            dropBuilding();
            return ZR_UNSUPPORTED;
        }
    }
    if (zip_close(archive.get()) != 0) {
        // A failed zip_close leaves the handle open, so its error can still be read. Source files
        // are read during the close, which is why open and read errors become ZR_READ_FILE.
        const int why = zip_error_code_zip(zip_get_error(archive.get()));
        dropBuilding();
        return why == ZIP_ER_OPEN || why == ZIP_ER_READ ? ZR_READ_FILE
                                                        : resultOfLibzip(why, ZR_WRITE_ARCHIVE);
    }
    archive.release();  // zip_close freed it
    if (building != job.archive && !moveInto(building, job.archive)) return ZR_WRITE_ARCHIVE;
    if (job.deleteAfter)
        for (const Source& source : sources) fs::remove(source.path, ec);
    return ZR_OK;
}

}  // namespace zipctl
