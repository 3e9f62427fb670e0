// The compiled token file.
#include "commlib/token_file.h"

#include "commlib/adapter_file.h"
#include "commlib/catalog_file.h"
#include "commlib/file_path.h"
#include "compiled_sections.h"
#include "quelt/quelt.h"

namespace {

using Info = tvlTokenFileInfo;

tvlString fileNameOf(const char* s) {
    tvlString t;
    t.assign(s, 0xFFFF);
    return t;
}

// The first entry of the type wins, and entry stays untouched when none matches.
TVLStatus find(const std::vector<tvlCatalogEntry>& list, uint16_t type, tvlCatalogEntry& entry) {
    for (const tvlCatalogEntry& e : list) {
        if (e.type != type) continue;
        entry = e;
        return TVL_NO_ERROR;
    }
    return TVL_NO_VAL;
}

short has(const std::vector<tvlCatalogEntry>& list, uint16_t type) {
    for (const tvlCatalogEntry& e : list)
        if (e.type == type) return 1;
    return 0;
}

// An index past the end gives 0, the same answer as an entry of type 0, so loops need the matching
// count.
uint16_t at(const std::vector<tvlCatalogEntry>& list, uint16_t index) {
    return index < list.size() ? list[index].type : 0;
}

}  // namespace

// Tells by the first three bytes whether the file starts with the letters TVL. A file that cannot
// be opened or read that far counts as having no header.
short tvlHasTextHeader(const tvlString& path) {
    tvlBinaryFile probe(path, 0, 512);
    char start[3] = {};
    const bool header = probe.status() == TVL_NO_ERROR && probe.read(start, 3) == TVL_NO_ERROR &&
                        start[0] == 'T' && start[1] == 'V' && start[2] == 'L';
    probe.close();
    return header ? 1 : 0;
}

// Loads rules, attempts, catalogue, adapters and the token list at once; the accessors below then
// answer from those lists, while readToken fetches its record from the file. When the base class
// reports an error, nothing is loaded and the lists stay empty.
tvlQzCTokenFile::tvlQzCTokenFile(const tvlString& fileName, short headerExpected)
    : tvlCRCBinaryFile(fileName, headerExpected, 128) {
    info_.formatVersion = headerExpected ? tvlVersion(1, 0) : tvlVersion(0, 0);
    status_ = tvlCRCBinaryFile::status();
    if (status_ != TVL_NO_ERROR) return;
    tvlLock lock(*this);
    status_ = load();
    if (tvlCompiled::isFormatFault(status_)) {
        tvlError("%s: Error in binary file (may be incorrect version)", this->fileName().at(0));
        status_ = TVL_FILE_FMT;
    }
    // Looked at after load() so that a load error keeps priority over a failed checksum.
    if (status_ == TVL_NO_ERROR && checkState() == TVL_CHECK_FAILED) status_ = TVL_FILE_CRC;
}

TVLStatus tvlQzCTokenFile::status() const { return status_; }

