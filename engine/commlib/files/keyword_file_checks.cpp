/*
 * Compares the file name a text file states with the name it is stored under, and turns load
 * failures into one format message. Both functions report through tvlError and give TVL_FILE_FMT
 * for what they reject.
 */
#include "keyword_file_checks.h"

#include <cstring>

#include "commlib/file_path.h"
#include "quelt/quelt.h"

namespace tvlKeywordFiles {

TVLStatus checkFileName(const tvlString& path, const STRINGParam& fileName, bool caseBlind,
                        const char* alsoAccepted, MissingFileName missing) {
    if (!fileName.hasValue() && missing == MissingFileName::OwnMessage) {
        tvlError("%s: Missing Filename parameter", path.at(0));
        return TVL_FILE_FMT;
    }
    const tvlString given = fileName.hasValue() ? fileName.get() : tvlString();
    tvlString own = tvlFilePath(path).fileName();
    tvlString value = given;
    if (caseBlind) {
        own.toLower();
        value.toLower();
    }
    // With caseBlind off, alsoAccepted is compared with the value exactly as written.
    if (std::strcmp(own.at(0), value.at(0)) == 0 ||
        (alsoAccepted != nullptr && std::strcmp(value.at(0), alsoAccepted) == 0))
        return TVL_NO_ERROR;
    // The message quotes the value as given, not its lower-cased copy.
    tvlError("%s: Parameter 'Filename=%s' does not match file name", path.at(0), given.at(0));
    return TVL_FILE_FMT;
}

TVLStatus formatFailure(const tvlString& path, TVLStatus status) {
    // TVL_NO_ERROR also leaves here, so a load's status can be passed in unconditionally.
    if (status != TVL_NO_VAL && status != TVL_FILE_FMT && status != TVL_FILE_ERR &&
        status != TVL_FILE_EOF)
        return status;
    tvlError("%s: Format error in text file", path.at(0));
    return TVL_FILE_FMT;
}

}  // namespace tvlKeywordFiles
