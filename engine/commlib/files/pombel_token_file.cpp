// The Pombel token file: its token names, the module files of per-module names, and the
// built-in tables for everything else.
#include "commlib/pombel_token_file.h"

#include <algorithm>
#include <cstring>

#include "commlib/builtin_names.h"
#include "commlib/file_path.h"
#include "keyword_file_checks.h"
#include "pombel_names.h"

namespace {

// Turns numbers into display names. The constructor reads the file's own token names into tokens_
// and builds byToken_, a sorted index over them. getTokenName() asks the file of the given module
// type first, which moduleFile() opens on first use and then keeps, and falls back to the file's
// own tokens. The other name lookups do not touch the loaded tokens: they use fixed tables or give
// a default value.
InputFileDef tokenFileDefinition;
struct {
    uint16_t fileName, lastModDate, tokens, token, name;
} tokenFileIds;

using TokenKey = IncValueT<unsigned long, VB_ULONG>;

// A null from a table becomes "", so the value is built from a string in either case. A token
// without a name differs: getTokenName() then returns a default tvlValue.
tvlValue text(const char* name) {
    return tvlValue(name != nullptr ? name : "");
}

// The language a file's base name gives; 0 for none.
uint16_t languageOf(const tvlString& path) {
    // Only the base name counts, in lower case and as a whole: TOKEN_FR gives 12, while token_fr2
    // gives 0.
    tvlString base = tvlFilePath(path).baseName();
    base.toLower();
    // The numbers are keys of the table behind languageName(): 9 is English, 10 Spanish, 11
    // Finnish and 12 French.
    static const struct {
        const char* name;
        uint16_t language;
    } names[] = {{"tokens", 9}, {"token_en", 9}, {"token_fr", 12}, {"token_sp", 10},
                 {"token_fi", 11}};
    for (const auto& n : names)
        if (std::strcmp(base.at(0), n.name) == 0) return n.language;
    return 0;
}

}  // namespace

void tvlPombelTokenFile::defineFile(InputFileDef& d) {
    tokenFileIds.fileName = d.defineParameter("Filename");
    tokenFileIds.lastModDate = d.defineParameter("LastModDate");
    tokenFileIds.tokens = d.defineNamedBlock("Tokens");
    tokenFileIds.token = d.defineValueBlock(8192ul, "Token", VB_ULONG);
    tokenFileIds.name = d.defineParameter("Name");
    d.endValueBlock();
}

tvlPombelTokenFile::tvlPombelTokenFile(const tvlString& fileName,
                                       const tvlCatalogSource* catalogue,
                                       const tvlString& dataPath)
    : InputFile(fileName, tokenFileDefinition, &tvlPombelTokenFile::defineFile, 1024),
      catalogue_(catalogue),
      dataPath_(dataPath) {
    tvlLock lock(*this);
    if (verify() != TVL_NO_ERROR) return;
    const TVLStatus status = tvlKeywordFiles::formatFailure(getFileName(), load());
    // byToken_ holds indexes into tokens_, so the two are emptied together; indexes left behind
    // would point past the end of the list.
    if (status != TVL_NO_ERROR) {
        tokens_.clear();
        byToken_.clear();
    }
    setStatus(status);
}

tvlPombelTokenFile::~tvlPombelTokenFile() = default;

