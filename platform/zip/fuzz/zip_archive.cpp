// Zip archives come from outside: any file is listed and unzipped or refused with a result,
// and nothing is written outside the extraction folder, whatever the entry names say.
//
// Input: byte 0 bit 0 asks for the password "secret", bit 1 sends every entry to memory
// instead of the disk; the rest is the archive file.
#include <dlfcn.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "testsupport/temp_folder.h"
#include "zip_job.h"

namespace fs = std::filesystem;

// The leak checker's switches, where the program runs under it.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace {

class Events : public zipctl::ZipEvents {
  public:
    bool toMemory = false;
    bool insertDisk(int32_t) override { return false; }
    zipctl::FileDecision beforeFile(const zipctl::EntryFacts&) override {
        zipctl::FileDecision decision;
        decision.destination = toMemory ? zipctl::ZIP_DEST_MEMORY : zipctl::ZIP_DEST_DISK;
        return decision;
    }
    void fileInMemory(const std::string&, const std::vector<uint8_t>&) override {}
    void warning(const std::string&, zipctl::ZipResult) override {}
};

// Archives and entries the control has open, followed through libzip's own entry points, which
// this program defines ahead of the library: every one opened is closed again by the end of the
// listing and the unzip. Archives are kept by address: libzip discards an archive it refused
// to open itself, which a count would take for one of ours.
size_t openEntries = 0;
std::set<zip_t*> openArchives;

template <class Function>
Function* libzipsOwn(const char* name) {
    static_assert(std::is_function_v<Function>);
    void* found = ::dlsym(RTLD_NEXT, name);
    if (found == nullptr) std::abort();
    return reinterpret_cast<Function*>(found);
}
}  // namespace

// libzip 1.7.3 leaks the sources it layered over an entry when it cannot open a damaged one
// (it returns null: the caller has nothing to free), and with them the reference they hold on
// the archive's file source. The leak checker leaves out what is allocated inside this one
// call, and also what those blocks point to: the archive itself among them. So an entry or an
// archive the control leaves open is found by the counts instead.
extern "C" zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
    static auto* const open = libzipsOwn<zip_file_t*(zip_t*, zip_uint64_t, zip_flags_t)>(
        "zip_fopen_index");
    if (__lsan_disable != nullptr) __lsan_disable();
    zip_file_t* file = open(archive, index, flags);
    if (__lsan_enable != nullptr) __lsan_enable();
    if (file != nullptr) ++openEntries;
    return file;
}
extern "C" zip_int32_t zip_fclose(zip_file_t* file) {
    static auto* const close = libzipsOwn<zip_int32_t(zip_file_t*)>("zip_fclose");
    if (file != nullptr) {
        if (openEntries == 0) std::abort();  // closed twice, or opened past the count
        --openEntries;
    }
    return close(file);
}
extern "C" zip_t* zip_open(const char* path, int flags, int* error) {
    static auto* const open = libzipsOwn<zip_t*(const char*, int, int*)>("zip_open");
    zip_t* archive = open(path, flags, error);
    if (archive != nullptr) openArchives.insert(archive);
    return archive;
}
extern "C" void zip_discard(zip_t* archive) {
    static auto* const discard = libzipsOwn<void(zip_t*)>("zip_discard");
    openArchives.erase(archive);
    discard(archive);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const testsupport::TempFolder folder("zip-fuzz");
    if (size < 1) return 0;
    // The archive and the extraction folder sit in a folder of their own, inside the temp
    // folder: whatever lands beside that folder was written outside the extraction folder.
    const fs::path work = folder / "work";
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work / "inner");

    zipctl::ZipJob job;
    job.archive = work / "inner" / "archive.zip";
    job.extractFolder = work / "inner" / "out";
    if (data[0] & 1) job.password = "secret";
    std::ofstream(job.archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));

    std::vector<zipctl::ListedEntry> listed;
    (void)zipctl::listEntries(job, listed);
    Events events;
    events.toMemory = data[0] & 2;
    (void)zipctl::runUnzip(job, events);
    if (openEntries != 0 || !openArchives.empty()) std::abort();

    for (const auto& entry : fs::directory_iterator(work))
        if (entry.path().filename() != "inner") std::abort();
    for (const auto& entry : fs::directory_iterator(work / "inner"))
        if (entry.path().filename() != "archive.zip" && entry.path().filename() != "out")
            std::abort();
    return 0;
}
