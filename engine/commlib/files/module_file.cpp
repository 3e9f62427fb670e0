// The compiled module and simulator files.
#include "commlib/module_file.h"

#include <algorithm>
#include <memory>

#include "commlib/file_path.h"
#include "commlib/pombel_module_file.h"
#include "compiled_sections.h"
#include "quelt/quelt.h"

namespace {

using Info = tvlModuleFileInfo;
// Bit of the parameter flags that tells load() a table directory follows the array lists.
enum : uint16_t { kTableDirectory = 0x2000 };

// Loads an item's expressions: the module file's stream and index, the item's store,
// dimensions and desired value.
class ChainContext : public tvlCompiled::LoadContext {
  public:
    // The same file serves twice, as the stream the elements are read from and as the module
    // source handed to them. Only references are kept, so file, index and target must outlive the
    // context.
    ChainContext(tvlQzCModuleFile& file, const tvlQzCElemIndex& index, tvlChainTarget& target)
        : LoadContext(file, index, target.store()), target_(target), source_(file) {}
    tvlMARBELElem* dimensionElement(uint32_t dimension) override {
        return target_.dimensionElement(dimension);
    }
    tvlMARBELElem* desiredValue() override { return target_.desiredValue(); }
    tvlActualItem* loadingItem() override { return target_.loadingItem(); }
    tvlModuleSource* moduleSource() override { return &source_; }

  private:
    tvlChainTarget& target_;
    tvlModuleSource& source_;
};

// Whether date a lies before date b.
bool before(const tvlDate& a, const tvlDate& b) {
    // The first differing part decides, so 31 December 1999 lies before 1 January 2000 by the year
    // alone. Equal dates are not before each other.
    if (a.year != b.year) return a.year < b.year;
    if (a.month != b.month) return a.month < b.month;
    return a.day < b.day;
}

template <typename T>
short holds(const std::vector<T>& list, T value) {
    return std::find(list.begin(), list.end(), value) != list.end() ? 1 : 0;
}

template <typename T>
T itemAt(const std::vector<T>& list, uint16_t index) {
    // An index past the end yields 0, so callers tell a missing entry from a stored 0 by the
    // matching count.
    return index < list.size() ? list[index] : T(0);
}

}  // namespace

// Opens the file through the base class and loads the directories at once; single tokens, arrays
// and tables are read later on request. The outcome is kept in status_, as a constructor cannot
// return it.
tvlQzCModuleFile::tvlQzCModuleFile(const tvlString& fileName, short headerExpected)
    : tvlCRCBinaryFile(fileName, headerExpected, 128), arrayTokens_(*this), moduleTokens_(*this),
      tables_(*this) {
    // The format version is an optional parameter, so a default is set before loading: 1.0 with a
    // header, 0.0 without. load() chooses between the section and the text form of the usages by
    // it.
    info_.formatVersion = headerExpected ? tvlVersion(1, 0) : tvlVersion(0, 0);
    status_ = tvlCRCBinaryFile::status();
    if (status_ != TVL_NO_ERROR) return;
    tvlLock lock(*this);
    status_ = load();
    if (tvlCompiled::isFormatFault(status_)) {
        tvlError("%s: Error in binary file (may be incorrect version)", fileName.at(0));
        status_ = TVL_FILE_FMT;
    }
    // The check state counts only after a successful load, so a load error is reported in
    // preference to TVL_FILE_CRC.
    if (status_ == TVL_NO_ERROR && checkState() == TVL_CHECK_FAILED) status_ = TVL_FILE_CRC;
}

TVLStatus tvlQzCModuleFile::status() const { return status_; }

void tvlQzCModuleFile::setTokenSource(tvlTokenSource* tokens) {
    // Both directories need the same source, because getTokenInfo() reads from either one
    // depending on the array number.
    tvlLock lock(*this);
    moduleTokens_.setTokenSource(tokens);
    arrayTokens_.setTokenSource(tokens);
}

