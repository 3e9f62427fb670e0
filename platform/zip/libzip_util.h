// What the writer and the reader share of libzip: an owner for an open archive and the one
// table from libzip's error numbers to the control's result codes.
#pragma once

#include <zip.h>

#include <filesystem>
#include <memory>

#include "zip/control.h"

namespace zipctl {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
// An open archive; dropping it discards every change not written by zip_close.
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;

// libzip's error number as a result code; `otherwise` for numbers without their own code.
ZipResult resultOfLibzip(int zipError, ZipResult otherwise);

// Opens an existing archive for reading; `result` says why when it gives null.
ArchiveHandle openForReading(const std::filesystem::path& path, ZipResult& result);

}  // namespace zipctl
