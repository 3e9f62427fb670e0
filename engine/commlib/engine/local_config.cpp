// The in-process configuration: the data directory, its files and their queries.
#include "commlib/local_config.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "commlib/array_imp.h"
#include "commlib/config.h"
#include "commlib/dependency_imp.h"
#include "commlib/event.h"
#include "commlib/file_catalog.h"
#include "commlib/file_path.h"
#include "commlib/group.h"
#include "commlib/group_imp.h"
#include "commlib/item.h"
#include "commlib/item_imp.h"
#include "commlib/listener_imp.h"
#include "commlib/module.h"
#include "commlib/module_file.h"
#include "commlib/module_imp.h"
#include "commlib/name_source_imp.h"
#include "commlib/names_file.h"
#include "commlib/platform.h"
#include "commlib/pombel_token_file.h"
#include "commlib/port.h"
#include "commlib/port_imp.h"
#include "commlib/production_config_file.h"
#include "commlib/system.h"
#include "commlib/system_imp.h"
#include "commlib/token_file.h"
#include "fandor/input_file.h"
#include "quelt/quelt.h"
#include "service_thread.h"
#include "win/install_root.h"

namespace {

constexpr const char* kTokenFileName = "tokens.qzc";

tvlValue textValue(const tvlString& text) {
    tvlValue v;
    v.setValue(text.at(0), 0xFFFF);
    return v;
}

}  // namespace

template <class R, class F>
R tvlLocalConfig::withLock(F f) {
    tvlLock guard(*facade());
    return f();
}

tvlLocalConfig::tvlLocalConfig(tvlConfig* facade, const char* directory) : tvlConfigImp(facade) {
    if (status_ != TVL_NO_ERROR) return;
    char* resolved = nullptr;
    status_ = tvlResolveDirectory(directory, &resolved, 0);
    if (status_ != TVL_NO_ERROR) {
        tvlError("TVL configured with invalid relative path: %s",
                 directory != nullptr ? directory : "");
        return;
    }
    dataDirectory_.setValue(resolved, 0xFFFF);
    delete[] resolved;
}

tvlLocalConfig::~tvlLocalConfig() {
    // close has run when the facade deletes this; a failed construction deletes without it.
    delete serviceThread_;
    delete catalog_;
    delete tokenFile_;
    if (frameworkFlag_) zqlLibraryCleanup();
}

void tvlLocalConfig::open() {
    if (status_ != TVL_NO_ERROR) return;
    zqlLibraryInit();
    frameworkFlag_ = 1;

    tvlString path;
    path.assign(dataDirectory_.asText(), 0xFFFF);
    path = path + kTokenFileName;
    status_ = TVL_MEM_ERR;
    // A token file written with a text header begins with "TVL".
    tokenFile_ = new (std::nothrow) tvlQzCTokenFile(path, tvlHasTextHeader(path));
    if (tokenFile_ == nullptr) return;
    tvlString dataPath;
    dataPath.assign(dataDirectory_.asText(), 0xFFFF);
    catalog_ = new (std::nothrow) tvlFileCatalog(tokenFile_, dataPath, tokenFile_);
    if (catalog_ == nullptr) return;
    catalog_->setOpenFileLimit(kOpenFileLimit);
    status_ = tokenFile_->status();
}

void tvlLocalConfig::close() {
    svcThreadDestroy();
    // Into this configuration's own queue, whichever configuration is current.
    post(tvlConfigEvDestroy(), this);
    service();
    {
        tvlLock guard(*facade());
        delete catalog_;
        catalog_ = nullptr;
        delete tokenFile_;
        tokenFile_ = nullptr;
        if (frameworkFlag_) zqlLibraryCleanup();
        frameworkFlag_ = 0;
    }
    detachListeners();
}

