/*
 * Opens archives through libzip and turns its error numbers into result codes. openForReading
 * writes result on every path, success included, so a value left from an earlier call does not
 * survive.
 */
#include "libzip_util.h"

namespace zipctl {

ZipResult resultOfLibzip(int zipError, ZipResult otherwise) {
    switch (zipError) {
        case ZIP_ER_OK:
            return ZR_OK;
        case ZIP_ER_NOZIP:
        case ZIP_ER_INCONS:
            return ZR_NOT_AN_ARCHIVE;
        case ZIP_ER_NOENT:
        case ZIP_ER_OPEN:
            return ZR_OPEN_ARCHIVE;
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
            return ZR_PASSWORD;
        case ZIP_ER_COMPNOTSUPP:
        case ZIP_ER_ENCRNOTSUPP:
            return ZR_UNSUPPORTED;
        case ZIP_ER_CRC:
        case ZIP_ER_ZLIB:
        case ZIP_ER_EOF:
            return ZR_DAMAGED;
        default:
            return otherwise;
    }
}

ArchiveHandle openForReading(const std::filesystem::path& path, ZipResult& result) {
    if (path.empty()) {
        result = ZR_NO_ARCHIVE_NAME;
        return nullptr;
    }
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    // A number without a case in the table, such as ZIP_ER_READ, comes out as ZR_OPEN_ARCHIVE.
    // Wrapping a null archive is fine: unique_ptr does not call its deleter for null.
    result = archive ? ZR_OK : resultOfLibzip(error, ZR_OPEN_ARCHIVE);
    return ArchiveHandle(archive);
}

}  // namespace zipctl
