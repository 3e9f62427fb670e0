// The checks the keyword text readers share: the Filename parameter against the file's own
// name, and the mapping of a failed load of a Pombel file onto its format message.
#pragma once

#include "commlib/keyword_params.h"
#include "commlib/status.h"
#include "commlib/tvl_string.h"

namespace tvlKeywordFiles {

// The Filename value must equal the name part of `path` (directory removed), compared
// exactly or, with `caseBlind`, both lower-cased; `alsoAccepted` (lower case, may be null)
// passes as well. "<path>: Missing Filename parameter" or "<path>: Parameter
// 'Filename=<value>' does not match file name" and TVL_FILE_FMT otherwise.
TVLStatus checkFileName(const tvlString& path, const STRINGParam& fileName, bool caseBlind,
                        const char* alsoAccepted);

// A load that failed with TVL_NO_VAL, TVL_FILE_FMT, TVL_FILE_ERR or TVL_FILE_EOF is reported
// as "<path>: Format error in text file" and becomes TVL_FILE_FMT; other statuses stay.
TVLStatus formatFailure(const tvlString& path, TVLStatus status);

}  // namespace tvlKeywordFiles