// Reads the front part in file order: directory offset, parameters, rule elements, then from
// format 1 on the rule keys and attempts. After that it jumps to the directory for the element
// table, the offset of the first token record and the token list. The constructor calls it with
// the lock held.
TVLStatus tvlQzCTokenFile::load() {
    info_.buildText = tvlCompiled::buildText(header());
    uint32_t directory = 0;
    TVLStatus s = readUint32(directory);
    if (s == TVL_NO_ERROR) s = readParameters();
    if (s != TVL_NO_ERROR) return s;
    // Decided after readParameters, whose flags can raise the version to 1.0.
    const bool format1 = info_.formatVersion.major >= 1;

    uint16_t count = 0;
    if ((s = readUint16(count)) != TVL_NO_ERROR) return s;
    // The file stores the rules as columns, first the elements of all rules and then all keys, so
    // the list gets its full size before either loop.
    rules_.assign(count, Rule{});
    for (Rule& r : rules_)
        if ((s = readUint16(r.element)) != TVL_NO_ERROR) return s;
    if (format1) {
        for (Rule& r : rules_) {
            uint16_t key = 0;
            if ((s = readUint16(key)) != TVL_NO_ERROR) return s;
            r.key = key;
        }
        if ((s = tvlCompiled::readAttempts(*this, attempts_)) != TVL_NO_ERROR) return s;
        // A step names its rule by key, so this check needs the keys read above. It stops a
        // dangling key at load time, before evaluateRule would answer it with TVL_NO_VAL.
        for (size_t a = 0; a < attempts_.size(); ++a)
            for (const tvlDetectStep& step : attempts_[a].steps)
                if (!hasRule(step.ruleKey)) {
                    tvlError("%s: Attempt #%lu has invalid rule number %lu", fileName().at(0),
                             (unsigned long)(a + 1), (unsigned long)step.ruleKey);
                    return TVL_FILE_FMT;
                }
    }

    // Has to come before the seek, while the file still stands behind the last field of the front
    // part.
    if ((s = verifyToEnd()) != TVL_NO_ERROR) return s;
    if ((s = seek(int32_t(directory))) != TVL_NO_ERROR) return s;
    if ((s = elements_.read(*this)) != TVL_NO_ERROR) return s;
    if ((s = readUint32(firstRecord_)) != TVL_NO_ERROR) return s;
    if ((s = tvlCompiled::readTokens(*this, tokens_)) != TVL_NO_ERROR) return s;
    // Format 0 has no sections to read, so the catalogue and adapter lists are filled from
    // elsewhere.
    return format1 ? readSections() : readTextCompanions();
}

TVLStatus tvlQzCTokenFile::readParameters() {
    uint16_t flags = 0;
    TVLStatus s = tvlCompiled::readFlagWords(*this, flags);
    if (s != TVL_NO_ERROR) return s;
    info_.flags = flags;
    // Either flag implies format 1.0 for now, which makes load() read keys, attempts and sections
    // even when the constructor started from 0.0. With kFormat set, readSections replaces it by
    // the stored version.
    if (flags & (Info::kFileVersion | Info::kFormat)) info_.formatVersion = tvlVersion(1, 0);
    if (!(flags & Info::kFileName)) {
        tvlError("%s: Missing Filename parameter", fileName().at(0));
        return TVL_FILE_FMT;
    }
    if ((s = readString(info_.fileName)) != TVL_NO_ERROR) return s;
    if (flags & Info::kLastModDate) s = readDate(info_.lastModDate);
    return s;
}

TVLStatus tvlQzCTokenFile::readSections() {
    uint32_t sections[4] = {};
    TVLStatus s = TVL_NO_ERROR;
    for (uint32_t& offset : sections)
        if ((s = readUint32(offset)) != TVL_NO_ERROR) return s;

    if ((s = seek(int32_t(sections[0]))) != TVL_NO_ERROR) return s;
    // Both versions are optional and nothing but the flags tells whether they are there, so the
    // tests must keep this order for the reads to stay aligned.
    if ((info_.flags & Info::kFileVersion) && (s = readUint16(info_.fileVersion)) != TVL_NO_ERROR)
        return s;
    if ((info_.flags & Info::kFormat) && (s = readVersion(info_.formatVersion)) != TVL_NO_ERROR)
        return s;
    // Needs the final formatVersion, so it follows the read of that field; a failure ends the load
    // before the catalogue and adapters are read.
    if ((s = tvlCompiled::checkIdentity(fileName(), "token", tvlFormatVersions::kTokenFile,
                                        info_.formatVersion, info_.fileName)) != TVL_NO_ERROR)
        return s;
    if ((s = seek(int32_t(sections[1]))) != TVL_NO_ERROR) return s;
    if ((s = readCatalog()) != TVL_NO_ERROR) return s;
    if ((s = seek(int32_t(sections[2]))) != TVL_NO_ERROR) return s;
    if ((s = readAdapters()) != TVL_NO_ERROR) return s;
    if ((s = seek(int32_t(sections[3]))) != TVL_NO_ERROR) return s;
    return tvlCompiled::readDLInfos(*this, dlInfo_);
}

