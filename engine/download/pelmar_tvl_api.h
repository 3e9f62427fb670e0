// PelmarTvlApi: the communicator's library session on the communications library itself
// (libpelmar.so). Each handle it hands out wraps one of the library's objects; the handles of
// a system's modules, groups and items live with the system's handle and go when the library
// drops the objects they wrap (a new detection, clearModules, the system's deletion).
#pragma once

#include "download/tvl_api.h"

namespace download {

// Forwards each call of the TvlApi seam to the library object behind the handle it is given, and
// passes the library's statuses back as plain int32_t. The class adds no fields: the handle tables
// live inside the handles, so several systems can be open through one object without sharing any.
// Handles are cast back unchecked, so those passed in must come from this class. Configurations,
// ports and systems belong to the caller and need their delete call; modules, groups and items are
// never deleted by the caller.
class PelmarTvlApi final : public TvlApi {
  public:
    Config* createConfig(const std::string& dataPath) override;
    int32_t verifyConfig(Config* config) override;
    // Empty when the library cannot unpack the configuration.
    std::string configFilePath(Config* config) override;
    bool modSupportsToken(Config* config, uint16_t moduleType, uint32_t token) override;
    void deleteConfig(Config* config) override;

    Port* createPort(uint8_t portCode, uint8_t interruptLine) override;
    int32_t setDlaDirect(Port* port, int32_t adapter, int32_t protocol, uint16_t value,
                         uint32_t first, uint32_t second, uint32_t third) override;
    int32_t setDlaUsb(Port* port, int32_t adapter, const std::string& device, uint8_t number,
                      int32_t protocol) override;
    int32_t setDlaRp1210(Port* port, int32_t adapter, const std::string& protocolName,
                         const std::string& library, uint8_t deviceNumber, int32_t protocol,
                         int32_t emulateTransport) override;
    int32_t verifyPort(Port* port) override;
    void deletePort(Port* port) override;

    System* createSystem() override;
    void deleteSystem(System* system) override;
    void setToolFamily(System* system, int32_t family) override;
    void setToolId(System* system, uint16_t id) override;
    void setToolInstance(System* system, uint32_t instance) override;
    void setToolVersion(System* system, uint32_t version) override;
    int32_t setPassword(System* system, int32_t type, const std::string& text) override;
    void setSecurityLevel(System* system, uint16_t level) override;
    void connect(System* system, Port* port) override;
    // Ends the life of every module handle given out for this system, and of the groups and items
    // under them, whatever status comes back.
    int32_t detect(System* system, uint32_t mask) override;
    uint16_t numModules(System* system) override;
    Module* module(System* system, uint16_t index) override;
    Module* findModuleType(System* system, uint16_t type) override;
    Module* findModule(System* system, uint32_t address) override;
    void clearModules(System* system) override;

    uint32_t moduleAddress(Module* module) override;
    uint16_t moduleType(Module* module) override;
    // `item` may be null when the handle is not wanted. Otherwise it is written whatever the
    // status, with null if the library gave no item, so it never keeps an old pointer.
    int32_t addItem(Module* module, uint32_t token, Item** item) override;
    Item* findItem(Module* module, uint32_t token) override;
    // The item's handle stays valid for as long as the module still finds the token after the
    // call.
    int32_t removeItem(Module* module, uint32_t token) override;
    void clearItems(Module* module) override;
    int32_t setDesiredText(Item* item, const std::string& text) override;
    int32_t writeModule(Module* module) override;
    Group* addGroup(Module* module) override;
    // A null group is passed to the library as null and touches no handle.
    int32_t removeGroup(Module* module, Group* group) override;
    int32_t groupAddItem(Group* group, uint32_t token, Item** item) override;
    int32_t groupRemoveItem(Group* group, uint32_t token) override;
    int32_t readGroup(Group* group) override;
    // The result is a snapshot: it holds a copy of the library's value and does not follow later
    // reads of the item.
    Value itemValue(Item* item) override;
    int32_t depDisable(Module* module, uint32_t key) override;
    void depEnable(Module* module) override;
    bool depIsEnabled(Module* module) override;
    int32_t checkWriteDeps(Module* module, uint16_t* open) override;
    void clearDesiredValues(Module* module) override;
    void setDlTimeout(Module* module, uint16_t ms) override;
    void setDlTries(Module* module, uint16_t tries) override;
    int32_t addItemsWithUsage(Group* group, uint16_t usage) override;
    uint16_t numItems(Group* group) override;
    Item* groupItem(Group* group, uint16_t index) override;
    Item* groupFindItem(Group* group, uint32_t token) override;
    // Writes `value` only when the status is TVL_NO_ERROR.
    int32_t getItemValue(Group* group, uint32_t token, Value* value) override;
    uint32_t itemToken(Item* item) override;
    uint16_t numUsages(Item* item) override;
    uint16_t itemUsage(Item* item, uint16_t index) override;
    uint16_t numDependencies(Item* item) override;
    bool dependency(Item* item, uint16_t index, Dependency* dependency) override;
    int32_t checkItemWriteDeps(Item* item, uint16_t* open) override;
    // A value obtained from itemValue or getItemValue goes back unconverted; one built by hand is
    // converted according to its `integer` and `type` fields.
    int32_t setDesiredValue(Item* item, const Value& value) override;
    bool sameValue(const Value& a, const Value& b) override;
    int32_t clearDesiredValue(Item* item) override;
    bool hasDesiredValue(Item* item) override;
    IUnknown* getDataSource(Module* module, const GUID& iid) override;
};

}  // namespace download
