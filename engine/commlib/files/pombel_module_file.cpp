// The Pombel module file: header, then token records and the usage lists they build.
#include "commlib/pombel_module_file.h"

#include <algorithm>

#include "commlib/format_versions.h"
#include "keyword_file_checks.h"
#include "quelt/quelt.h"

namespace {

// Loads a keyword file into two lists in memory and answers lookups from them: token records in
// file order, and usages with the tokens that carry them. The constructor does all the reading:
// load() takes the header, then loadTokens() walks the token blocks and has addUsage() build the
// second list as it goes. The outcome is kept as the object's status. The parameter ids below are
// shared by every instance and must be set by defineFile() before a load uses them.
InputFileDef definition;
struct {
    uint16_t fileName, lastModDate, minTokenFileDate, type, tokens, token, name, usage;
} ids;

using TokenKey = IncValueT<unsigned long, VB_ULONG>;

}  // namespace

// Name and Usage are defined between the start and the end of the Token value block because each
// token has its own; the parameters before the Tokens block belong to the header.
void tvlPombelModuleFile::defineFile(InputFileDef& d) {
    ids.fileName = d.defineParameter("Filename");
    ids.lastModDate = d.defineParameter("LastModDate");
    ids.minTokenFileDate = d.defineParameter("MinTokenFileDate");
    ids.type = d.defineParameter("Type");
    ids.tokens = d.defineNamedBlock("Tokens");
    ids.token = d.defineValueBlock(8192ul, "Token", VB_ULONG);
    ids.name = d.defineParameter("Name");
    ids.usage = d.defineParameter("Usage");
    d.endValueBlock();
}

tvlPombelModuleFile::tvlPombelModuleFile(const tvlString& fileName)
    : InputFile(fileName, definition, &tvlPombelModuleFile::defineFile, 1024) {
    tvlLock lock(*this);
    if (verify() != TVL_NO_ERROR) return;
    const TVLStatus status = tvlKeywordFiles::formatFailure(getFileName(), load());
    // A load can fail after some tokens and usages were stored, so both lists are emptied. Header
    // fields already copied to info_ stay there.
    if (status != TVL_NO_ERROR) {
        tokens_.clear();
        usages_.clear();
    }
    setStatus(status);
}

TVLStatus tvlPombelModuleFile::load() {
    STRINGParam fileName;
    DATEParam minTokenFileDate, lastModDate;
    IntParam<uint16_t> type;
    // setNamedBlock(0) fills these four locals. They are disabled again before load() returns, on
    // failure too, which is why the status is tested only after the disabling.
    enableParameter(fileName, ids.fileName);
    enableParameter(minTokenFileDate, ids.minTokenFileDate);
    enableParameter(lastModDate, ids.lastModDate);
    enableParameter(type, ids.type);
    TVLStatus status = setNamedBlock(0);
    // The other header fields are taken only when Filename has a value. The flags tell which
    // members of info_ were set, so test a flag before using its member.
    if (status == TVL_NO_ERROR && fileName.hasValue()) {
        info_.fileName = fileName.get();
        info_.flags |= tvlModuleFileInfo::kFileName;
        if (minTokenFileDate.hasValue()) {
            info_.minTokenFileDate = minTokenFileDate.get();
            info_.flags |= tvlModuleFileInfo::kMinTokenFileDate;
        }
        if (lastModDate.hasValue()) {
            info_.lastModDate = lastModDate.get();
            info_.flags |= tvlModuleFileInfo::kLastModDate;
        }
        if (type.hasValue()) {
            info_.moduleType = type.get();
            info_.flags |= tvlModuleFileInfo::kModuleType;
        }
    }
    if (status == TVL_NO_ERROR)
        status = tvlKeywordFiles::checkFileName(getFileName(), fileName, true, nullptr,
                                                tvlKeywordFiles::MissingFileName::OwnMessage);
    disableParameter(ids.fileName);
    disableParameter(ids.minTokenFileDate);
    disableParameter(ids.lastModDate);
    disableParameter(ids.type);
    if (status != TVL_NO_ERROR) return status;
    if (!tvlFormatVersions::accepts(tvlFormatVersions::kModuleFile, info_.formatVersion)) {
        tvlError("%s: Unsupported module file format [%lu.%lu]", getFileName().at(0),
                 static_cast<unsigned long>(info_.formatVersion.major),
                 static_cast<unsigned long>(info_.formatVersion.minor));
        return TVL_FILE_FMT;
    }
    return loadTokens();
}

