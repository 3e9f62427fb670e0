// tvlConfigImp: what the configuration facade (tvlConfig) forwards to, and the factory of
// every other implementation object of the library. The interface itself keeps the
// registration lists of name sources, ports and systems, answers verify with its status and
// holds the password scrambler; tvlLocalConfig does everything else.
//
// The virtual operations stand in the order the facade calls them by. A factory operation
// whose class the library does not make in process answers null here; the facade then
// verifies to TVL_MEM_ERR.
#pragma once

#include <cstdint>
#include <vector>

#include "commlib/dependency_types.h"
#include "commlib/status.h"
#include "commlib/type_size.h"
#include "commlib/value.h"

// A bare declaration is enough here because the operations pass these classes only by pointer. A
// source file that deletes one of them needs the class's full definition: deleting through an
// incomplete type would not run its destructor.
class tvlArray;
class tvlArrayImp;
class tvlConfig;
class tvlConfigListener;
class tvlConfigListenerImp;
class tvlDependency;
class tvlDependencyImp;
class tvlGroup;
class tvlGroupImp;
class tvlGroupListener;
class tvlGroupListenerImp;
class tvlItem;
class tvlItemImp;
class tvlItemListener;
class tvlItemListenerImp;
class tvlLocalConfig;
class tvlModule;
class tvlModuleImp;
class tvlModuleListener;
class tvlModuleListenerImp;
class tvlNameSource;
class tvlNameSourceImp;
class tvlPort;
class tvlPortImp;
class tvlPortListener;
class tvlPortListenerImp;
class tvlSystem;
class tvlSystemImp;
class tvlSystemListener;
class tvlSystemListenerImp;

// The base constructor already puts the configuration on the process-wide list, before any member
// of the derived class exists. The configuration lock therefore has to cover the whole
// construction, or a look-up on another thread could reach a configuration that is half built.
class tvlConfigImp {
  public:
    // Joins the process-wide configuration list at its front; the status says whether it did.
    explicit tvlConfigImp(tvlConfig* facade);
    // Leaves the configuration list.
    virtual ~tvlConfigImp();
    // A copy would carry the same facade pointer and registrations without having joined the
    // configuration list, yet its destructor would still try to leave it. Use clone for a second
    // implementation.
    tvlConfigImp(const tvlConfigImp&) = delete;
    tvlConfigImp& operator=(const tvlConfigImp&) = delete;

    // This has a body here together with encryptPassword, and the two must stay inverses. A
    // derived class that replaces one has to replace the other, or values stored earlier no longer
    // come back.
    virtual tvlValue decryptPassword(const tvlValue& value);
    virtual void enableAutoRead() = 0;
    virtual tvlValue encryptPassword(const tvlValue& value);
    virtual tvlValue getFilePath() = 0;
    virtual uint16_t getOpenFileCount() = 0;
    virtual uint16_t getOpenFileLimit() = 0;
    virtual uint16_t getSimulatorType() = 0;
    virtual void setOpenFileLimit(uint16_t limit) = 0;
    virtual void setSimulatorType(uint16_t type) = 0;
    // Answers the stored status and tests nothing anew, so a failure recorded during construction
    // stays visible until a derived class assigns status_ again.
    virtual TVLStatus verify() { return status_; }

    // Takes a position in the list, whereas dlaIsValid takes the type itself. Both are plain
    // integers, so the compiler does not catch one passed for the other.
    virtual int32_t dlaGetType(uint16_t index) = 0;
    virtual short dlaIsValid(int32_t type) = 0;
    virtual uint16_t dlaNumTypes() = 0;

    virtual tvlValue langFileName(uint16_t language) = 0;
    virtual uint16_t langFileVersion(uint16_t language) = 0;
    virtual uint16_t langGetType(uint16_t index) = 0;
    virtual short langIsValid(uint16_t language) = 0;
    virtual uint16_t langNumTypes() = 0;

