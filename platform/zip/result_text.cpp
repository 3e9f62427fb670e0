// The one table of the control's result codes and their texts.
#include "zip_job.h"

namespace zipctl {

// Returns string literals, so the pointer stays valid for the whole run and must not be freed. The
// parameter is a plain int32_t, so numbers outside ZipResult are accepted, and the compiler has no
// enum to check the cases against: a new code needs its case added by hand.
const char* resultText(int32_t result) {
    switch (result) {
        case ZR_OK:
            return "The operation completed successfully.";
        case ZR_NOTHING_TO_DO:
            return "No file matched the files to process.";
        case ZR_NO_ARCHIVE_NAME:
            return "No archive name was given.";
        case ZR_OPEN_ARCHIVE:
            return "The archive could not be opened.";
        case ZR_NOT_AN_ARCHIVE:
            return "The file is not a zip archive.";
        case ZR_READ_FILE:
            return "A file to add could not be read.";
        case ZR_WRITE_FILE:
            return "An extracted file could not be written.";
        case ZR_WRITE_ARCHIVE:
            return "The archive could not be written.";
        case ZR_PASSWORD:
            return "The password is missing or wrong.";
        case ZR_UNSUPPORTED:
            return "The compression or encryption method is not supported.";
        case ZR_DISK_NOT_INSERTED:
            return "The disk was not inserted.";
        case ZR_UNSAFE_NAME:
            return "An entry would be written outside the extraction folder.";
        case ZR_NO_EXTRACT_FOLDER:
            return "No extraction folder was given.";
        case ZR_DAMAGED:
            return "The archive is damaged.";
        case ZR_FILE_EXISTS:
            return "The file exists and was not overwritten.";
        // The control's tests compare with this exact text, for 999 as well as for the codes they
        // provoke, so a new wording has to change there too.
        default:
            return "Unknown result code.";
    }
}

}  // namespace zipctl
