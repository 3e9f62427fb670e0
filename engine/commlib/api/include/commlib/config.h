// tvlConfig: the first object a caller of the library makes and the last it deletes. It
// binds the library to a data directory ("tokens.qzc" and the files its catalogue names),
// answers the questions of those files, keeps the registered name sources, ports and
// systems, and holds the event queue that service() delivers to the listeners.
//
// Check verify() after making one: the first failure of joining the configuration list,
// resolving the directory ("TVL configured with invalid relative path: %s"), or opening the
// token file. A configuration that failed can still be deleted.
//
// Each thread works with one current configuration (get): the newest it made itself, else
// the front-most of the process; set moves one to the front. get returns with the
// configuration lock and the configuration's lock held, until release.
//
// Every member forwards to the implementation under the object's lock; a member of a
// configuration without implementation is not to be called (verify says TVL_MEM_ERR). No
// member throws except getConfigFilePath, which throws the text of its failure (const char*).
// Copying makes a second configuration for the same directory; assignment is not offered.
#pragma once

#include <cstdint>

#include "commlib/dependency_types.h"
#include "commlib/link_types.h"
#include "commlib/status.h"
#include "commlib/sync.h"
#include "commlib/type_size.h"
#include "commlib/value.h"

class tvlConfigImp;
class tvlNameSource;
class tvlPort;
class tvlSystem;

class tvlConfig : public tvlSynchronous {
  public:
    // A data directory text (leading blanks and trailing separators are ignored; empty: the
    // current directory).
    explicit tvlConfig(const tvlValue& directory);
    tvlConfig(const tvlConfig& other);
    ~tvlConfig() override;
    tvlConfig& operator=(const tvlConfig&) = delete;

    static tvlConfig* get();
    static void release(tvlConfig* config);
    // TVL_NO_VAL for a configuration that is not listed.
    static TVLStatus set(tvlConfig* config);

    TVLStatus verify() const;
    tvlValue getFilePath();
    tvlValue getConfigFilePath();
    uint16_t getOpenFileCount();
    uint16_t getOpenFileLimit();
    void setOpenFileLimit(uint16_t limit);
    uint16_t getSimulatorType();
    void setSimulatorType(uint16_t type);
    tvlValue encryptPassword(const tvlValue& value);
    tvlValue decryptPassword(const tvlValue& value);
    void enableAutoRead();

    void service();
    TVLStatus svcThreadCreate();
    // Ends the service thread and waits for its pass to end. Not to be called while holding
    // this object's lock.
    void svcThreadDestroy();
    short svcThreadExists();

    uint16_t appNumNameSources();
    uint16_t appNumPorts();
    uint16_t appNumSystems();
    tvlNameSource* appGetNameSource(uint16_t index);
    tvlPort* appGetPort(uint16_t index);
    tvlSystem* appGetSystem(uint16_t index);

    uint16_t dlaNumTypes();
    TVLDlaType dlaGetType(uint16_t index);
    short dlaIsValid(TVLDlaType type);

    uint16_t langNumTypes();
    uint16_t langGetType(uint16_t index);
    short langIsValid(uint16_t language);
    tvlValue langFileName(uint16_t language);
    uint16_t langFileVersion(uint16_t language);

    uint16_t modNumTypes();
    uint16_t modGetType(uint16_t index);
    short modIsValid(uint16_t type);
    tvlValue modFileName(uint16_t type);
    uint16_t modFileVersion(uint16_t type);
    tvlValue modFileBuildString(uint16_t type);

    uint16_t simNumTypes();
    uint16_t simGetType(uint16_t index);
    short simIsValid(uint16_t type);
    tvlValue simFileName(uint16_t type);
    uint16_t simFileVersion(uint16_t type);
    tvlValue simFileBuildString(uint16_t type);
    uint16_t simModuleType(uint16_t type);

    // The module queries read the module file of the type, or with a simulator type set the
    // simulator file of that type whatever the type named.
    uint16_t modNumTokens(uint16_t type, uint16_t array);
    uint32_t modGetToken(uint16_t type, uint16_t index, uint16_t array);
    short modSupportsToken(uint16_t type, uint32_t token, uint16_t array);
    uint16_t modNumArrays(uint16_t type);
    uint16_t modGetArrayToken(uint16_t type, uint16_t index);
    short modSupportsArray(uint16_t type, uint16_t array);
    uint16_t modNumFeatures(uint16_t type);
    uint16_t modGetFeature(uint16_t type, uint16_t index);
    uint32_t modGetFeatureEnable(uint16_t type, uint16_t feature);
    uint16_t modNumFeatureTokens(uint16_t type, uint16_t feature);
    uint32_t modGetFeatureToken(uint16_t type, uint16_t feature, uint16_t index);
    short modTokenInFeature(uint16_t type, uint32_t token, uint16_t feature);
    uint16_t modNumFeatureArrays(uint16_t type, uint16_t feature);
    uint16_t modGetFeatureArray(uint16_t type, uint16_t feature, uint16_t index);
    short modArrayInFeature(uint16_t type, uint16_t array, uint16_t feature);
    uint16_t modNumUsages(uint16_t type);
    uint16_t modGetUsage(uint16_t type, uint16_t index);
    uint16_t modNumUsageTokens(uint16_t type, uint16_t usage);
    uint32_t modGetUsageToken(uint16_t type, uint16_t usage, uint16_t index);
    short modTokenHasUsage(uint16_t type, uint32_t token, uint16_t usage);
    TVLStatus modGetComType(TVLComType& out, uint16_t type, uint32_t token, uint16_t array);
    TVLStatus modGetPrecision(double& out, uint16_t type, uint32_t token, uint16_t array);
    TVLStatus modGetRefreshRate(uint32_t& out, uint16_t type, uint32_t token, uint16_t array);

    tvlValue tokFileName();
    uint16_t tokFileVersion();
    tvlValue tokFileBuildString();
    uint16_t tokNumTokens();
    uint32_t tokGetToken(uint16_t index);
    short tokIsValid(uint32_t token);
    tvlTypeSize tokGetType(uint32_t token);
    short tokGetDecimal(uint32_t token);
    uint16_t tokGetSet(uint32_t token);
    uint16_t tokGetUnits(uint32_t token);
    uint16_t tokGetUnitsFamily(uint32_t token);
    short tokIsAppItem(uint32_t token);

    tvlConfigImp* obj() { return imp_; }
    const tvlConfigImp* obj() const { return imp_; }

  private:
    template <class F>
    auto forward(F call);

    tvlConfigImp* imp_ = nullptr;
};