    virtual short modArrayInFeature(uint16_t type, uint16_t array, uint16_t feature) = 0;
    virtual tvlValue modFileBuildString(uint16_t type) = 0;
    virtual tvlValue modFileName(uint16_t type) = 0;
    virtual uint16_t modFileVersion(uint16_t type) = 0;
    virtual uint16_t modGetArrayToken(uint16_t type, uint16_t index) = 0;
    // The result goes through `out` and the return value carries only the status, so test the
    // status before using `out`. Operations that return their value directly, such as
    // modGetFeatureEnable, have no separate way to report a failure.
    virtual TVLStatus modGetComType(TVLComType& out, uint16_t type, uint32_t token,
                                    uint16_t array) = 0;
    virtual uint16_t modGetFeature(uint16_t type, uint16_t index) = 0;
    virtual uint16_t modGetFeatureArray(uint16_t type, uint16_t feature, uint16_t index) = 0;
    virtual uint32_t modGetFeatureEnable(uint16_t type, uint16_t feature) = 0;
    virtual uint32_t modGetFeatureToken(uint16_t type, uint16_t feature, uint16_t index) = 0;
    virtual TVLStatus modGetPrecision(double& out, uint16_t type, uint32_t token,
                                      uint16_t array) = 0;
    virtual TVLStatus modGetRefreshRate(uint32_t& out, uint16_t type, uint32_t token,
                                        uint16_t array) = 0;
    // The index comes before the array here, but last in modGetFeatureToken and modGetUsageToken,
    // and since all are uint16_t a swap compiles. modGetToken(type, 3, 0) asks for index 3 of
    // array 0, while modGetFeatureToken(type, 3, 0) asks for index 0 of feature 3.
    virtual uint32_t modGetToken(uint16_t type, uint16_t index, uint16_t array) = 0;
    virtual uint16_t modGetType(uint16_t index) = 0;
    virtual uint16_t modGetUsage(uint16_t type, uint16_t index) = 0;
    virtual uint32_t modGetUsageToken(uint16_t type, uint16_t usage, uint16_t index) = 0;
    virtual short modIsValid(uint16_t type) = 0;
    virtual uint16_t modNumArrays(uint16_t type) = 0;
    virtual uint16_t modNumFeatureArrays(uint16_t type, uint16_t feature) = 0;
    virtual uint16_t modNumFeatures(uint16_t type) = 0;
    virtual uint16_t modNumFeatureTokens(uint16_t type, uint16_t feature) = 0;
    // The count can reach 65535, so a loop with a uint16_t index must run while index < count.
    // With <= the index would wrap from 65535 to 0 and the loop would not end.
    virtual uint16_t modNumTokens(uint16_t type, uint16_t array) = 0;
    virtual uint16_t modNumTypes() = 0;
    virtual uint16_t modNumUsages(uint16_t type) = 0;
    virtual uint16_t modNumUsageTokens(uint16_t type, uint16_t usage) = 0;
    virtual short modSupportsArray(uint16_t type, uint16_t array) = 0;
    virtual short modSupportsToken(uint16_t type, uint32_t token, uint16_t array) = 0;
    virtual short modTokenHasUsage(uint16_t type, uint32_t token, uint16_t usage) = 0;
    virtual short modTokenInFeature(uint16_t type, uint32_t token, uint16_t feature) = 0;

    virtual tvlValue simFileBuildString(uint16_t type) = 0;
    virtual tvlValue simFileName(uint16_t type) = 0;
    virtual uint16_t simFileVersion(uint16_t type) = 0;
    virtual uint16_t simGetType(uint16_t index) = 0;
    virtual short simIsValid(uint16_t type) = 0;
    virtual uint16_t simModuleType(uint16_t type) = 0;
    virtual uint16_t simNumTypes() = 0;

    virtual void service() = 0;
    virtual TVLStatus svcThreadCreate() = 0;
    virtual void svcThreadDestroy() = 0;
    virtual short svcThreadExists() = 0;

    virtual tvlValue tokFileBuildString() = 0;
    virtual tvlValue tokFileName() = 0;
    virtual uint16_t tokFileVersion() = 0;
    // The tok operations take no module type, so their answer is the same whichever module holds
    // the token. What may differ by module type or array is asked through the mod operations, such
    // as modGetPrecision.
    virtual short tokGetDecimal(uint32_t token) = 0;
    virtual uint16_t tokGetSet(uint32_t token) = 0;
    // The index has 16 bits but the token 32, so keep the answer in a uint32_t. The existence
    // token 199021 stored in a uint16_t would become 199021 - 3 * 65536 = 2413, a different token.
    virtual uint32_t tokGetToken(uint16_t index) = 0;
    virtual tvlTypeSize tokGetType(uint32_t token) = 0;
    virtual uint16_t tokGetUnits(uint32_t token) = 0;
    virtual short tokIsAppItem(uint32_t token) = 0;
    virtual short tokIsValid(uint32_t token) = 0;
    virtual uint16_t tokNumTokens() = 0;
    virtual uint16_t tokGetUnitsFamily(uint32_t token) = 0;
    // Stands here and not beside getFilePath because its place fixes its slot in the virtual
    // table. Moving it would shift the operations in between, and callers not rebuilt with this
    // header would reach the wrong ones.
    virtual tvlValue getConfigFilePath() = 0;