TVLStatus tvlQzCTokenFile::readCatalog() {
    TVLStatus s = TVL_NO_ERROR;
    // The lists come in the order the accessors index them: 0 languages, 1 modules, 2 simulators.
    for (auto& list : catalog_) {
        uint16_t count = 0;
        if ((s = readUint16(count)) != TVL_NO_ERROR) return s;
        list.assign(count, tvlCatalogEntry{});
        for (tvlCatalogEntry& e : list) {
            if ((s = readUint16(e.type)) != TVL_NO_ERROR) return s;
            if ((s = readString(e.fileName)) != TVL_NO_ERROR) return s;
            if ((s = readUint16(e.minVersion)) != TVL_NO_ERROR) return s;
        }
    }
    return s;
}

TVLStatus tvlQzCTokenFile::readAdapters() {
    uint16_t count = 0;
    TVLStatus s = readUint16(count);
    if (s != TVL_NO_ERROR) return s;
    adapters_.assign(count, Adapter{});
    for (Adapter& a : adapters_) {
        uint16_t type = 0, setups = 0;
        if ((s = readUint16(type)) != TVL_NO_ERROR) return s;
        if ((s = readUint16(setups)) != TVL_NO_ERROR) return s;
        a.type = type;
        a.setups.assign(setups, tvlAdapterInfo{});
        for (tvlAdapterInfo& setup : a.setups) {
            uint16_t v = 0;
            // The flags say which fields follow, in the fixed order tested below; absent ones keep
            // their defaults. A setup with just a channel and a port address takes 2 + 2 + 4 = 8
            // bytes.
            if ((s = readUint16(setup.flags)) != TVL_NO_ERROR) return s;
            if ((setup.flags & tvlAdapterInfo::kProtocol) && (s = readUint16(v)) == TVL_NO_ERROR)
                setup.protocol = v;
            if (s == TVL_NO_ERROR && (setup.flags & tvlAdapterInfo::kChannel))
                s = readUint16(setup.channel);
            if (s == TVL_NO_ERROR && (setup.flags & tvlAdapterInfo::kPcBaudRate))
                s = readUint32(setup.pcBaudRate);
            if (s == TVL_NO_ERROR && (setup.flags & tvlAdapterInfo::kAdapterBaudRate))
                s = readUint32(setup.adapterBaudRate);
            if (s == TVL_NO_ERROR && (setup.flags & tvlAdapterInfo::kMemoryAddress))
                s = readUint32(setup.memoryAddress);
            if (s == TVL_NO_ERROR && (setup.flags & tvlAdapterInfo::kPortAddress))
                s = readUint32(setup.portAddress);
            // One test suffices, as an error in s skips the remaining reads of the setup.
            if (s != TVL_NO_ERROR) return s;
        }
    }
    return TVL_NO_ERROR;
}

// Fills the catalogue and adapters for format 0: languages from the built-in table, modules and
// simulators from filectlg.tvl, adapters from dla.tvl. Both files are looked for in the token
// file's own directory, and a failed verify of either fails the whole load.
TVLStatus tvlQzCTokenFile::readTextCompanions() {
    static const struct {
        uint16_t type;
        const char* file;
    } kLanguages[] = {{9, "token_en.pombel"}, {10, "token_sp.pombel"}, {11, "token_fi.pombel"},
                      {12, "token_fr.pombel"}};
    catalog_[0].clear();
    for (const auto& l : kLanguages) catalog_[0].push_back({l.type, 0, fileNameOf(l.file)});

    const tvlString directory = tvlFilePath(fileName()).directory();
    tvlCatalogFile catalog(directory + "filectlg.tvl");
    TVLStatus s = catalog.verify();
    if (s == TVL_NO_ERROR) s = catalog.readModuleTypes(catalog_[1]);
    if (s == TVL_NO_ERROR) s = catalog.readSimulatorTypes(catalog_[2]);
    if (s != TVL_NO_ERROR) return s;

    tvlAdapterFile adapters(directory + "dla.tvl");
    if ((s = adapters.verify()) != TVL_NO_ERROR) return s;
    adapters_.clear();
    for (uint16_t i = 0; i < adapters.numRows(); ++i) {
        tvlAdapterRow row;
        if ((s = adapters.copyRow(i, row)) != TVL_NO_ERROR) return s;
        adapters_.push_back({row.type, std::move(row.setups)});
    }
    return TVL_NO_ERROR;
}

// ---- Adapters and data-link information ------------------------------------------------

