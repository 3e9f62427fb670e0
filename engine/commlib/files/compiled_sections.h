// What the compiled token and module files share: the build text of the header, the
// parameter flag words, the data-link information and detection-attempt sections, token
// lists, and the load context through which their expressions are read.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "commlib/binary_file.h"
#include "commlib/elem_index.h"
#include "commlib/format_versions.h"
#include "commlib/load_context.h"
#include "commlib/token_file_records.h"

namespace tvlCompiled {

// The header text between its second and third colon, trimmed; empty with fewer colons.
tvlString buildText(const tvlString& header);
// A 16-bit flags word; further words follow (and are skipped) while the last has bit 15 set.
TVLStatus readFlagWords(tvlInputStream& stream, uint16_t& first);
// A 16-bit count, then the records.
TVLStatus readDLInfos(tvlInputStream& stream, std::vector<tvlDLInfo>& records);
TVLStatus readAttempts(tvlInputStream& stream, std::vector<tvlDetectAttempt>& attempts);
// A 16-bit count, then the 32-bit tokens.
TVLStatus readTokens(tvlInputStream& stream, std::vector<uint32_t>& tokens);
// The file's format version must be in the reader's list ("<path>: Unsupported <kind> file
// format [1.1]") and its Filename parameter must be its own name without directory, case
// included ("<path>: Parameter 'Filename=<name>' does not match file name"): TVL_FILE_FMT.
TVLStatus checkIdentity(const tvlString& path, const char* kind, std::span<const tvlVersion> accepted,
                        const tvlVersion& format, const tvlString& fileName);
// Steps of the opening that fail this way become the file's one format error.
inline bool isFormatFault(TVLStatus s) {
    return s == TVL_NO_VAL || s == TVL_FILE_FMT || s == TVL_FILE_ERR || s == TVL_FILE_EOF;
}

// Loads expressions of a compiled file: its stream, placed by its element index.
class LoadContext : public tvlLoadContext {
  public:
    LoadContext(tvlBinaryFile& file, const tvlQzCElemIndex& index, tvlMARBELStore& store)
        : file_(file), index_(index), store_(store) {}

    tvlInputStream& stream() override { return file_; }
    tvlString fileName() const override { return file_.fileName(); }
    uint32_t position() const override { return uint32_t(file_.tell()); }
    tvlMARBELStore& store() override { return store_; }
    TVLStatus seekElement(uint16_t id) override;
    tvlMARBELElem* dimensionElement(uint32_t) override { return nullptr; }
    tvlMARBELElem* desiredValue() override { return nullptr; }

    // Loads the element and takes it off the stack, with a reference of the caller's; null
    // with the status on failure.
    tvlMARBELElem* load(uint16_t id, TVLStatus& status);

  private:
    tvlBinaryFile& file_;
    const tvlQzCElemIndex& index_;
    tvlMARBELStore& store_;
};

}  // namespace tvlCompiled