tvlConfigImp* tvlLocalConfig::clone(tvlConfig* facade) {
    tvlString directory;
    short autoRead;
    uint16_t limit, simulatorType;
    {
        tvlLock guard(*this->facade());
        directory.assign(dataDirectory_.asText(), 0xFFFF);
        autoRead = autoRead_;
        limit = eventQueueLimit_;
        simulatorType = simulatorType_;
    }
    auto* copy = new (std::nothrow) tvlLocalConfig(facade, directory.at(0));
    if (copy == nullptr) return nullptr;
    copy->autoRead_ = autoRead;
    copy->eventQueueLimit_ = limit;
    copy->simulatorType_ = simulatorType;
    return copy;
}

// ---- Settings --------------------------------------------------------------------------------

void tvlLocalConfig::enableAutoRead() {
    tvlLock guard(*facade());
    autoRead_ = 1;
}

short tvlLocalConfig::autoReadEnabled() {
    return withLock<short>([&] { return autoRead_; });
}

tvlValue tvlLocalConfig::getFilePath() {
    return withLock<tvlValue>([&] { return dataDirectory_; });
}

uint16_t tvlLocalConfig::getOpenFileCount() {
    return withLock<uint16_t>([&] { return catalog_ != nullptr ? catalog_->openFileCount() : 0; });
}

uint16_t tvlLocalConfig::getOpenFileLimit() {
    return withLock<uint16_t>([&] { return catalog_ != nullptr ? catalog_->openFileLimit() : 0; });
}

void tvlLocalConfig::setOpenFileLimit(uint16_t limit) {
    tvlLock guard(*facade());
    if (catalog_ != nullptr) catalog_->setOpenFileLimit(limit);
}

uint16_t tvlLocalConfig::getSimulatorType() {
    return withLock<uint16_t>([&] { return simulatorType_; });
}

void tvlLocalConfig::setSimulatorType(uint16_t type) {
    {
        tvlLock guard(*facade());
        simulatorType_ = type;
    }
    post(tvlConfigEvSetSimType(type));
}

tvlValue tvlLocalConfig::getConfigFilePath() {
    // An empty name: the data directory's own "_cfgfile.qzc", else the default archive.
    const std::string dataDirectory =
        withLock<std::string>([&] { return std::string(dataDirectory_.asText()); });
    std::filesystem::path extracted;
    if (!ExtractProductionConfigFile(dataDirectory, "").extract(extracted))
        throw "tvlLocalConfig::_getConfigFilePath: Error: Failed extracting the production config "
              "file.";
    return tvlValue(win::fromNativePath(extracted).c_str());
}

// ---- Faces for the other implementation objects ----------------------------------------------

tvlCatalogSource* tvlLocalConfig::catalogSource() {
    return withLock<tvlCatalogSource*>([&] { return tokenFile_; });
}
tvlDetRuleSource* tvlLocalConfig::detRuleSource() {
    return withLock<tvlDetRuleSource*>([&] { return tokenFile_; });
}
tvlDLASource* tvlLocalConfig::dlaSource() {
    return withLock<tvlDLASource*>([&] { return tokenFile_; });
}
tvlTokenSource* tvlLocalConfig::tokenSource() {
    return withLock<tvlTokenSource*>([&] { return tokenFile_; });
}
tvlDLInfoSource* tvlLocalConfig::moduleSourceFor() {
    return withLock<tvlDLInfoSource*>([&] { return tokenFile_; });
}
std::shared_ptr<tvlModuleSource> tvlLocalConfig::moduleSourceFor(uint16_t moduleType,
                                                                 short onSimulatorPort) {
    return withLock<std::shared_ptr<tvlModuleSource>>([&]() -> std::shared_ptr<tvlModuleSource> {
        if (catalog_ == nullptr) return nullptr;
        return onSimulatorPort != 0 ? catalog_->shareSimulatorFile(simulatorType_)
                                    : catalog_->shareModuleFile(moduleType);
    });
}
std::shared_ptr<tvlModuleSource> tvlLocalConfig::moduleFile(uint16_t moduleType) {
    return withLock<std::shared_ptr<tvlModuleSource>>([&]() -> std::shared_ptr<tvlModuleSource> {
        return catalog_ != nullptr ? catalog_->shareModuleFile(moduleType) : nullptr;
    });
}
std::shared_ptr<tvlModuleSource> tvlLocalConfig::simulatorFile(uint16_t simulatorType) {
    return withLock<std::shared_ptr<tvlModuleSource>>([&]() -> std::shared_ptr<tvlModuleSource> {
        return catalog_ != nullptr ? catalog_->shareSimulatorFile(simulatorType) : nullptr;
    });
}
tvlEntityNameSource* tvlLocalConfig::languageFile(uint16_t language) {
    return withLock<tvlEntityNameSource*>(
        [&] { return catalog_ != nullptr ? catalog_->openLanguageFile(language) : nullptr; });
}