TVLStatus tvlPombelTokenFile::load() {
    STRINGParam fileName;
    DATEParam lastModDate;
    enableParameter(fileName, tokenFileIds.fileName);
    enableParameter(lastModDate, tokenFileIds.lastModDate);
    TVLStatus status = setNamedBlock(0);
    if (status == TVL_NO_ERROR && fileName.hasValue()) {
        info_.fileName = fileName.get();
        info_.flags |= tvlTextFileInfo::kFileName;
        if (lastModDate.hasValue()) {
            info_.lastModDate = lastModDate.get();
            info_.flags |= tvlTextFileInfo::kLastModDate;
        }
        // The language comes from the name of the file on disk, not from its Filename field. The
        // assignment inside the test is intended: the flag is set only for a language other than
        // 0.
        if ((info_.language = languageOf(getFileName())) != 0)
            info_.flags |= tvlTextFileInfo::kLanguage;
    }
    if (status == TVL_NO_ERROR)
        status = tvlKeywordFiles::checkFileName(getFileName(), fileName, true, "tokens.pombel",
                                                tvlKeywordFiles::MissingFileName::OwnMessage);
    // The two parameters are locals of this function, so they are disabled on both outcomes and
    // before loadTokens() moves on to the token blocks.
    disableParameter(tokenFileIds.fileName);
    disableParameter(tokenFileIds.lastModDate);
    return status == TVL_NO_ERROR ? loadTokens() : status;
}

TVLStatus tvlPombelTokenFile::loadTokens() {
    STRINGParam name;
    enableParameter(name, tokenFileIds.name);
    int32_t count = 0;
    TVLStatus status = setNamedBlock(tokenFileIds.tokens);
    if (status == TVL_NO_ERROR) status = getValueBlockCount(tokenFileIds.token, count);
    // numTokens() returns 16 bits, so 65535 is the largest count it can report; 65536 would come
    // out as 0.
    if (status == TVL_NO_ERROR && count > 0xFFFF) status = TVL_MEM_ERR;
    if (status == TVL_NO_ERROR) {
        tokens_.reserve(size_t(count));
        for (TVLStatus nav = firstValueBlock(tokenFileIds.token);
             nav == TVL_NO_ERROR && tokens_.size() < size_t(count);
             nav = nextValueBlock(tokenFileIds.token)) {
            TokenKey key;
            getCurValueBlock(key);
            // A token without a Name is stored too, but without kName. Lookups test that flag and
            // not the text, which keeps an empty name apart from a missing one.
            tokens_.push_back({uint32_t(key.value()), name.get(),
                               uint8_t(name.hasValue() ? tvlPombelTokenRecord::kName : 0)});
        }
        byToken_.resize(tokens_.size());
        for (uint32_t i = 0; i < byToken_.size(); ++i) byToken_[i] = i;
        // Tokens 30, 10, 20 in file order give the index 1, 2, 0. The sort is stable, so among
        // equal tokens the first in the file stays first, and that is the one the binary search in
        // getTokenName() finds.
        std::stable_sort(byToken_.begin(), byToken_.end(), [&](uint32_t a, uint32_t b) {
            return tokens_[a].token < tokens_[b].token;
        });
    }
    disableParameter(tokenFileIds.name);
    return status;
}

uint16_t tvlPombelTokenFile::numTokens() const {
    tvlLock lock(*this);
    return uint16_t(tokens_.size());
}

TVLStatus tvlPombelTokenFile::checkTokenSource(const tvlTokenSource&) {
    return TVL_NO_ERROR;
}

// Call with the lock held, since this may add to moduleFiles_. The object owns the files, and a
// returned pointer stays good when the list grows, because only the unique_ptr moves. A file that
// fails to load is kept as well and is not opened again; a type the catalogue does not know is
// asked for anew each time.
tvlPombelModuleFile* tvlPombelTokenFile::moduleFile(uint16_t moduleType) {
    for (auto& [type, file] : moduleFiles_)
        if (type == moduleType) return file.get();
    tvlCatalogEntry entry;
    if (catalogue_ == nullptr || catalogue_->findModule(moduleType, entry) != TVL_NO_ERROR)
        return nullptr;
    // The directory of the catalogue entry is dropped. No separator is added, so dataPath_ must
    // bring its own: "data/" and the base name "x7" give "data/x7.pombel".
    const tvlString path = dataPath_ + tvlFilePath(entry.fileName).baseName() + ".pombel";
    moduleFiles_.emplace_back(moduleType, std::make_unique<tvlPombelModuleFile>(path));
    return moduleFiles_.back().second.get();
}

