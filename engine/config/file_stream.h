// How the configuration-file component opens a file for its readers: the text file stream
// (Scrivel) loads the file, and a gzip-compressed file is first expanded into a temporary file
// that the stream loads instead. Readers then always see plain text, from its first byte.
//
// A file counts as compressed when the first character of its first line that is not a space
// (0x20; a tab is not skipped) is below '0' as a signed byte: a gzip file starts with 0x1F, but
// so does any text whose first character is a tab, '"', '#', '!', '-' or a byte of 0x80 or
// above (a UTF-8 byte-order mark among them), whose expansion then fails.
#pragma once

#include <filesystem>

#include "com/automation.h"
#include "com/stream.h"

namespace config {

// Loads `fileName` into `stream` (which also answers IPersistFile) and rewinds it. S_OK when
// the file's first line was read, S_FALSE when it held none; for a compressed file the result
// of loading the expanded text. The temporary file, made in the install root's temp folder
// with a name beginning "CF", is recorded in `temporaryFile` before anything is written to it,
// so that ReleaseTemporaryFile can delete it whatever happens later.
// Raises E_FAIL "An Error Occurred while opening the File <name>" when the file cannot be
// loaded, E_FAIL "CConfigFileComponent::GetFileStream - Unable to unzip the file." when the
// expansion fails (a damaged or truncated gzip stream included: nothing partly expanded is
// loaded), and the line reader's E_FAIL.
HRESULT GetFileStream(IStream* stream, BSTR fileName, std::filesystem::path& temporaryFile);

// When a temporary file is recorded: closes the stream's file, deletes the temporary file and
// empties the record. Errors are ignored.
void ReleaseTemporaryFile(IStream* stream, std::filesystem::path& temporaryFile);

}  // namespace config