// ---- Adapters, languages, module and simulator types -----------------------------------------

int32_t tvlLocalConfig::dlaGetType(uint16_t index) {
    return withLock<int32_t>([&] { return tokenFile_ != nullptr ? tokenFile_->typeAt(index) : 0; });
}
short tvlLocalConfig::dlaIsValid(int32_t type) {
    return withLock<short>(
        [&] { return tokenFile_ != nullptr ? tokenFile_->hasType(type) : short(0); });
}
uint16_t tvlLocalConfig::dlaNumTypes() {
    return withLock<uint16_t>([&] { return tokenFile_ != nullptr ? tokenFile_->numTypes() : 0; });
}

bool tvlLocalConfig::catalogName(int kind, uint16_t type, tvlString& name) {
    if (tokenFile_ == nullptr || catalog_ == nullptr) return false;
    tvlCatalogEntry entry;
    const TVLStatus found = kind == 0   ? tokenFile_->findLanguage(type, entry)
                            : kind == 1 ? tokenFile_->findModule(type, entry)
                                        : tokenFile_->findSimulator(type, entry);
    if (found != TVL_NO_ERROR) return false;
    name = entry.fileName;
    return true;
}

tvlValue tvlLocalConfig::langFileName(uint16_t language) {
    return withLock<tvlValue>([&] {
        tvlString name;
        return catalogName(0, language, name) ? textValue(name) : tvlValue();
    });
}

uint16_t tvlLocalConfig::langFileVersion(uint16_t language) {
    return withLock<uint16_t>([&]() -> uint16_t {
        tvlCatalogEntry entry;
        tvlString path;
        if (tokenFile_ == nullptr || catalog_ == nullptr ||
            tokenFile_->findLanguage(language, entry) != TVL_NO_ERROR ||
            catalog_->pathOf(entry, path) != TVL_NO_ERROR)
            return 0;
        tvlString dataPath;
        dataPath.assign(dataDirectory_.asText(), 0xFFFF);
        if (std::strcmp(tvlFilePath(entry.fileName).extension().at(0), "pombel") == 0)
            return tvlPombelTokenFile(path, tokenFile_, dataPath).fileInfo().fileVersion;
        return tvlNamesFile(path).fileInfo().fileVersion;
    });
}

uint16_t tvlLocalConfig::langGetType(uint16_t index) {
    return withLock<uint16_t>(
        [&] { return tokenFile_ != nullptr ? tokenFile_->languageAt(index) : 0; });
}
short tvlLocalConfig::langIsValid(uint16_t language) {
    return withLock<short>(
        [&] { return tokenFile_ != nullptr ? tokenFile_->hasLanguage(language) : short(0); });
}
uint16_t tvlLocalConfig::langNumTypes() {
    return withLock<uint16_t>(
        [&] { return tokenFile_ != nullptr ? tokenFile_->numLanguages() : 0; });
}

namespace {

// A fresh reader of a catalogued module or simulator file, apart from the catalogue's own.
template <class Read>
auto readModuleFile(tvlQzCTokenFile* tokens, tvlFileCatalog* catalog, bool simulator, uint16_t type,
                    Read read) -> decltype(read(std::declval<tvlQzCModuleFile&>())) {
    using Result = decltype(read(std::declval<tvlQzCModuleFile&>()));
    tvlCatalogEntry entry;
    tvlString path;
    if (tokens == nullptr || catalog == nullptr) return Result();
    const TVLStatus found =
        simulator ? tokens->findSimulator(type, entry) : tokens->findModule(type, entry);
    if (found != TVL_NO_ERROR || catalog->pathOf(entry, path) != TVL_NO_ERROR) return Result();
    if (simulator) {
        tvlQzCSimulatorFile file(path, tvlHasTextHeader(path), type);
        return read(file);
    }
    tvlQzCModuleFile file(path, tvlHasTextHeader(path));
    return read(file);
}

}  // namespace