// Reads parameters, directories and usages in the order the file stores them, and stops at the
// first failure. The caller holds the lock, since every step depends on the position the previous
// one left.
TVLStatus tvlQzCModuleFile::load() {
    info_.buildText = tvlCompiled::buildText(header());
    // The directory's offset stands before the parameters but is used only after them, once
    // identity and contents have been checked.
    uint32_t directory = 0;
    TVLStatus s = readUint32(directory);
    if (s == TVL_NO_ERROR) s = readParameters();
    if (s != TVL_NO_ERROR) return s;
    if ((s = tvlCompiled::checkIdentity(fileName(), "module", tvlFormatVersions::kModuleFile,
                                        info_.formatVersion, info_.fileName)) != TVL_NO_ERROR)
        return s;
    // Runs from the position just after the parameters, so it has to come before the seek to the
    // directory.
    if ((s = verifyToEnd()) != TVL_NO_ERROR) return s;
    if ((s = seek(int32_t(directory))) != TVL_NO_ERROR) return s;
    // From here to the section offsets everything is read sequentially; leaving out or swapping a
    // read would shift all that follow.
    if ((s = elements_.read(*this)) != TVL_NO_ERROR) return s;
    if ((s = moduleTokens_.readDirectory(1)) != TVL_NO_ERROR) return s;
    if ((s = readUint32(firstArray_)) != TVL_NO_ERROR) return s;
    uint16_t count = 0;
    if ((s = readUint16(count)) != TVL_NO_ERROR) return s;
    // arrays_ and arrayEnds_ run in parallel: entry i of the second tells where array i ends,
    // counted from firstArray_.
    arrays_.assign(count, 0);
    arrayEnds_.assign(count, 0);
    if ((s = readUint16s(arrays_.data(), count)) != TVL_NO_ERROR) return s;
    if ((s = readUint16s(arrayEnds_.data(), count)) != TVL_NO_ERROR) return s;
    if ((info_.flags & kTableDirectory) && (s = tables_.readDirectory()) != TVL_NO_ERROR) return s;
    // From major version 1 on the binary file carries its own sections. Older files take the
    // usages from the Pombel text file, and their data-link information, attempts and features
    // stay empty.
    return info_.formatVersion.major >= 1 ? readSections() : readPombelUsages();
}

// A flag word comes first, then only the fields whose bits are set, in a fixed order and with
// nothing to mark them. The tests must therefore keep this order, and a new field must be read at
// its place in the file.
TVLStatus tvlQzCModuleFile::readParameters() {
    uint16_t flags = 0;
    TVLStatus s = readUint16(flags);
    if (s != TVL_NO_ERROR) return s;
    info_.flags = flags;
    // Filename is the one parameter that is required; the load goes on to compare it with the
    // file's own name.
    if (!(flags & Info::kFileName)) {
        tvlError("%s: Missing Filename parameter", fileName().at(0));
        return TVL_FILE_FMT;
    }
    if ((s = readString(info_.fileName)) != TVL_NO_ERROR) return s;
    if ((flags & Info::kMinTokenFileDate) && (s = readDate(info_.minTokenFileDate)) != TVL_NO_ERROR)
        return s;
    if ((flags & Info::kLastModDate) && (s = readDate(info_.lastModDate)) != TVL_NO_ERROR) return s;
    if ((flags & Info::kModuleType) && (s = readUint16(info_.moduleType)) != TVL_NO_ERROR) return s;
    if (flags & Info::kPassword) {
        uint16_t length = 0;
        if ((s = readUint16(length)) != TVL_NO_ERROR) return s;
        // The extra byte keeps the allocation non-empty for a password of length 0.
        std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length + 1u]);
        if (bytes == nullptr) return TVL_MEM_ERR;
        if ((s = read(bytes.get(), length)) != TVL_NO_ERROR) return s;
        info_.password.reset();
        if ((s = info_.password.setValue(bytes.get(), length)) != TVL_NO_ERROR) return s;
    }
    if (flags & Info::kComponentAddresses) {
        if ((s = tvlCompiled::readTokens(*this, info_.componentAddresses)) != TVL_NO_ERROR) return s;
    }
    if ((flags & Info::kWriteMethod) && (s = readUint8(info_.writeMethod)) != TVL_NO_ERROR) return s;
    if ((flags & Info::kSetOptions) && (s = readUint8(info_.setOptions)) != TVL_NO_ERROR) return s;
    if ((flags & Info::kMinTokenFileVersion) &&
        (s = readUint16(info_.minTokenFileVersion)) != TVL_NO_ERROR)
        return s;
    if ((flags & Info::kFileVersion) && (s = readUint16(info_.fileVersion)) != TVL_NO_ERROR) return s;
    // Replaces the default set by the constructor and so decides how load() ends.
    if ((flags & Info::kFormat) && (s = readVersion(info_.formatVersion)) != TVL_NO_ERROR) return s;
    return TVL_NO_ERROR;
}

