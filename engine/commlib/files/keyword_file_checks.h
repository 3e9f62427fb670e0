// The checks the keyword text readers share: the Filename parameter against the file's own
// name, and the mapping of a failed load of a Pombel file onto its format message.
#pragma once

#include "commlib/keyword_params.h"
#include "commlib/status.h"
#include "commlib/tvl_string.h"

namespace tvlKeywordFiles {

// Whether a file without a Filename value is told so, or told that its (empty) Filename does
// not match: the Pombel readers check the value's presence with their header, the adapter
// file and the catalogue only compare it.
enum class MissingFileName { OwnMessage, Mismatch };

// The Filename value must equal the name part of `path` (directory removed), compared
// exactly or, with `caseBlind`, both lower-cased; `alsoAccepted` (lower case, may be null)
// passes as well. "<path>: Parameter 'Filename=<value>' does not match file name" (or, for a
// missing value with MissingFileName::OwnMessage, "<path>: Missing Filename parameter") and
// TVL_FILE_FMT otherwise.
TVLStatus checkFileName(const tvlString& path, const STRINGParam& fileName, bool caseBlind,
                        const char* alsoAccepted, MissingFileName missing);

// A load that failed with TVL_NO_VAL, TVL_FILE_FMT, TVL_FILE_ERR or TVL_FILE_EOF is reported
// as "<path>: Format error in text file" and becomes TVL_FILE_FMT; other statuses stay.
TVLStatus formatFailure(const tvlString& path, TVLStatus status);

}  // namespace tvlKeywordFiles