uint16_t tvlLocalConfig::modGetType(uint16_t index) {
    return withLock<uint16_t>(
        [&] { return tokenFile_ != nullptr ? tokenFile_->moduleAt(index) : 0; });
}
short tvlLocalConfig::modIsValid(uint16_t type) {
    return withLock<short>(
        [&] { return tokenFile_ != nullptr ? tokenFile_->hasModule(type) : short(0); });
}
uint16_t tvlLocalConfig::modNumTypes() {
    return withLock<uint16_t>([&] { return tokenFile_ != nullptr ? tokenFile_->numModules() : 0; });
}
tvlValue tvlLocalConfig::modFileName(uint16_t type) {
    return withLock<tvlValue>([&] {
        tvlString name;
        return catalogName(1, type, name) ? textValue(name) : tvlValue();
    });
}
uint16_t tvlLocalConfig::modFileVersion(uint16_t type) {
    return withLock<uint16_t>([&] {
        return readModuleFile(tokenFile_, catalog_, false, type,
                              [](tvlQzCModuleFile& f) { return f.fileInfo().fileVersion; });
    });
}
tvlValue tvlLocalConfig::modFileBuildString(uint16_t type) {
    return withLock<tvlValue>([&] {
        return readModuleFile(tokenFile_, catalog_, false, type, [](tvlQzCModuleFile& f) {
            return textValue(f.fileInfo().buildText);
        });
    });
}

uint16_t tvlLocalConfig::simGetType(uint16_t index) {
    return withLock<uint16_t>(
        [&] { return tokenFile_ != nullptr ? tokenFile_->simulatorAt(index) : 0; });
}
short tvlLocalConfig::simIsValid(uint16_t type) {
    return withLock<short>(
        [&] { return tokenFile_ != nullptr ? tokenFile_->hasSimulator(type) : short(0); });
}
uint16_t tvlLocalConfig::simNumTypes() {
    return withLock<uint16_t>(
        [&] { return tokenFile_ != nullptr ? tokenFile_->numSimulators() : 0; });
}
tvlValue tvlLocalConfig::simFileName(uint16_t type) {
    return withLock<tvlValue>([&] {
        tvlString name;
        return catalogName(2, type, name) ? textValue(name) : tvlValue();
    });
}
uint16_t tvlLocalConfig::simFileVersion(uint16_t type) {
    return withLock<uint16_t>([&] {
        return readModuleFile(tokenFile_, catalog_, true, type,
                              [](tvlQzCModuleFile& f) { return f.fileInfo().fileVersion; });
    });
}
tvlValue tvlLocalConfig::simFileBuildString(uint16_t type) {
    return withLock<tvlValue>([&] {
        return readModuleFile(tokenFile_, catalog_, true, type, [](tvlQzCModuleFile& f) {
            return textValue(f.fileInfo().buildText);
        });
    });
}
uint16_t tvlLocalConfig::simModuleType(uint16_t type) {
    return withLock<uint16_t>([&] {
        return readModuleFile(tokenFile_, catalog_, true, type,
                              [](tvlQzCModuleFile& f) { return f.fileInfo().moduleType; });
    });
}

// ---- Module contents -------------------------------------------------------------------------

tvlModuleSource* tvlLocalConfig::querySource(uint16_t moduleType) {
    if (catalog_ == nullptr) return nullptr;
    return simulatorType_ != 0 ? catalog_->openSimulatorFile(simulatorType_)
                               : catalog_->openModuleFile(moduleType);
}