// Four offsets lead to the data-link information, the attempts, the usages and the features, in
// that order. Major version 1 or higher is required, as load() ensures.
TVLStatus tvlQzCModuleFile::readSections() {
    uint32_t sections[4] = {};
    TVLStatus s = TVL_NO_ERROR;
    // All offsets are read before the first seek, because they stand side by side at the current
    // position.
    for (uint32_t& offset : sections)
        if ((s = readUint32(offset)) != TVL_NO_ERROR) return s;
    if ((s = seek(int32_t(sections[0]))) != TVL_NO_ERROR) return s;
    if ((s = tvlCompiled::readDLInfos(*this, dlInfo_)) != TVL_NO_ERROR) return s;
    if ((s = seek(int32_t(sections[1]))) != TVL_NO_ERROR) return s;
    if ((s = tvlCompiled::readAttempts(*this, attempts_)) != TVL_NO_ERROR) return s;

    if ((s = seek(int32_t(sections[2]))) != TVL_NO_ERROR) return s;
    uint16_t count = 0;
    if ((s = readUint16(count)) != TVL_NO_ERROR) return s;
    // The entries are created blank and filled in place; after a failed read the rest stay blank
    // and the status makes the load fail.
    usages_.assign(count, Usage{});
    for (Usage& u : usages_) {
        if ((s = readUint16(u.usage)) != TVL_NO_ERROR) return s;
        if ((s = tvlCompiled::readTokens(*this, u.tokens)) != TVL_NO_ERROR) return s;
    }

    if ((s = seek(int32_t(sections[3]))) != TVL_NO_ERROR) return s;
    if ((s = readUint16(count)) != TVL_NO_ERROR) return s;
    features_.assign(count, Feature{});
    // A feature is stored as its number, its enable value, a token list and then a counted list of
    // array numbers.
    for (Feature& f : features_) {
        uint16_t arrays = 0;
        if ((s = readUint16(f.feature)) != TVL_NO_ERROR) return s;
        if ((s = readUint32(f.enable)) != TVL_NO_ERROR) return s;
        if ((s = tvlCompiled::readTokens(*this, f.tokens)) != TVL_NO_ERROR) return s;
        if ((s = readUint16(arrays)) != TVL_NO_ERROR) return s;
        f.arrays.assign(arrays, 0);
        for (uint16_t& a : f.arrays)
            if ((s = readUint16(a)) != TVL_NO_ERROR) return s;
    }
    return TVL_NO_ERROR;
}

