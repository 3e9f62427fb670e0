// tvlLocalConfig: the in-process configuration. It binds the library to a data directory,
// opens "tokens.qzc" there and the file catalogue it names, answers the queries of the data
// files, holds the simulator type, the auto-read switch and the event queue with its service
// thread, and makes every other implementation object.
//
// Locks: the facade's lock guards the fields, the readers, the registration lists and the
// event queue. Events are taken off the queue one at a time under that lock and delivered
// after it is released, so a listener that calls the library takes the locks in the
// library's order; they still reach each listener in queue order on the servicing thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "commlib/config_imp.h"
#include "commlib/event_source.h"

class tvlDLInfoSource;
class tvlCatalogSource;
class tvlDetRuleSource;
class tvlDLASource;
class tvlEntityNameSource;
class tvlEvent;
class tvlFileCatalog;
class tvlListener;
class tvlModuleSource;
class tvlQzCTokenFile;
class tvlServiceThread;
class tvlTokenSource;

class tvlLocalConfig : public tvlConfigImp, public tvlEventSource {
  public:
    static constexpr uint16_t kEventQueueLimit = 1000;
    static constexpr uint16_t kOpenFileLimit = 3;

    // Resolves the data directory; open() then opens the files.
    tvlLocalConfig(tvlConfig* facade, const char* directory);
    ~tvlLocalConfig() override;

    void enableAutoRead() override;
    tvlValue getFilePath() override;
    uint16_t getOpenFileCount() override;
    uint16_t getOpenFileLimit() override;
    uint16_t getSimulatorType() override;
    void setOpenFileLimit(uint16_t limit) override;
    void setSimulatorType(uint16_t type) override;

    int32_t dlaGetType(uint16_t index) override;
    short dlaIsValid(int32_t type) override;
    uint16_t dlaNumTypes() override;

    tvlValue langFileName(uint16_t language) override;
    uint16_t langFileVersion(uint16_t language) override;
    uint16_t langGetType(uint16_t index) override;
    short langIsValid(uint16_t language) override;
    uint16_t langNumTypes() override;

    short modArrayInFeature(uint16_t type, uint16_t array, uint16_t feature) override;
    tvlValue modFileBuildString(uint16_t type) override;
    tvlValue modFileName(uint16_t type) override;
    uint16_t modFileVersion(uint16_t type) override;
    uint16_t modGetArrayToken(uint16_t type, uint16_t index) override;
    TVLStatus modGetComType(TVLComType& out, uint16_t type, uint32_t token,
                            uint16_t array) override;
    uint16_t modGetFeature(uint16_t type, uint16_t index) override;
    uint16_t modGetFeatureArray(uint16_t type, uint16_t feature, uint16_t index) override;
    uint32_t modGetFeatureEnable(uint16_t type, uint16_t feature) override;
    uint32_t modGetFeatureToken(uint16_t type, uint16_t feature, uint16_t index) override;
    TVLStatus modGetPrecision(double& out, uint16_t type, uint32_t token, uint16_t array) override;
    TVLStatus modGetRefreshRate(uint32_t& out, uint16_t type, uint32_t token,
                                uint16_t array) override;
    uint32_t modGetToken(uint16_t type, uint16_t index, uint16_t array) override;
    uint16_t modGetType(uint16_t index) override;
    uint16_t modGetUsage(uint16_t type, uint16_t index) override;
    uint32_t modGetUsageToken(uint16_t type, uint16_t usage, uint16_t index) override;
    short modIsValid(uint16_t type) override;
    uint16_t modNumArrays(uint16_t type) override;
    uint16_t modNumFeatureArrays(uint16_t type, uint16_t feature) override;
    uint16_t modNumFeatures(uint16_t type) override;
    uint16_t modNumFeatureTokens(uint16_t type, uint16_t feature) override;
    uint16_t modNumTokens(uint16_t type, uint16_t array) override;
    uint16_t modNumTypes() override;
    uint16_t modNumUsages(uint16_t type) override;
    uint16_t modNumUsageTokens(uint16_t type, uint16_t usage) override;
    short modSupportsArray(uint16_t type, uint16_t array) override;
    short modSupportsToken(uint16_t type, uint32_t token, uint16_t array) override;
    short modTokenHasUsage(uint16_t type, uint32_t token, uint16_t usage) override;
    short modTokenInFeature(uint16_t type, uint32_t token, uint16_t feature) override;

    tvlValue simFileBuildString(uint16_t type) override;
    tvlValue simFileName(uint16_t type) override;
    uint16_t simFileVersion(uint16_t type) override;
    uint16_t simGetType(uint16_t index) override;
    short simIsValid(uint16_t type) override;
    uint16_t simModuleType(uint16_t type) override;
    uint16_t simNumTypes() override;

    void service() override;
    TVLStatus svcThreadCreate() override;
    void svcThreadDestroy() override;
    short svcThreadExists() override;

