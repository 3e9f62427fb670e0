// A scripted stand-in for the communications library behind Gorvin's seam. It records every
// call as a line ("tvlSystem::addModule 20 5"), answers what the test set, and keeps a small
// object tree: each module that addModule makes gets `shape` groups and arrays (array tokens
// 1, 2, ...), each group and array its items (tokens 1000, 1003, ...), each item its
// dependencies. The module and group functions add to the tree and delete from it as the
// library does; those that only answer give the script's status, yes/no or number. Object addresses are reused as a heap reuses
// them (the last freed first), so a new object can sit where a deleted one was.
//
// One process-wide instance (processFake) serves a fake plug-in loaded by a test in the same
// process; tests that build an interface themselves may make their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "library_values.h"

namespace gorvinfake {

class FakeTvl : public gorvin::LibraryValues {
  public:
    struct Shape {
        uint16_t groups = 1;
        uint16_t arrays = 1;
        uint16_t items = 2;         // per group, array and module
        uint16_t dependencies = 1;  // per item
    };

    FakeTvl();
    ~FakeTvl() override;

    // ---- The script ----
    int32_t configStatus = 0;  // tvlConfig::verify
    int32_t portStatus = 0;    // tvlPort::verify
    int32_t dlaStatus = 0;     // both setDLA forms
    int32_t status = 0;        // every other status
    int16_t boolean = 1;       // every yes/no
    uint32_t answer = 7;       // every plain query (an index, a size, a token, a rule)
    bool refItemIsMissing = false;  // tvlDependency::getRefItem answers none
    gorvin::ValueType itemType{4, -3};  // tvlItem::getType
    uint32_t itemValue = 1002;  // what tvlItem::getValue writes: a 32-bit number; none on a status
    bool moduleIsMissing = false;  // tvlSystem::module answers none
    uint16_t moduleCount = 0xFFFF;  // numModules; 0xFFFF: the modules it holds
    gorvin::ScrambledValue password;
    Shape shape;

    using gorvin::LibraryValues::reset;  // a value's reset stays beside the fake's own
    void reset();
    // The calls since the last take.
    std::vector<std::string> take();
    const std::vector<std::string>& calls() const { return calls_; }

    // ---- Looking at the tree ----
    tvlModule* moduleAt(uint32_t address) const;
    std::vector<tvlGroup*> groupsOf(tvlModule* module) const;  // its own view first
    std::vector<tvlArray*> arraysOf(tvlModule* module) const;
    std::vector<tvlItem*> itemsOf(tvlModule* module) const;
    std::vector<tvlDependency*> dependenciesOf(tvlModule* module) const;
    bool configExists() const { return config_ != 0; }
    bool portExists() const { return port_ != 0; }
    bool systemExists() const { return system_ != 0; }

