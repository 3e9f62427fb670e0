// The file catalogue.
#include "commlib/file_catalog.h"

#include <cstring>

#include "commlib/file_path.h"
#include "commlib/token_file.h"
#include "quelt/quelt.h"

namespace {

// The closed file stays in its list, so a later request can still find it there by its type or
// language.
template <typename Owner>
void closeFirst(const std::vector<Owner>& list) {
    if (!list.empty()) list.front()->close();
}

// Moves the file at `index` to the front, keeping the order of the others.
template <typename Owner>
void toFront(std::vector<Owner>& list, size_t index) {
    // Moved out before the erase, which would otherwise destroy the file along with its slot. With
    // A, B, C and index 2 the result is C, A, B.
    Owner file = std::move(list[index]);
    list.erase(list.begin() + long(index));
    list.insert(list.begin(), std::move(file));
}

// Whether the catalogued name stays inside the data directory: not absolute, no drive, no
// ".." part (either slash separates).
bool staysInside(const char* name, uint16_t length) {
    if (length == 0) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (std::memchr(name, ':', length) != nullptr) return false;
    uint16_t start = 0;
    // Runs one past the last character so that the final part is tested as well: in "a/.." it
    // starts at 2 and ends at i = 4, which is refused, while "a/..b" has a part of length 3 and
    // passes.
    for (uint16_t i = 0; i <= length; ++i) {
        if (i < length && name[i] != '/' && name[i] != '\\') continue;
        if (i - start == 2 && name[start] == '.' && name[start + 1] == '.') return false;
        start = uint16_t(i + 1);
    }
    return true;
}

}  // namespace

// Both pointers may be null. Without a catalogue only files already in the lists are found;
// without a token source the files' token checks are skipped. They are used by later calls, so
// what they point to must stay valid.
tvlFileCatalog::tvlFileCatalog(tvlCatalogSource* catalogue, const tvlString& dataPath,
                               tvlTokenSource* tokens)
    : catalogue_(catalogue), dataPath_(dataPath), tokens_(tokens) {}

tvlFileCatalog::~tvlFileCatalog() { closeAll(); }

// Callers that share a module or simulator file keep it alive, but a pointer obtained from
// openLanguageFile() must not be used after this.
void tvlFileCatalog::closeAll() {
    modules_.clear();
    names_.clear();
    simulators_.clear();
    tokenTexts_.clear();
}

uint16_t tvlFileCatalog::openFileCount() const {
    return uint16_t(names_.size() + modules_.size() + simulators_.size() + tokenTexts_.size());
}

void tvlFileCatalog::setOpenFileLimit(uint16_t limit) {
    limit_ = limit;
    // A limit below the present count drops all files, not just the surplus. Limit 0 closes
    // nothing, as no count is below it, and means no limit in limitReached().
    if (limit < openFileCount()) closeAll();
}

bool tvlFileCatalog::limitReached() const { return limit_ != 0 && openFileCount() >= limit_; }

// The path is filled in even when the name is refused, because the callers print it in their error
// message. The parts are simply joined, so dataPath_ has to end with its separator.
TVLStatus tvlFileCatalog::pathOf(const tvlCatalogEntry& entry, tvlString& path) const {
    path = dataPath_ + entry.fileName;
    return staysInside(entry.fileName.at(0), uint16_t(std::strlen(entry.fileName.at(0)))) ? TVL_NO_ERROR : TVL_FILE_NAME;
}

// Looks for the type among the files already held and otherwise opens the one the catalogue names.
// The new file joins the list only after its type, version and token file have been checked, so a
// file found in the list needs no second check. Null means failure.
std::shared_ptr<tvlModuleSource> tvlFileCatalog::shareModuleFile(uint16_t moduleType) {
    closeFirst(names_);
    closeFirst(simulators_);
    for (size_t i = 0; i < modules_.size(); ++i) {
        if (modules_[i]->fileInfo().moduleType != moduleType) continue;
        if (i != 0) {
            // The file at the front is closed before the found one takes its place; when the found
            // file is already at the front, it is left as it is.
            closeFirst(modules_);
            toFront(modules_, i);
        }
        return modules_.front();
    }
    if (catalogue_ == nullptr) return nullptr;
    closeFirst(modules_);
    // Done before the catalogue is asked, so a request that then fails may still have taken a file
    // out of the list. Whoever shares that file keeps it.
    if (limitReached() && !modules_.empty()) modules_.pop_back();

    tvlCatalogEntry entry;
    if (catalogue_->findModule(moduleType, entry) != TVL_NO_ERROR) {
        tvlError("Module type %lu not found in file catalog", (unsigned long)moduleType);
        return nullptr;
    }
    tvlString path;
    if (pathOf(entry, path) != TVL_NO_ERROR) {
        tvlError("Could not open module file %s [%ld]", path.at(0), long(TVL_FILE_NAME));
        return nullptr;
    }
    auto file = std::make_shared<tvlQzCModuleFile>(path, tvlHasTextHeader(path));
    if (file->status() != TVL_NO_ERROR) {
        tvlError("Could not open module file %s [%ld]", path.at(0), long(file->status()));
        return nullptr;
    }
    const tvlModuleFileInfo& info = file->fileInfo();
    // The catalogue and the file must agree on the type, since later searches go by the type in
    // the file and not by the catalogue entry.
    if (info.moduleType != moduleType) {
        tvlError("%s: Embedded module type [%lu] does not match catalog [%lu]", path.at(0),
                 (unsigned long)info.moduleType, (unsigned long)moduleType);
        return nullptr;
    }
    // The minimum itself is accepted: with minVersion 5, version 4 is refused and 5 passes.
    if (info.fileVersion < entry.minVersion) {
        tvlError("%s: File version [%lu] is older than minimum version [%lu]", path.at(0),
                 (unsigned long)info.fileVersion, (unsigned long)entry.minVersion);
        return nullptr;
    }
    if (tokens_ != nullptr && file->checkTokenFile(*tokens_) != TVL_NO_ERROR) return nullptr;
    file->setTokenSource(tokens_);
    modules_.push_back(std::move(file));
    return modules_.back();
}