// Fills usages_ from the text file that has the same directory and base name but the ending
// ".pombel". If that text file does not verify, the load of the binary file fails with its status.
TVLStatus tvlQzCModuleFile::readPombelUsages() {
    const tvlFilePath path(fileName());
    tvlPombelModuleFile text(path.directory() + path.baseName() + ".pombel");
    TVLStatus s = text.verify();
    if (s != TVL_NO_ERROR) return s;
    usages_.clear();
    for (uint16_t i = 0; i < text.numUsages(); ++i) {
        tvlPombelUsage u;
        if ((s = text.usageTokens(text.usageAt(i), u)) != TVL_NO_ERROR) return s;
        // The token list is moved rather than copied; u is made anew in each round, so nothing
        // reads it afterwards.
        usages_.push_back({u.usage, std::move(u.tokens)});
    }
    return TVL_NO_ERROR;
}

// Makes the given array the current one, with the caller holding the lock. One array is kept at a
// time: current_ and arrayTokens_ must describe the same one, and asking for another replaces
// both. An array that is not listed gives TVL_NO_VAL and leaves the current one in place.
TVLStatus tvlQzCModuleFile::loadArrayLocked(uint16_t array) {
    if (array == current_.array && array != 0) return TVL_NO_ERROR;
    const auto it = std::find(arrays_.begin(), arrays_.end(), array);
    if (it == arrays_.end()) return TVL_NO_VAL;
    const size_t index = size_t(it - arrays_.begin());
    // An array starts where the one before it ends. With firstArray_ 1000 and ends 40 and 90, the
    // first three arrays start at 1000, 1040 and 1090.
    const uint32_t offset = index == 0 ? firstArray_ : firstArray_ + arrayEnds_[index - 1];
    current_ = tvlArrayInfo{};
    TVLStatus s = seek(int32_t(offset));
    uint8_t dimensions = 0;
    if (s == TVL_NO_ERROR) s = readUint8(dimensions);
    // The byte holds the number of dimension entries less one, and 255 stands for none: 0 gives
    // one entry, 2 gives three, 254 gives 255.
    if (s == TVL_NO_ERROR && dimensions != 255) {
        current_.dimensions.assign(dimensions + 1u, 0);
        // The break leaves only this loop; the failed status then keeps the token directory from
        // being read.
        for (uint16_t& d : current_.dimensions)
            if ((s = readUint16(d)) != TVL_NO_ERROR) break;
    }
    if (s == TVL_NO_ERROR) s = arrayTokens_.readDirectory(0);
    if (s != TVL_NO_ERROR) {
        current_ = tvlArrayInfo{};
        return s;
    }
    // External tokens come first in the directory, so counting to numExternal() leaves the
    // internal ones out of the list.
    for (uint16_t i = 0; i < arrayTokens_.numExternal(); ++i)
        current_.tokens.push_back(arrayTokens_.tokenAt(i));
    // Set last, so that a partly loaded array never passes the test at the top as already loaded.
    current_.array = array;
    return TVL_NO_ERROR;
}

// Returns the first entry with that usage number, or null. The pointer leads into usages_, so
// callers use it under the lock and do not keep it.
const tvlQzCModuleFile::Usage* tvlQzCModuleFile::usage(uint16_t number) const {
    for (const Usage& u : usages_)
        if (u.usage == number) return &u;
    return nullptr;
}

// As usage(): the first match or null, valid while the lock is held.
const tvlQzCModuleFile::Feature* tvlQzCModuleFile::feature(uint16_t number) const {
    for (const Feature& f : features_)
        if (f.feature == number) return &f;
    return nullptr;
}

// ---- Data-link information and attempts -----------------------------------------------

tvlDLInfo tvlQzCModuleFile::getDLInfo(uint16_t index) const {
    tvlLock lock(*this);
    // Returns a copy, so the record stays usable after the lock is released.
    return index < dlInfo_.size() ? dlInfo_[index] : tvlDLInfo{};
}

uint16_t tvlQzCModuleFile::numDLInfo() const {
    tvlLock lock(*this);
    return uint16_t(dlInfo_.size());
}

tvlDetectAttempt tvlQzCModuleFile::getAttempt(uint16_t index) {
    tvlLock lock(*this);
    return index < attempts_.size() ? attempts_[index] : tvlDetectAttempt{};
}