    // ---- The seam ----
    tvlConfig* newConfig(const std::string& dataFilePath) override;
    int32_t verify(const tvlConfig* config) override;
    void deleteConfig(tvlConfig* config) override;
    gorvin::ScrambledValue scramblePassword(tvlConfig* config, bool decrypt,
                                            const std::vector<uint8_t>& bytes) override;
    void setSimulatorType(tvlConfig* config, uint16_t type) override;
    int16_t dlaIsValid(tvlConfig* config, int32_t dlaType) override;
    int16_t langIsValid(tvlConfig* config, uint16_t language) override;
    tvlPort* newPort(uint8_t port, uint8_t irq) override;
    int32_t verify(const tvlPort* port) override;
    void deletePort(tvlPort* port) override;
    int32_t setDLA(tvlPort* port, int32_t dlaType, const std::string& protocolName,
                   const std::string& libraryName, uint8_t deviceId, int32_t protocolType,
                   int32_t emulateTransport) override;
    int32_t setDLA(tvlPort* port, int32_t dlaType, int32_t protocolType, uint16_t channel,
                   uint32_t first, uint32_t second, uint32_t third) override;
    int32_t setBaudRate(tvlPort* port, uint32_t baud) override;
    void setLocalAddress(tvlPort* port, uint32_t address, int32_t protocolType) override;
    int16_t autoDetectEnabled(tvlPort* port) override;
    void enableAutoDetect(tvlPort* port) override;
    void disableAutoDetect(tvlPort* port) override;
    void yieldResources(tvlPort* port) override;
    tvlSystem* newSystem() override;
    void deleteSystem(tvlSystem* system) override;
    void connect(tvlSystem* system, tvlPort* port) override;
    void disconnect(tvlSystem* system, tvlPort* port) override;
    int32_t addModule(tvlSystem* system, uint16_t type, uint32_t address,
                      tvlModule** module) override;
    void clearModules(tvlSystem* system) override;
    int32_t detect(tvlSystem* system, uint32_t argument) override;
    int16_t hasModule(tvlSystem* system, uint16_t type) override;
    tvlModule* module(tvlSystem* system, uint16_t index) override;
    uint16_t numModules(tvlSystem* system) override;
    int32_t removeModule(tvlSystem* system, uint32_t address) override;
    uint16_t getArraySize(tvlArray* array) override;
    uint16_t getIndex(tvlArray* array, uint16_t dimension) override;
    uint16_t getLinearIndex(tvlArray* array) override;
    uint16_t maxDimension(tvlArray* array) override;
    uint16_t maxIndex(tvlArray* array, uint16_t dimension) override;
    int32_t nextIndex(tvlArray* array, uint16_t dimension) override;
    int32_t nextLinearIndex(tvlArray* array) override;
    int32_t search(tvlArray* array, uint32_t token, const tvlValue* value,
                   uint16_t dimension) override;
    int32_t setIndex(tvlArray* array, uint16_t index, uint16_t dimension) override;
    int32_t setLinearIndex(tvlArray* array, uint16_t linear) override;
    int32_t check(tvlDependency* dependency) override;
    void enforce(tvlDependency* dependency) override;
    int32_t getComType(tvlDependency* dependency) override;
    tvlItem* getItem(tvlDependency* dependency) override;
    tvlItem* getRefItem(tvlDependency* dependency) override;
    uint32_t getRefToken(tvlDependency* dependency) override;
    int32_t getRule(tvlDependency* dependency) override;
    int32_t ignore(tvlDependency* dependency, uint32_t key) override;
    int32_t isBlocking(tvlDependency* dependency) override;
    int32_t itemCall(tvlItem* item, gorvin::ItemCall member, uint32_t argument) override;
    int32_t checkDeps(tvlItem* item, bool write, uint16_t& count) override;
    int32_t getValue(tvlItem* item, bool desired, tvlValue* value) override;
    int32_t setDesiredValue(tvlItem* item, const tvlValue* value) override;
    gorvin::ValueType getType(tvlItem* item) override;
    tvlGroup* getGroup(tvlItem* item) override;
    double getPrecision(tvlItem* item) override;
    using gorvin::LibraryValues::getValue;
    int32_t moduleCall(tvlModule* module, gorvin::ModuleCall member, uint32_t argument) override;
    int32_t addArray(tvlModule* module, uint16_t token, tvlArray** array) override;
    int32_t addGroup(tvlModule* module, tvlGroup** group) override;
    int32_t checkWriteDeps(tvlModule* module, uint16_t& count) override;
    int32_t removeGroup(tvlModule* module, tvlGroup* group) override;
    int32_t setItemValue(tvlModule* module, uint32_t token, const tvlValue* value) override;
    int32_t groupCall(tvlGroup* group, gorvin::GroupCall member, uint32_t first,
                      uint32_t second) override;
    int32_t addItem(tvlGroup* group, uint32_t token, tvlItem** item) override;
    int32_t checkReadDeps(tvlGroup* group, uint16_t& count) override;
    tvlItem* findItem(tvlGroup* group, uint32_t token) override;
    int32_t getItemValue(tvlGroup* group, uint32_t token, tvlValue* value) override;
    tvlModule* getModule(tvlGroup* group) override;
    tvlGroup* moduleGroup(tvlModule* module) override;
    tvlGroup* arrayGroup(tvlArray* array) override;
    uint16_t numGroups(tvlModule* module) override;
    tvlGroup* group(tvlModule* module, uint16_t index) override;
    uint16_t numArrays(tvlModule* module) override;
    tvlArray* array(tvlModule* module, uint16_t index) override;
    uint16_t numItems(tvlGroup* group) override;
    tvlItem* item(tvlGroup* group, uint16_t index) override;
    uint16_t numDependencies(tvlItem* item) override;
    tvlDependency* dependency(tvlItem* item, uint16_t index) override;

  private:
    struct Item;
    struct Group;
    struct Module;

    uintptr_t allocate();
    void release(uintptr_t address);
    void releaseItem(const Item& item);
    void releaseGroup(const Group& group);
    void releaseGroups(std::vector<Group>& groups);
    void deleteModule(size_t index);
    void record(std::string line);
    const Module* findModule(const void* module) const;
    const Group* findGroup(const void* group) const;
    Module* editModule(const void* module) { return const_cast<Module*>(findModule(module)); }
    Group* editGroup(const void* group) { return const_cast<Group*>(findGroup(group)); }
    Item makeItem(uint32_t token);
    // Every module's own view, groups and arrays; every item in them.
    std::vector<const Group*> allGroups() const;
    std::vector<const Item*> allItems() const;
    const Item* findItem(const void* item) const;
    // The item that holds the dependency.
    tvlItem* ownerOf(const tvlDependency* dependency) const;
    Group makeGroup(uint16_t token = 0);

    std::vector<std::string> calls_;
    std::vector<std::unique_ptr<Module>> modules_;
    std::vector<uintptr_t> free_;
    uintptr_t next_ = 0x10000;
    uintptr_t config_ = 0;
    uintptr_t port_ = 0;
    uintptr_t system_ = 0;
};

FakeTvl& processFake();

}  // namespace gorvinfake