// Follows the same steps as shareModuleFile(), with two differences: a type the catalogue lacks
// gives null without a report, and the type is handed to the file's constructor rather than
// compared with one read from the file.
std::shared_ptr<tvlModuleSource> tvlFileCatalog::shareSimulatorFile(uint16_t simulatorType) {
    closeFirst(modules_);
    closeFirst(names_);
    for (size_t i = 0; i < simulators_.size(); ++i) {
        if (simulators_[i]->simulatorType() != simulatorType) continue;
        if (i != 0) {
            closeFirst(simulators_);
            toFront(simulators_, i);
        }
        return simulators_.front();
    }
    if (catalogue_ == nullptr) return nullptr;
    closeFirst(simulators_);
    if (limitReached() && !simulators_.empty()) simulators_.pop_back();

    tvlCatalogEntry entry;
    if (catalogue_->findSimulator(simulatorType, entry) != TVL_NO_ERROR) return nullptr;
    tvlString path;
    if (pathOf(entry, path) != TVL_NO_ERROR) {
        tvlError("Could not open simulator file %s", path.at(0));
        return nullptr;
    }
    auto file = std::make_shared<tvlQzCSimulatorFile>(path, tvlHasTextHeader(path), simulatorType);
    if (file->status() != TVL_NO_ERROR) {
        tvlError("Could not open simulator file %s", path.at(0));
        return nullptr;
    }
    if (file->fileInfo().fileVersion < entry.minVersion) {
        tvlError("%s: File version [%lu] is older than minimum version [%lu]", path.at(0),
                 (unsigned long)file->fileInfo().fileVersion, (unsigned long)entry.minVersion);
        return nullptr;
    }
    if (tokens_ != nullptr && file->checkTokenFile(*tokens_) != TVL_NO_ERROR) return nullptr;
    file->setTokenSource(tokens_);
    simulators_.push_back(std::move(file));
    return simulators_.back();
}

// Serves a language from either of two kinds of file, which share the tvlEntityNameSource
// interface. The catalogue keeps ownership of the result, so the pointer is good only while the
// file stays in its list.
tvlEntityNameSource* tvlFileCatalog::openLanguageFile(uint16_t language) {
    closeFirst(modules_);
    closeFirst(names_);
    closeFirst(simulators_);
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i]->fileInfo().language != language) continue;
        if (i != 0) toFront(names_, i);
        return names_.front().get();
    }
    // These files are neither reordered nor closed here, unlike those in names_.
    for (const auto& file : tokenTexts_)
        if (file->fileInfo().language == language) return file.get();
    if (catalogue_ == nullptr) return nullptr;
    // Room is taken from names_ alone, even if the file about to be opened turns out to be of the
    // other kind.
    if (limitReached() && !names_.empty()) names_.pop_back();

    tvlCatalogEntry entry;
    if (catalogue_->findLanguage(language, entry) != TVL_NO_ERROR) return nullptr;
    tvlString path;
    if (pathOf(entry, path) != TVL_NO_ERROR) {
        tvlError("Could not open names file %s", path.at(0));
        return nullptr;
    }
    const tvlString extension = tvlFilePath(entry.fileName).extension();
    // The comparison minds case, so an extension of "POMBEL" would be opened as a names file.
    const bool pombel = std::strcmp(extension.at(0), "pombel") == 0;
    std::unique_ptr<tvlPombelTokenFile> tokenText;
    std::unique_ptr<tvlNamesFile> names;
    tvlEntityNameSource* source = nullptr;
    TVLStatus status = TVL_NO_ERROR;
    if (pombel) {
        tokenText = std::make_unique<tvlPombelTokenFile>(path, catalogue_, dataPath_);
        // This kind is judged by an explicit verify(), the names file by the status it has after
        // construction. From here on both are handled through source.
        status = tokenText->verify();
        source = tokenText.get();
    } else {
        names = std::make_unique<tvlNamesFile>(path);
        status = names->status();
        source = names.get();
    }
    if (status != TVL_NO_ERROR) {
        tvlError("Could not open names file %s", path.at(0));
        return nullptr;
    }
    const tvlTextFileInfo& info = source->fileInfo();
    if (info.language != language) {
        tvlError("%s: Embedded language [%lu] does not match catalog [%lu]", path.at(0),
                 (unsigned long)info.language, (unsigned long)language);
        return nullptr;
    }
    if (info.fileVersion < entry.minVersion) {
        tvlError("%s: File version [%lu] is older than minimum version [%lu]", path.at(0),
                 (unsigned long)info.fileVersion, (unsigned long)entry.minVersion);
        return nullptr;
    }
    if (tokens_ != nullptr && source->checkTokenSource(*tokens_) != TVL_NO_ERROR) return nullptr;
    // Moving the owner into the list does not move the file object, so source stays valid for the
    // return. On the earlier returns the local owner destroys the file.
    if (pombel) {
        tokenTexts_.push_back(std::move(tokenText));
    } else {
        names_.push_back(std::move(names));
    }
    return source;
}