TVLStatus tvlQzCTokenFile::getSetup(int32_t adapter, uint16_t index, tvlAdapterInfo& setup) const {
    tvlLock lock(*this);
    for (const Adapter& a : adapters_) {
        if (a.type != adapter) continue;
        // The first adapter of the type decides: an index past its setups fails without looking
        // for a second adapter of that type. numSetups counts the same one.
        if (index >= a.setups.size()) return TVL_NO_VAL;
        setup = a.setups[index];
        return TVL_NO_ERROR;
    }
    return TVL_NO_VAL;
}

int32_t tvlQzCTokenFile::typeAt(uint16_t index) const {
    tvlLock lock(*this);
    return index < adapters_.size() ? adapters_[index].type : 0;
}

short tvlQzCTokenFile::hasType(int32_t adapter) const {
    tvlLock lock(*this);
    for (const Adapter& a : adapters_)
        if (a.type == adapter) return 1;
    return 0;
}

uint16_t tvlQzCTokenFile::numSetups(int32_t adapter) const {
    tvlLock lock(*this);
    for (const Adapter& a : adapters_)
        if (a.type == adapter) return uint16_t(a.setups.size());
    return 0;
}

uint16_t tvlQzCTokenFile::numTypes() const {
    tvlLock lock(*this);
    return uint16_t(adapters_.size());
}

tvlDLInfo tvlQzCTokenFile::getDLInfo(uint16_t index) const {
    tvlLock lock(*this);
    return index < dlInfo_.size() ? dlInfo_[index] : tvlDLInfo{};
}

uint16_t tvlQzCTokenFile::numDLInfo() const {
    tvlLock lock(*this);
    return uint16_t(dlInfo_.size());
}

// ---- Detection rules and attempts ------------------------------------------------------

TVLStatus tvlQzCTokenFile::evaluateRule(tvlRuleEvaluator& evaluator, int32_t key, uint16_t index) {
    tvlLock lock(*this);
    const Rule* rule = nullptr;
    // Key -1 means pick by index; with another key the index is ignored and the first rule with
    // that key is taken.
    if (key == -1) {
        if (index < rules_.size()) rule = &rules_[index];
    } else {
        for (const Rule& r : rules_)
            if (r.key == key && rule == nullptr) rule = &r;
    }
    if (rule == nullptr) return TVL_NO_VAL;
    // The rule's element tree is loaded anew for this call into the evaluator's store, and
    // released again below once the evaluation is done.
    tvlCompiled::LoadContext context(*this, elements_, evaluator.store());
    TVLStatus s = TVL_NO_ERROR;
    tvlMARBELElem* root = context.load(rule->element, s);
    if (root == nullptr) return s;
    s = evaluator.evaluate(*root);
    root->release(0);
    return s;
}

int32_t tvlQzCTokenFile::ruleKeyAt(uint16_t index) const {
    tvlLock lock(*this);
    // -1 marks an index out of range; passed on to evaluateRule as a key it would select by index
    // instead.
    return index < rules_.size() ? rules_[index].key : -1;
}

uint16_t tvlQzCTokenFile::numRules() const {
    tvlLock lock(*this);
    return uint16_t(rules_.size());
}

// load() also calls this with the object already locked, so the lock has to be re-entrant.
short tvlQzCTokenFile::hasRule(int32_t key) const {
    tvlLock lock(*this);
    for (const Rule& r : rules_)
        if (r.key == key) return 1;
    return 0;
}

tvlDetectAttempt tvlQzCTokenFile::getAttempt(uint16_t index) const {
    tvlLock lock(*this);
    return index < attempts_.size() ? attempts_[index] : tvlDetectAttempt{};
}

uint16_t tvlQzCTokenFile::numAttempts() const {
    tvlLock lock(*this);
    return uint16_t(attempts_.size());
}

// ---- Catalogue --------------------------------------------------------------------------