TVLStatus tvlPombelModuleFile::loadTokens() {
    STRINGParam name;
    IntParamArr<uint16_t> usages;
    enableParameter(name, ids.name);
    enableParameter(usages, ids.usage);
    tokens_.clear();
    usages_.clear();
    int32_t count = 0;
    TVLStatus status = setNamedBlock(ids.tokens);
    if (status == TVL_NO_ERROR) status = getValueBlockCount(ids.token, count);
    // 65535 tokens are accepted and 65536 are not; the test comes before the resize, so an
    // excessive count allocates nothing.
    if (status == TVL_NO_ERROR && count > 0xFFFF) status = TVL_MEM_ERR;
    if (status == TVL_NO_ERROR) {
        tokens_.resize(size_t(count));
        size_t i = 0;
        for (TVLStatus nav = firstValueBlock(ids.token); nav == TVL_NO_ERROR && i < tokens_.size();
             ++i) {
            tvlPombelTokenRecord& record = tokens_[i];
            TokenKey key;
            getCurValueBlock(key);
            record.token = uint32_t(key.value());
            if (name.hasValue()) {
                record.name = name.get();
                record.flags |= tvlPombelTokenRecord::kName;
            }
            if (usages.hasValue()) {
                record.flags |= tvlPombelTokenRecord::kUsages;
                for (int16_t u = 0; u < usages.count(); ++u) record.usages.push_back(usages.at(u));
                for (const uint16_t usage : record.usages)
                    if ((status = addUsage(usage, record.token)) != TVL_NO_ERROR) break;
                // The break above leaves only the loop over usages. This second test ends the walk
                // over the tokens as well and keeps the failure for the caller.
                if (status != TVL_NO_ERROR) break;
            }
            nav = setNamedBlock(ids.tokens);
            if (nav == TVL_NO_ERROR) nav = nextValueBlock(ids.token);
        }
    }
    disableParameter(ids.name);
    disableParameter(ids.usage);
    return status;
}

// Keeps usages_ sorted by number with one entry for each usage. The search finds the first entry
// not below the usage: with 3 and 8 stored, 5 is inserted between them, and the next token with
// usage 5 joins that entry. Tokens within an entry keep file order.
TVLStatus tvlPombelModuleFile::addUsage(uint16_t usage, uint32_t token) {
    auto it = std::lower_bound(usages_.begin(), usages_.end(), usage,
                               [](const tvlPombelUsage& u, uint16_t n) { return u.usage < n; });
    if (it == usages_.end() || it->usage != usage) {
        it = usages_.insert(it, tvlPombelUsage{usage, {}});
    }
    if (it->tokens.size() >= 0xFFFF) return TVL_MEM_ERR;
    it->tokens.push_back(token);
    return TVL_NO_ERROR;
}

TVLStatus tvlPombelModuleFile::tokenRecord(uint32_t token, tvlPombelTokenRecord& record) {
    tvlLock lock(*this);
    // Ascending lookups go on from the last one; the records need not ascend, so the search
    // comes round to the records before the cursor.
    const size_t n = tokens_.size();
    // With five records and the last hit at index 3, a token not below the last one is sought at
    // 3, 4, 0, 1, 2; a lower one starts at 0. With no records the loop does not run, so the
    // remainder by n is never taken with n zero. A miss leaves both the cursor and the caller's
    // record as they were.
    const size_t start = token >= lastToken_ && lastIndex_ < n ? lastIndex_ : 0;
    for (size_t k = 0; k < n; ++k) {
        const size_t i = (start + k) % n;
        if (tokens_[i].token != token) continue;
        record = tokens_[i];
        lastToken_ = token;
        lastIndex_ = i;
        return TVL_NO_ERROR;
    }
    return TVL_INV_TKN;
}

TVLStatus tvlPombelModuleFile::usageTokens(uint16_t usage, tvlPombelUsage& out) const {
    tvlLock lock(*this);
    for (const tvlPombelUsage& u : usages_) {
        if (u.usage != usage) continue;
        out = u;
        return TVL_NO_ERROR;
    }
    return TVL_NO_VAL;
}

// Indexes follow ascending usage numbers. The 0 for an index past the end looks the same as a
// stored usage 0, so bound a loop by numUsages() and not by the result.
uint16_t tvlPombelModuleFile::usageAt(uint16_t index) const {
    tvlLock lock(*this);
    return index < usages_.size() ? usages_[index].usage : 0;
}

uint16_t tvlPombelModuleFile::numUsages() const {
    tvlLock lock(*this);
    return uint16_t(usages_.size());
}