uint16_t tvlQzCModuleFile::numAttempts() {
    tvlLock lock(*this);
    return uint16_t(attempts_.size());
}

// ---- Tokens, arrays and tables ---------------------------------------------------------

TVLStatus tvlQzCModuleFile::getTokenInfo(tvlModuleTokenInfo& info, uint32_t token, uint16_t array) {
    // Array 0 stands for the module's own tokens. The lock covers both the loading of the array
    // and the token read, since another thread could otherwise switch the current array in
    // between.
    tvlLock lock(*this);
    TVLStatus s = TVL_NO_ERROR;
    // Any failure to load the array, a read error included, reaches the caller as TVL_NO_VAL.
    if (array != 0 && (s = loadArrayLocked(array)) != TVL_NO_ERROR) return TVL_NO_VAL;
    // arrayTokens_ holds the directory of the array loaded just above, so the two steps cannot
    // change places.
    s = (array == 0 ? moduleTokens_ : arrayTokens_).readToken(info, token);
    if (s != TVL_NO_ERROR) return s;
    // The top bit marks an internal token: 0x80000005 is internal token 5. Such a token must bring
    // its own type, and an external one must not. When this rule is broken, info has already been
    // filled, so callers must go by the status.
    const bool ownType = info.mask & tvlModuleTokenInfo::kOwnType;
    if ((token & 0x80000000u) && !ownType) {
        tvlError("%s: Internal token %lu must have a type and size", fileName().at(0),
                 (unsigned long)(token & 0x7FFFFFFFu));
        return TVL_FILE_FMT;
    }
    if (!(token & 0x80000000u) && ownType) {
        tvlError("%s: External token %lu (Array %lu) must not have a type and size",
                 fileName().at(0), (unsigned long)token, (unsigned long)array);
        return TVL_FILE_FMT;
    }
    return TVL_NO_ERROR;
}

TVLStatus tvlQzCModuleFile::getArrayInfo(tvlArrayInfo& info, uint16_t array) {
    tvlLock lock(*this);
    // The module's own tokens have no array description, so 0 is refused before the lookup.
    if (array == 0) return TVL_INV_ARRAY;
    // Unlike getTokenInfo(), this passes on the load's own status; info is changed only on
    // success.
    const TVLStatus s = loadArrayLocked(array);
    if (s == TVL_NO_ERROR) info = current_;
    return s;
}

TVLStatus tvlQzCModuleFile::lookupTable(tvlModuleTable& table, uint16_t number) {
    tvlLock lock(*this);
    return tables_.readTable(table, number);
}

uint16_t tvlQzCModuleFile::tableAt(uint16_t index) {
    tvlLock lock(*this);
    return tables_.tableAt(index);
}

uint16_t tvlQzCModuleFile::numTables() {
    tvlLock lock(*this);
    return tables_.count();
}

uint32_t tvlQzCModuleFile::tokenAt(uint16_t index, uint16_t array) {
    tvlLock lock(*this);
    // Only external tokens are listed here; internalTokenAt() reaches the rest.
    if (array == 0) return index < moduleTokens_.numExternal() ? moduleTokens_.tokenAt(index) : 0;
    // A failed load looks the same as an index out of range: both give 0.
    return loadArrayLocked(array) == TVL_NO_ERROR ? itemAt(current_.tokens, index) : 0;
}

uint16_t tvlQzCModuleFile::numTokens(uint16_t array) {
    tvlLock lock(*this);
    if (array == 0) return moduleTokens_.numExternal();
    return loadArrayLocked(array) == TVL_NO_ERROR ? uint16_t(current_.tokens.size()) : 0;
}

uint32_t tvlQzCModuleFile::internalTokenAt(uint16_t index) {
    tvlLock lock(*this);
    // Internal tokens follow the external ones in the directory. With 10 external tokens of 14,
    // index 0 is directory entry 10, index 3 is entry 13, and index 4 gives 0.
    return index < numInternalTokens() ? moduleTokens_.tokenAt(uint16_t(moduleTokens_.numExternal() + index))
                                       : 0;
}