    tvlValue tokFileBuildString() override;
    tvlValue tokFileName() override;
    uint16_t tokFileVersion() override;
    short tokGetDecimal(uint32_t token) override;
    uint16_t tokGetSet(uint32_t token) override;
    uint32_t tokGetToken(uint16_t index) override;
    tvlTypeSize tokGetType(uint32_t token) override;
    uint16_t tokGetUnits(uint32_t token) override;
    short tokIsAppItem(uint32_t token) override;
    short tokIsValid(uint32_t token) override;
    uint16_t tokNumTokens() override;
    uint16_t tokGetUnitsFamily(uint32_t token) override;
    // The path of the production configuration file extracted from the data directory's
    // archive; a failed extraction throws its text (a const char*), which the facade passes on.
    tvlValue getConfigFilePath() override;

    // Register, then post the configuration's event.
    TVLStatus addNameSource(tvlNameSource* source) override;
    TVLStatus addPort(tvlPort* port) override;
    TVLStatus addSystem(tvlSystem* system) override;
    TVLStatus removeNameSource(tvlNameSource* source) override;
    TVLStatus removePort(tvlPort* port) override;
    TVLStatus removeSystem(tvlSystem* system) override;

    void close() override;
    tvlConfigImp* clone(tvlConfig* facade) override;

    tvlArrayImp* createArray(tvlArray* facade, tvlModule* module, uint16_t array) override;
    tvlConfigListenerImp* createConfigListener(tvlConfigListener* facade,
                                               tvlConfig* config) override;
    tvlDependencyImp* createDependency(tvlDependency* facade, tvlItem* item, uint32_t reference,
                                       TVLDepRule rule, TVLComType comType) override;
    tvlGroupImp* createGroup(tvlGroup* facade, tvlModule* module) override;
    tvlGroupListenerImp* createGroupListener(tvlGroupListener* facade, tvlGroup* group) override;
    tvlItemImp* createItem(tvlItem* facade, tvlGroup* group, uint32_t token) override;
    tvlItemListenerImp* createItemListener(tvlItemListener* facade, tvlItem* item) override;
    tvlModuleImp* createModule(tvlModule* facade, tvlSystem* system, uint16_t type,
                               uint32_t address) override;
    tvlModuleListenerImp* createModuleListener(tvlModuleListener* facade,
                                               tvlModule* module) override;
    tvlNameSourceImp* createNameSource(tvlNameSource* facade, uint16_t language) override;
    tvlPortImp* createPort(tvlPort* facade, uint8_t port, uint8_t irq) override;
    tvlPortListenerImp* createPortListener(tvlPortListener* facade, tvlPort* port) override;
    tvlSystemImp* createSystem(tvlSystem* facade) override;
    tvlSystemListenerImp* createSystemListener(tvlSystemListener* facade,
                                               tvlSystem* system) override;

    void open() override;
    tvlLocalConfig* localImp() override { return this; }

    // ---- For the other implementation objects; each under the facade's lock ----------------
    // 1 once enableAutoRead was called: items then read from the module before answering.
    short autoReadEnabled();
    // The token file's faces; null without token file.
    tvlCatalogSource* catalogSource();
    tvlDetRuleSource* detRuleSource();
    tvlDLASource* dlaSource();
    tvlTokenSource* tokenSource();
    // Without a module: the token file's data-link information.
    tvlDLInfoSource* moduleSourceFor();
    // The source of a module of the type: the simulator file of the simulator type when the
    // module's system is on the simulator port, else the module file of the type. The caller
    // asks the module and its port before taking the configuration.
    std::shared_ptr<tvlModuleSource> moduleSourceFor(uint16_t moduleType, short onSimulatorPort);
    // Through the catalogue; null when it does not list the type or the file fails. The share
    // keeps the file alive while another thread's open evicts it from the catalogue.
    std::shared_ptr<tvlModuleSource> moduleFile(uint16_t moduleType);
    std::shared_ptr<tvlModuleSource> simulatorFile(uint16_t simulatorType);
    tvlEntityNameSource* languageFile(uint16_t language);

    // Queues an event (owned from here on); TVL_MEM_ERR for null. Beyond the limit the
    // oldest events are dropped.
    TVLStatus queueEvent(tvlEvent* event);
    // Drops every queued event for the listener (null: every event). An event already taken
    // off the queue may still be in flight to it (see tvlListenerImp::waitForDeliveries).
    void purgeEvents(tvlListener* listener);
    uint16_t queuedEvents();

  private:
    // The module source a module query reads: the simulator file of the simulator type when
    // one is set, else the module file of the type.
    tvlModuleSource* querySource(uint16_t moduleType);
    // The catalogue entry's file name of a kind (0 language, 1 module, 2 simulator); false
    // when not catalogued.
    bool catalogName(int kind, uint16_t type, tvlString& name);
    template <class R, class F>
    R withLock(F f);

    tvlFileCatalog* catalog_ = nullptr;
    short autoRead_ = 0;
    uint16_t eventQueueLimit_ = kEventQueueLimit;
    std::deque<std::unique_ptr<tvlEvent>> events_;
    short frameworkFlag_ = 0;
    tvlValue dataDirectory_;
    uint16_t simulatorType_ = 0;
    tvlServiceThread* serviceThread_ = nullptr;
    // A service thread stopped from within its own pass, deleted with the configuration.
    std::unique_ptr<tvlServiceThread> retiredThread_;
    tvlQzCTokenFile* tokenFile_ = nullptr;
};