TVLStatus tvlQzCTokenFile::findLanguage(uint16_t type, tvlCatalogEntry& entry) const {
    tvlLock lock(*this);
    // List 0 holds the languages, from the catalogue section or, for format 0, from the built-in
    // table.
    return find(catalog_[0], type, entry);
}
uint16_t tvlQzCTokenFile::languageAt(uint16_t index) const {
    tvlLock lock(*this);
    return at(catalog_[0], index);
}
short tvlQzCTokenFile::hasLanguage(uint16_t type) const {
    tvlLock lock(*this);
    return has(catalog_[0], type);
}
uint16_t tvlQzCTokenFile::numLanguages() const {
    tvlLock lock(*this);
    return uint16_t(catalog_[0].size());
}
TVLStatus tvlQzCTokenFile::findModule(uint16_t type, tvlCatalogEntry& entry) const {
    tvlLock lock(*this);
    return find(catalog_[1], type, entry);
}
uint16_t tvlQzCTokenFile::moduleAt(uint16_t index) const {
    tvlLock lock(*this);
    return at(catalog_[1], index);
}
short tvlQzCTokenFile::hasModule(uint16_t type) const {
    tvlLock lock(*this);
    return has(catalog_[1], type);
}
uint16_t tvlQzCTokenFile::numModules() const {
    tvlLock lock(*this);
    return uint16_t(catalog_[1].size());
}
TVLStatus tvlQzCTokenFile::findSimulator(uint16_t type, tvlCatalogEntry& entry) const {
    tvlLock lock(*this);
    return find(catalog_[2], type, entry);
}
uint16_t tvlQzCTokenFile::simulatorAt(uint16_t index) const {
    tvlLock lock(*this);
    return at(catalog_[2], index);
}
short tvlQzCTokenFile::hasSimulator(uint16_t type) const {
    tvlLock lock(*this);
    return has(catalog_[2], type);
}
uint16_t tvlQzCTokenFile::numSimulators() const {
    tvlLock lock(*this);
    return uint16_t(catalog_[2].size());
}

// ---- Tokens -----------------------------------------------------------------------------

int32_t tvlQzCTokenFile::indexOf(uint32_t token) const {
    // The caller holds the lock. The index found is also the record number readToken uses, so
    // tokens_ must keep the order of the records; a duplicate token resolves to its first record.
    for (size_t i = 0; i < tokens_.size(); ++i)
        if (tokens_[i] == token) return int32_t(i);
    return -1;
}

TVLStatus tvlQzCTokenFile::readToken(uint32_t token, tvlTokenInfo& info) {
    tvlLock lock(*this);
    const int32_t index = indexOf(token);
    if (index < 0) {
        // An unknown token still gets a type, worked out from the typeByte the caller passed in.
        info.type = tvlTypeSize(TVLDataType(info.typeByte & 0x0F));
        return TVL_NO_VAL;
    }
    // For the third token, index 2, the record starts at firstRecord_ + 2 * kRecordSize. Its
    // fields take 1 + 2 + 1 + 2 + 2 + 2 = 10 bytes, read in file order; after an error the rest
    // are skipped.
    TVLStatus s = seek(int32_t(firstRecord_ + uint32_t(index) * kRecordSize));
    uint16_t size = 0;
    if (s == TVL_NO_ERROR) s = readUint8(info.typeByte);
    if (s == TVL_NO_ERROR) s = readUint16(size);
    if (s == TVL_NO_ERROR) s = readUint8(info.decimalPlaces);
    if (s == TVL_NO_ERROR) s = readUint16(info.units);
    if (s == TVL_NO_ERROR) s = readUint16(info.valueSet);
    if (s == TVL_NO_ERROR) s = readUint16(info.unitsFamily);
    // The low 4 bits hold the data type: a typeByte of 0x25 gives type 5.
    info.type = tvlTypeSize(TVLDataType(info.typeByte & 0x0F));
    // The stored size counts for text and binary; other types keep the size tvlTypeSize gave them.
    if (s == TVL_NO_ERROR && (info.type.isText() || info.type.isBinary())) info.type.size = size;
    return s;
}

uint32_t tvlQzCTokenFile::tokenAt(uint16_t index) const {
    tvlLock lock(*this);
    return index < tokens_.size() ? tokens_[index] : 0;
}

short tvlQzCTokenFile::hasToken(uint32_t token) const {
    tvlLock lock(*this);
    return indexOf(token) >= 0 ? 1 : 0;
}

uint16_t tvlQzCTokenFile::numTokens() const {
    tvlLock lock(*this);
    return uint16_t(tokens_.size());
}
