// What one Zip, Unzip or listing call works from, and what it tells its caller on the way.
// The control fills a ZipJob from its properties and turns the ZipEvents calls into its COM
// events; the archive work itself (zip_writer.cpp, zip_reader.cpp) knows nothing of COM.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zip/control.h"

namespace zipctl {

struct ZipJob {
    std::filesystem::path archive;        // empty: ZR_NO_ARCHIVE_NAME
    std::filesystem::path extractFolder;  // empty: files for the disk fail ZR_NO_EXTRACT_FOLDER
    std::string archiveText;              // the names as the caller gave them, for the events
    std::string extractFolderText;
    std::vector<std::string> files;  // the files-to-process list (UTF-8)
    std::string password;            // empty: no encryption, no password
    int32_t level = 6;
    int32_t method = ZIP_METHOD_DEFLATE;
    bool deleteAfter = false;
    bool useTempFolder = false;
    std::filesystem::path tempFolder;  // empty: the install root's temp folder
    bool spanning = false;
    bool preservePaths = true;
    bool overwrite = true;
};

// What an unzip does with one file, as the caller decided before it.
struct FileDecision {
    bool skip = false;
    int32_t destination = ZIP_DEST_DISK;
};

// What the caller is told of an entry before it is unzipped.
struct EntryFacts {
    std::string name;  // as stored (UTF-8)
    std::string comment;
    uint64_t index = 0;
    uint64_t size = 0;
    uint64_t compressedSize = 0;
    int32_t method = 0;
    bool encrypted = false;
    uint32_t crc = 0;
    int64_t modified = 0;  // seconds since 1970 (UTC)
    uint32_t attributes = 0;
    int32_t entriesTaken = 0;
};

class ZipEvents {
  public:
    virtual bool insertDisk(int32_t disk) = 0;
    virtual FileDecision beforeFile(const EntryFacts& entry) = 0;
    virtual void fileInMemory(const std::string& name, const std::vector<uint8_t>& data) = 0;
    virtual void warning(const std::string& name, ZipResult why) = 0;

  protected:
    ~ZipEvents() = default;
};

// One file entry of a listing.
struct ListedEntry {
    std::string name;
    uint64_t size = 0;
    bool encrypted = false;
};

ZipResult runZip(const ZipJob& job, ZipEvents& events);
ZipResult runUnzip(const ZipJob& job, ZipEvents& events);
ZipResult listEntries(const ZipJob& job, std::vector<ListedEntry>& out);

// The text of a result code ("Unknown result code." for a code the control never gives).
const char* resultText(int32_t result);

}  // namespace zipctl