    // Registration, under the facade's lock.
    virtual TVLStatus addNameSource(tvlNameSource* source);
    virtual TVLStatus addPort(tvlPort* port);
    virtual TVLStatus addSystem(tvlSystem* system);
    virtual TVLStatus removeNameSource(tvlNameSource* source);
    // Remove a port before deleting it: the list holds bare pointers, and one left behind would
    // dangle for the next caller that walks ports(). The same goes for name sources and systems.
    virtual TVLStatus removePort(tvlPort* port);
    virtual TVLStatus removeSystem(tvlSystem* system);

    virtual void close() {}
    // A new implementation for the data directory of this one, for `facade`.
    virtual tvlConfigImp* clone(tvlConfig* facade) = 0;

    // A tvlLocalArray is both a tvlArrayImp and a tvlLocalGroup, and the two bases lie at
    // different addresses. Get the group side through groupFace(), not by a reinterpreting cast of
    // this pointer.
    virtual tvlArrayImp* createArray(tvlArray* facade, tvlModule* module, uint16_t array) = 0;
    virtual tvlConfigListenerImp* createConfigListener(tvlConfigListener* facade,
                                                       tvlConfig* config) = 0;
    // A non-null answer is not yet success. A tvlLocalDependency whose reference token is unknown
    // is still constructed, and only its status() then tells, with TVL_FILE_FMT.
    virtual tvlDependencyImp* createDependency(tvlDependency* facade, tvlItem* item,
                                               uint32_t reference, TVLDepRule rule,
                                               TVLComType comType) = 0;
    virtual tvlGroupImp* createGroup(tvlGroup* facade, tvlModule* module) = 0;
    virtual tvlGroupListenerImp* createGroupListener(tvlGroupListener* facade, tvlGroup* group) = 0;
    virtual tvlItemImp* createItem(tvlItem* facade, tvlGroup* group, uint32_t token) = 0;
    virtual tvlItemListenerImp* createItemListener(tvlItemListener* facade, tvlItem* item) = 0;
    virtual tvlModuleImp* createModule(tvlModule* facade, tvlSystem* system, uint16_t type,
                                       uint32_t address) = 0;
    virtual tvlModuleListenerImp* createModuleListener(tvlModuleListener* facade,
                                                       tvlModule* module) = 0;
    virtual tvlNameSourceImp* createNameSource(tvlNameSource* facade, uint16_t language) = 0;
    virtual tvlPortImp* createPort(tvlPort* facade, uint8_t port, uint8_t irq) = 0;
    virtual tvlPortListenerImp* createPortListener(tvlPortListener* facade, tvlPort* port) = 0;
    virtual tvlSystemImp* createSystem(tvlSystem* facade) = 0;
    virtual tvlSystemListenerImp* createSystemListener(tvlSystemListener* facade,
                                                       tvlSystem* system) = 0;

    // Called from this class's constructor, it would run this empty body and not the derived one,
    // so call it only once the object is complete.
    virtual void open() {}
    // Null unless the implementation is the in-process one. tvlCurrentConfig::local() passes that
    // null on, so its callers must test for it too.
    virtual tvlLocalConfig* localImp() { return nullptr; }
    virtual tvlConfigImp* altImp() { return nullptr; }

    tvlConfig* facade() const { return facade_; }
    uint32_t processId() const { return processId_; }
    uint32_t threadId() const { return threadId_; }

    // The registered facades, in registration order (under the facade's lock).
    const std::vector<tvlNameSource*>& nameSources() const { return nameSources_; }
    // This is the live list, not a copy. Adding or removing a port during a walk can invalidate
    // the iterators, so hold the lock throughout and walk a copy if the loop body may change the
    // registrations.
    const std::vector<tvlPort*>& ports() const { return ports_; }
    const std::vector<tvlSystem*>& systems() const { return systems_; }

  protected:
    // Has no initialiser of its own, so the constructor must set it before verify can be called.
    TVLStatus status_;

  private:
    tvlConfig* facade_;
    // With threadId_, the key of the current-configuration look-up. If threads 1 and 2 of a
    // process each made one configuration, thread 2 gets its own, while thread 3, having made
    // none, falls back on the first of the process.
    uint32_t processId_;
    uint32_t threadId_;
    std::vector<tvlNameSource*> nameSources_;
    // Not owned: destroying the vector frees the pointers' storage and leaves the facades
    // themselves alive.
    std::vector<tvlPort*> ports_;
    std::vector<tvlSystem*> systems_;
};