uint16_t tvlQzCModuleFile::numInternalTokens() {
    tvlLock lock(*this);
    return uint16_t(moduleTokens_.count() - moduleTokens_.numExternal());
}

short tvlQzCModuleFile::supportsToken(uint32_t token, uint16_t array) {
    tvlLock lock(*this);
    if (array == 0) return moduleTokens_.locate(token) >= 0 ? 1 : 0;
    // The search covers the array's external tokens only, as loadArrayLocked() copies no others.
    return loadArrayLocked(array) == TVL_NO_ERROR ? holds(current_.tokens, token) : 0;
}

uint16_t tvlQzCModuleFile::arrayAt(uint16_t index) {
    tvlLock lock(*this);
    return itemAt(arrays_, index);
}

uint16_t tvlQzCModuleFile::numArrays() {
    tvlLock lock(*this);
    return uint16_t(arrays_.size());
}

short tvlQzCModuleFile::supportsArray(uint16_t array) {
    tvlLock lock(*this);
    return holds(arrays_, array);
}

// ---- Usages and features ---------------------------------------------------------------

uint16_t tvlQzCModuleFile::usageAt(uint16_t index) {
    tvlLock lock(*this);
    return index < usages_.size() ? usages_[index].usage : 0;
}

uint32_t tvlQzCModuleFile::usageTokenAt(uint16_t number, uint16_t index) {
    tvlLock lock(*this);
    // The number is the usage's own, as usageAt() returns it, not its position in the list.
    const Usage* u = usage(number);
    // An unknown usage and an index past its last token both give 0; numUsageTokens() gives the
    // valid range.
    return u != nullptr ? itemAt(u->tokens, index) : 0;
}

uint16_t tvlQzCModuleFile::numUsages() {
    tvlLock lock(*this);
    return uint16_t(usages_.size());
}

uint16_t tvlQzCModuleFile::numUsageTokens(uint16_t number) {
    tvlLock lock(*this);
    const Usage* u = usage(number);
    return u != nullptr ? uint16_t(u->tokens.size()) : 0;
}

short tvlQzCModuleFile::tokenHasUsage(uint32_t token, uint16_t number) {
    tvlLock lock(*this);
    const Usage* u = usage(number);
    return u != nullptr ? holds(u->tokens, token) : 0;
}

uint16_t tvlQzCModuleFile::featureAt(uint16_t index) {
    tvlLock lock(*this);
    return index < features_.size() ? features_[index].feature : 0;
}

uint16_t tvlQzCModuleFile::numFeatures() {
    tvlLock lock(*this);
    return uint16_t(features_.size());
}

uint32_t tvlQzCModuleFile::featureEnable(uint16_t number) {
    tvlLock lock(*this);
    const Feature* f = feature(number);
    // A result of 0 can mean an unknown feature as well as a stored enable value of 0.
    return f != nullptr ? f->enable : 0;
}

uint32_t tvlQzCModuleFile::featureTokenAt(uint16_t number, uint16_t index) {
    tvlLock lock(*this);
    const Feature* f = feature(number);
    return f != nullptr ? itemAt(f->tokens, index) : 0;
}

uint16_t tvlQzCModuleFile::numFeatureTokens(uint16_t number) {
    tvlLock lock(*this);
    const Feature* f = feature(number);
    return f != nullptr ? uint16_t(f->tokens.size()) : 0;
}

uint16_t tvlQzCModuleFile::featureArrayAt(uint16_t number, uint16_t index) {
    tvlLock lock(*this);
    const Feature* f = feature(number);
    return f != nullptr ? itemAt(f->arrays, index) : 0;
}

uint16_t tvlQzCModuleFile::numFeatureArrays(uint16_t number) {
    tvlLock lock(*this);
    const Feature* f = feature(number);
    return f != nullptr ? uint16_t(f->arrays.size()) : 0;
}