#define TVL_MODULE_QUERY(Result, name, call, params, ...)                             \
    Result tvlLocalConfig::name params {                                              \
        return withLock<Result>([&]() -> Result {                                     \
            tvlModuleSource* source = querySource(type);                              \
            return source != nullptr ? Result(source->call(__VA_ARGS__)) : Result(0); \
        });                                                                           \
    }

TVL_MODULE_QUERY(short, modArrayInFeature, arrayInFeature,
                 (uint16_t type, uint16_t array, uint16_t feature), array, feature)
TVL_MODULE_QUERY(uint16_t, modGetArrayToken, arrayAt, (uint16_t type, uint16_t index), index)
TVL_MODULE_QUERY(uint16_t, modGetFeature, featureAt, (uint16_t type, uint16_t index), index)
TVL_MODULE_QUERY(uint16_t, modGetFeatureArray, featureArrayAt,
                 (uint16_t type, uint16_t feature, uint16_t index), feature, index)
TVL_MODULE_QUERY(uint32_t, modGetFeatureEnable, featureEnable, (uint16_t type, uint16_t feature),
                 feature)
TVL_MODULE_QUERY(uint32_t, modGetFeatureToken, featureTokenAt,
                 (uint16_t type, uint16_t feature, uint16_t index), feature, index)
TVL_MODULE_QUERY(uint32_t, modGetToken, tokenAt, (uint16_t type, uint16_t index, uint16_t array),
                 index, array)
TVL_MODULE_QUERY(uint16_t, modGetUsage, usageAt, (uint16_t type, uint16_t index), index)
TVL_MODULE_QUERY(uint32_t, modGetUsageToken, usageTokenAt,
                 (uint16_t type, uint16_t usage, uint16_t index), usage, index)
TVL_MODULE_QUERY(uint16_t, modNumArrays, numArrays, (uint16_t type))
TVL_MODULE_QUERY(uint16_t, modNumFeatureArrays, numFeatureArrays, (uint16_t type, uint16_t feature),
                 feature)
TVL_MODULE_QUERY(uint16_t, modNumFeatures, numFeatures, (uint16_t type))
TVL_MODULE_QUERY(uint16_t, modNumFeatureTokens, numFeatureTokens, (uint16_t type, uint16_t feature),
                 feature)
TVL_MODULE_QUERY(uint16_t, modNumTokens, numTokens, (uint16_t type, uint16_t array), array)
TVL_MODULE_QUERY(uint16_t, modNumUsages, numUsages, (uint16_t type))
TVL_MODULE_QUERY(uint16_t, modNumUsageTokens, numUsageTokens, (uint16_t type, uint16_t usage),
                 usage)
TVL_MODULE_QUERY(short, modSupportsArray, supportsArray, (uint16_t type, uint16_t array), array)
TVL_MODULE_QUERY(short, modSupportsToken, supportsToken,
                 (uint16_t type, uint32_t token, uint16_t array), token, array)
TVL_MODULE_QUERY(short, modTokenHasUsage, tokenHasUsage,
                 (uint16_t type, uint32_t token, uint16_t usage), token, usage)
TVL_MODULE_QUERY(short, modTokenInFeature, tokenInFeature,
                 (uint16_t type, uint32_t token, uint16_t feature), token, feature)
#undef TVL_MODULE_QUERY

namespace {

// The module source's description of a token, one of its fields stored by `store`.
template <class Store>
TVLStatus tokenField(tvlModuleSource* source, uint32_t token, uint16_t array, Store store) {
    if (source == nullptr) return TVL_INV_TYPE;
    tvlModuleTokenInfo info;
    const TVLStatus status = source->getTokenInfo(info, token, array);
    if (status != TVL_NO_ERROR) return status;
    store(info);
    return TVL_NO_ERROR;
}

}  // namespace