tvlValue tvlPombelTokenFile::getTokenName(uint32_t token, uint16_t moduleType) {
    tvlLock lock(*this);
    if (moduleType != 0) {
        tvlPombelModuleFile* file = moduleFile(moduleType);
        tvlPombelTokenRecord record;
        // The order matters: a record is read only from a file that loaded. If the file, the
        // record or its name is missing, the search goes on to this file's own tokens instead of
        // failing.
        if (file != nullptr && file->verify() == TVL_NO_ERROR &&
            file->tokenRecord(token, record) == TVL_NO_ERROR &&
            (record.flags & tvlPombelTokenRecord::kName))
            return tvlValue(record.name.at(0));
    }
    // The list holds indexes and the key is a token, so the comparison takes an index on the left
    // and a token on the right. The result may be the end or a larger token, hence the tests that
    // follow.
    const auto it = std::lower_bound(byToken_.begin(), byToken_.end(), token,
                                     [&](uint32_t i, uint32_t t) { return tokens_[i].token < t; });
    if (it != byToken_.end() && tokens_[*it].token == token &&
        (tokens_[*it].flags & tvlPombelTokenRecord::kName))
        return tvlValue(tokens_[*it].name.at(0));
    return tvlValue();
}

tvlValue tvlPombelTokenFile::getAdapterName(TVLDlaType adapter) {
    tvlLock lock(*this);
    return text(tvlBuiltinNames::dlaTypeName(adapter));
}

tvlValue tvlPombelTokenFile::getDevProtName(TVLProtType protocol) {
    tvlLock lock(*this);
    return text(tvlBuiltinNames::protTypeName(protocol));
}

tvlValue tvlPombelTokenFile::getArrayName(uint16_t array, uint16_t) {
    tvlLock lock(*this);
    return text(tvlPombelNames::arrayName(array));
}

tvlValue tvlPombelTokenFile::getLanguageName(uint16_t language) {
    tvlLock lock(*this);
    return text(tvlPombelNames::languageName(language));
}

tvlValue tvlPombelTokenFile::getSetName(uint16_t set) {
    tvlLock lock(*this);
    return text(tvlBuiltinNames::setName(set));
}

tvlValue tvlPombelTokenFile::getSetValueName(uint16_t set, uint16_t value) {
    tvlLock lock(*this);
    // The table takes signed values, so 0xFFFF is looked up as -1.
    return text(tvlBuiltinNames::setValueName(set, int16_t(value)));
}

tvlValue tvlPombelTokenFile::getSetCount(uint16_t set) {
    return getSetName(set);
}

tvlValue tvlPombelTokenFile::getUnitsAbbrev(uint16_t units) {
    tvlLock lock(*this);
    return text(tvlBuiltinNames::unitsAbbrev(units));
}

tvlValue tvlPombelTokenFile::getUnitsName(uint16_t units) {
    tvlLock lock(*this);
    return text(tvlBuiltinNames::unitsName(units));
}

tvlValue tvlPombelTokenFile::getUnitsFamilyName(uint16_t family) {
    tvlLock lock(*this);
    return text(tvlBuiltinNames::unitsFamilyName(family));
}

tvlValue tvlPombelTokenFile::getUsageName(uint16_t usage, uint16_t) {
    tvlLock lock(*this);
    return text(tvlBuiltinNames::usageName(usage));
}

tvlValue tvlPombelTokenFile::getMapName(uint16_t map) {
    tvlLock lock(*this);
    return text(tvlBuiltinNames::featureName(map));
}

tvlValue tvlPombelTokenFile::getDetectRuleName(uint16_t) {
    return tvlValue();
}

tvlValue tvlPombelTokenFile::getFeatureName(uint16_t, uint16_t) {
    return tvlValue();
}

tvlValue tvlPombelTokenFile::getJ1587MIDName(uint16_t) {
    return tvlValue();
}