short tvlQzCModuleFile::arrayInFeature(uint16_t array, uint16_t number) {
    tvlLock lock(*this);
    const Feature* f = feature(number);
    // An unknown feature contains no arrays, so the answer is 0 rather than an error.
    return f != nullptr ? holds(f->arrays, array) : 0;
}

short tvlQzCModuleFile::tokenInFeature(uint32_t token, uint16_t number) {
    tvlLock lock(*this);
    const Feature* f = feature(number);
    return f != nullptr ? holds(f->tokens, token) : 0;
}

// ---- Chains and the token file ---------------------------------------------------------

TVLStatus tvlQzCModuleFile::buildChains(tvlChainTarget& target, const tvlModuleTokenInfo& info) {
    // Held throughout, because loading an expression moves the stream's position.
    tvlLock lock(*this);
    ChainContext context(*this, elements_, target);
    TVLStatus s = TVL_NO_ERROR;
    if (info.mask & tvlModuleTokenInfo::kReadExp) {
        tvlMARBELElem* root = context.load(info.readExp, s);
        // load() reports through s, and a null root leaves that status to decide; a null root
        // without an error adds no chain.
        if (root != nullptr) {
            s = target.takeReadExpression(*root);
            // The root is released whether or not the target accepted it, and only after the call
            // that uses it.
            root->release(0);
        }
        if (s != TVL_NO_ERROR) {
            tvlError("%s: Unable to build read chain for Token %lu/%lu", fileName().at(0),
                     (unsigned long)info.token, (unsigned long)target.array());
            return s;
        }
    }
    // The mask alone is not enough: front() needs a non-empty list. Further write expressions are
    // not built here.
    if ((info.mask & tvlModuleTokenInfo::kWriteExp) && !info.writeExps.empty()) {
        tvlMARBELElem* root = context.load(info.writeExps.front(), s);
        if (root != nullptr) {
            s = target.takeWriteExpression(*root);
            root->release(0);
        }
        if (s != TVL_NO_ERROR) {
            tvlError("%s: Unable to build write chain for Token %lu/%lu", fileName().at(0),
                     (unsigned long)info.token, (unsigned long)target.array());
            // The target may already have taken the read expression by now; it is not withdrawn
            // here.
            return s;
        }
    }
    return TVL_NO_ERROR;
}

// Tests the token file against the minimum date and the minimum version, each only if the module
// file states one. The date comes first, so a token file that fails both is reported for its date.
TVLStatus tvlQzCModuleFile::checkTokenFile(const tvlTokenSource& tokens) {
    tvlLock lock(*this);
    const tvlTokenFileInfo& t = tokens.fileInfo();
    if (info_.flags & Info::kMinTokenFileDate) {
        // A token file without a modification date counts as too old; one dated exactly on the
        // minimum passes.
        if (!(t.flags & tvlTokenFileInfo::kLastModDate) || before(t.lastModDate, info_.minTokenFileDate)) {
            tvlError("%s: Token file [%s] build date [%s] too old for module file [%s]",
                     fileName().at(0), t.fileName.at(0), t.lastModDate.asText().at(0),
                     info_.minTokenFileDate.asText().at(0));
            return TVL_FILE_FMT;
        }
    }
    if (info_.flags & Info::kMinTokenFileVersion) {
        // A missing version fails as well. With a minimum of 5, version 4 is refused and 5
        // accepted.
        if (!(t.flags & tvlTokenFileInfo::kFileVersion) || t.fileVersion < info_.minTokenFileVersion) {
            tvlError("%s: Token file [%s] version [%lu] too old for module file [%lu]",
                     fileName().at(0), t.fileName.at(0), (unsigned long)t.fileVersion,
                     (unsigned long)info_.minTokenFileVersion);
            return TVL_FILE_FMT;
        }
    }
    return TVL_NO_ERROR;
}