TVLStatus tvlLocalConfig::modGetComType(TVLComType& out, uint16_t type, uint32_t token,
                                        uint16_t array) {
    return withLock<TVLStatus>([&] {
        return tokenField(querySource(type), token, array,
                          [&](const tvlModuleTokenInfo& i) { out = TVLComType(i.comType); });
    });
}
TVLStatus tvlLocalConfig::modGetPrecision(double& out, uint16_t type, uint32_t token,
                                          uint16_t array) {
    return withLock<TVLStatus>([&] {
        return tokenField(querySource(type), token, array,
                          [&](const tvlModuleTokenInfo& i) { out = double(i.precision); });
    });
}
TVLStatus tvlLocalConfig::modGetRefreshRate(uint32_t& out, uint16_t type, uint32_t token,
                                            uint16_t array) {
    return withLock<TVLStatus>([&] {
        return tokenField(querySource(type), token, array,
                          [&](const tvlModuleTokenInfo& i) { out = i.refreshRate; });
    });
}

// ---- Tokens ----------------------------------------------------------------------------------

namespace {

// The token's record; false for an internal token (bit 31) or one without a record.
bool tokenRecord(tvlQzCTokenFile* file, uint32_t token, tvlTokenInfo& info) {
    if (file == nullptr || (token & 0x80000000u) != 0) return false;
    return file->readToken(token, info) == TVL_NO_ERROR;
}

}  // namespace

tvlValue tvlLocalConfig::tokFileName() {
    return tvlValue(kTokenFileName);
}
uint16_t tvlLocalConfig::tokFileVersion() {
    return withLock<uint16_t>(
        [&] { return tokenFile_ != nullptr ? tokenFile_->fileInfo().fileVersion : uint16_t(0); });
}
tvlValue tvlLocalConfig::tokFileBuildString() {
    return withLock<tvlValue>([&] {
        return tokenFile_ != nullptr ? textValue(tokenFile_->fileInfo().buildText) : tvlValue();
    });
}
uint16_t tvlLocalConfig::tokNumTokens() {
    return withLock<uint16_t>([&] { return tokenFile_ != nullptr ? tokenFile_->numTokens() : 0; });
}
uint32_t tvlLocalConfig::tokGetToken(uint16_t index) {
    return withLock<uint32_t>(
        [&] { return tokenFile_ != nullptr ? tokenFile_->tokenAt(index) : 0; });
}
short tvlLocalConfig::tokIsValid(uint32_t token) {
    return withLock<short>([&] {
        tvlTokenInfo info;
        return short(tokenRecord(tokenFile_, token, info) ? 1 : 0);
    });
}
tvlTypeSize tvlLocalConfig::tokGetType(uint32_t token) {
    return withLock<tvlTypeSize>([&] {
        tvlTokenInfo info;
        return tokenRecord(tokenFile_, token, info) ? info.type : tvlTypeSize();
    });
}
short tvlLocalConfig::tokGetDecimal(uint32_t token) {
    return withLock<short>([&] {
        tvlTokenInfo info;
        return short(tokenRecord(tokenFile_, token, info) ? int8_t(info.decimalPlaces) : 0);
    });
}
uint16_t tvlLocalConfig::tokGetSet(uint32_t token) {
    return withLock<uint16_t>([&] {
        tvlTokenInfo info;
        return tokenRecord(tokenFile_, token, info) ? info.valueSet : uint16_t(0);
    });
}
uint16_t tvlLocalConfig::tokGetUnits(uint32_t token) {
    return withLock<uint16_t>([&] {
        tvlTokenInfo info;
        return tokenRecord(tokenFile_, token, info) ? info.units : uint16_t(0);
    });
}
uint16_t tvlLocalConfig::tokGetUnitsFamily(uint32_t token) {
    return withLock<uint16_t>([&] {
        tvlTokenInfo info;
        return tokenRecord(tokenFile_, token, info) ? info.unitsFamily : uint16_t(0);
    });
}
short tvlLocalConfig::tokIsAppItem(uint32_t token) {
    return withLock<short>([&] {
        tvlTokenInfo info;
        return short(tokenRecord(tokenFile_, token, info) && (info.typeByte & 0x10) != 0 ? 1 : 0);
    });
}

// ---- Factory ---------------------------------------------------------------------------------
// A parent without an in-process implementation gets no child implementation: the child's
// facade then verifies to TVL_MEM_ERR.

