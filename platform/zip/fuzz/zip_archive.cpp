// Zip archives come from outside: any file is listed and unzipped or refused with a result,
// and nothing is written outside the extraction folder, whatever the entry names say.
//
// Input: byte 0 bit 0 asks for the password "secret", bit 1 sends every entry to memory
// instead of the disk; the rest is the archive file.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/temp_folder.h"
#include "zip_job.h"

namespace fs = std::filesystem;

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

}  // namespace

// libzip 1.7.3 leaks the sources it layered over an entry when zip_fopen_index cannot open a
// damaged one (it returns null: the caller has nothing to free), and with them the reference
// they hold on the archive's file source. That leak is libzip's own and is let pass; every other
// one is still reported. libzip is built without frame pointers: only the slow unwinder sees
// the call below its allocations, which the suppression names (the leak checker's options may
// set that common option, and AddressSanitizer's are the replay driver's).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:zip_fopen_index_encrypted\n";
}
extern "C" const char* __lsan_default_options() {
    return "fast_unwind_on_malloc=0";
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

    for (const auto& entry : fs::directory_iterator(work))
        if (entry.path().filename() != "inner") std::abort();
    for (const auto& entry : fs::directory_iterator(work / "inner"))
        if (entry.path().filename() != "archive.zip" && entry.path().filename() != "out")
            std::abort();
    return 0;
}