tvlArrayImp* tvlLocalConfig::createArray(tvlArray* facade, tvlModule* module, uint16_t array) {
    if (module == nullptr || module->obj() == nullptr || module->obj()->localModule() == nullptr)
        return nullptr;
    return new (std::nothrow) tvlLocalArray(facade, module, array);
}
tvlConfigListenerImp* tvlLocalConfig::createConfigListener(tvlConfigListener* facade,
                                                           tvlConfig* config) {
    if (config == nullptr || config->obj() == nullptr || config->obj()->localImp() == nullptr)
        return nullptr;
    return new (std::nothrow) tvlLocalConfigListener(facade, config);
}
tvlDependencyImp* tvlLocalConfig::createDependency(tvlDependency* facade, tvlItem* item,
                                                   uint32_t reference, TVLDepRule rule,
                                                   TVLComType comType) {
    if (item == nullptr || item->obj() == nullptr || item->obj()->localImp() == nullptr)
        return nullptr;
    return new (std::nothrow) tvlLocalDependency(facade, item, reference, rule, comType);
}
tvlGroupImp* tvlLocalConfig::createGroup(tvlGroup* facade, tvlModule* module) {
    if (module == nullptr || module->obj() == nullptr) return nullptr;
    return new (std::nothrow) tvlLocalGroup(facade, module);
}
tvlGroupListenerImp* tvlLocalConfig::createGroupListener(tvlGroupListener* facade,
                                                         tvlGroup* group) {
    if (group == nullptr || group->obj() == nullptr || group->obj()->localImp() == nullptr)
        return nullptr;
    return new (std::nothrow) tvlLocalGroupListener(facade, group);
}
tvlItemImp* tvlLocalConfig::createItem(tvlItem* facade, tvlGroup* group, uint32_t token) {
    if (group == nullptr || group->obj() == nullptr || group->obj()->localImp() == nullptr)
        return nullptr;
    return group->obj()->localImp()->createItemImp(facade, token);
}
tvlItemListenerImp* tvlLocalConfig::createItemListener(tvlItemListener* facade, tvlItem* item) {
    if (item == nullptr || item->obj() == nullptr || item->obj()->localImp() == nullptr)
        return nullptr;
    return new (std::nothrow) tvlLocalItemListener(facade, item);
}
tvlModuleImp* tvlLocalConfig::createModule(tvlModule* facade, tvlSystem* system, uint16_t type,
                                           uint32_t address) {
    return new (std::nothrow) tvlLocalModule(facade, system, type, address);
}
tvlModuleListenerImp* tvlLocalConfig::createModuleListener(tvlModuleListener* facade,
                                                           tvlModule* module) {
    if (module == nullptr || module->obj() == nullptr) return nullptr;
    return new (std::nothrow) tvlLocalModuleListener(facade, module);
}
tvlNameSourceImp* tvlLocalConfig::createNameSource(tvlNameSource* facade, uint16_t language) {
    return new (std::nothrow) tvlLocalNameSource(facade, language);
}
tvlPortImp* tvlLocalConfig::createPort(tvlPort* facade, uint8_t port, uint8_t irq) {
    return new (std::nothrow) tvlLocalPort(facade, port, irq);
}
tvlPortListenerImp* tvlLocalConfig::createPortListener(tvlPortListener* facade, tvlPort* port) {
    if (port == nullptr || port->obj() == nullptr || port->obj()->localImp() == nullptr)
        return nullptr;
    return new (std::nothrow) tvlLocalPortListener(facade, port);
}
tvlSystemImp* tvlLocalConfig::createSystem(tvlSystem* facade) {
    return new (std::nothrow) tvlLocalSystem(facade);
}
tvlSystemListenerImp* tvlLocalConfig::createSystemListener(tvlSystemListener* facade,
                                                           tvlSystem* system) {
    if (system == nullptr || system->obj() == nullptr || system->obj()->localImp() == nullptr)
        return nullptr;
    return new (std::nothrow) tvlLocalSystemListener(facade, system);
}
