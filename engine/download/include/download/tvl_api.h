// TvlApi: the communications-library calls the communicator makes for its library session,
// behind one interface, so that the session runs on the library itself or on a scripted
// binding that plays modules and their tokens.
//
// Objects are opaque handles owned by the binding: a configuration, a port and a system are
// made and deleted by the caller; modules, groups and items belong to their system and live
// until its modules are cleared or it is deleted. Statuses are the library's (0 success).
//
// Process-wide like device control's seams: currentTvlApi() gives the production binding
// unless a TvlApiOverride is alive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "com/guid.h"
#include "com/unknown.h"

namespace download {

class TvlApi {
  public:
    // Each binding derives its own objects from these.
    struct Object {
        virtual ~Object() = default;
    };
    struct Config : Object {};
    struct Port : Object {};
    struct System : Object {};
    struct Module : Object {};
    struct Group : Object {};
    struct Item : Object {};

    // An item's value as the library holds it: its normalised type code (0-5 the integer
    // types, 8 text, others the binding's own), its value as a signed and an unsigned number,
    // its text, and what the library's own print routine makes of it. `whole` is the
    // binding's own copy of the value, which also holds what the fields cannot (a float, a
    // double, a byte string): a value read from an item goes back to the library whole through
    // it. Null for a value the caller makes up, which goes back from the fields.
    struct Value {
        int32_t type = 0;
        bool integer = false;
        int64_t signedValue = 0;
        uint64_t unsignedValue = 0;
        std::string text;
        std::string printed;
        std::shared_ptr<const Object> whole;
    };

    // One write dependency of an item: its communication type and whether it blocks.
    struct Dependency {
        int32_t comType = 0;
        bool blocking = false;
    };

    virtual ~TvlApi() = default;

    virtual Config* createConfig(const std::string& dataPath) = 0;
    virtual int32_t verifyConfig(Config* config) = 0;
    virtual std::string configFilePath(Config* config) = 0;
    virtual bool modSupportsToken(Config* config, uint16_t moduleType, uint32_t token) = 0;
    virtual void deleteConfig(Config* config) = 0;

    virtual Port* createPort(uint8_t portCode, uint8_t interruptLine) = 0;
    // A directly connected adapter: (adapter, protocol, 16-bit value, three 32-bit values).
    virtual int32_t setDlaDirect(Port* port, int32_t adapter, int32_t protocol, uint16_t value,
                                 uint32_t first, uint32_t second, uint32_t third) = 0;
    virtual int32_t setDlaUsb(Port* port, int32_t adapter, const std::string& device,
                              uint8_t number, int32_t protocol) = 0;
    virtual int32_t setDlaRp1210(Port* port, int32_t adapter, const std::string& protocolName,
                                 const std::string& library, uint8_t deviceNumber, int32_t protocol,
                                 int32_t emulateTransport) = 0;
    virtual int32_t verifyPort(Port* port) = 0;
    virtual void deletePort(Port* port) = 0;

    virtual System* createSystem() = 0;
    virtual void deleteSystem(System* system) = 0;
    virtual void setToolFamily(System* system, int32_t family) = 0;
    virtual void setToolId(System* system, uint16_t id) = 0;
    virtual void setToolInstance(System* system, uint32_t instance) = 0;
    virtual void setToolVersion(System* system, uint32_t version) = 0;
    virtual int32_t setPassword(System* system, int32_t type, const std::string& text) = 0;
    virtual void setSecurityLevel(System* system, uint16_t level) = 0;
    virtual void connect(System* system, Port* port) = 0;
    virtual int32_t detect(System* system, uint32_t mask) = 0;
    virtual uint16_t numModules(System* system) = 0;
    virtual Module* module(System* system, uint16_t index) = 0;
    virtual Module* findModuleType(System* system, uint16_t type) = 0;
    virtual Module* findModule(System* system, uint32_t address) = 0;
    virtual void clearModules(System* system) = 0;

    virtual uint32_t moduleAddress(Module* module) = 0;
    virtual uint16_t moduleType(Module* module) = 0;
    // The module as a group of items (token 11 is written that way).
    virtual int32_t addItem(Module* module, uint32_t token, Item** item) = 0;
    virtual Item* findItem(Module* module, uint32_t token) = 0;
    virtual int32_t removeItem(Module* module, uint32_t token) = 0;
    // Drops every item the caller put on the module itself.
    virtual void clearItems(Module* module) = 0;
    virtual int32_t setDesiredText(Item* item, const std::string& text) = 0;
    virtual int32_t writeModule(Module* module) = 0;
    virtual Group* addGroup(Module* module) = 0;
    virtual int32_t removeGroup(Module* module, Group* group) = 0;
    virtual int32_t groupAddItem(Group* group, uint32_t token, Item** item) = 0;
    virtual int32_t groupRemoveItem(Group* group, uint32_t token) = 0;
    virtual int32_t readGroup(Group* group) = 0;
    virtual Value itemValue(Item* item) = 0;
    // Write dependencies and the module's data-link requests.
    virtual int32_t depDisable(Module* module, uint32_t key) = 0;
    virtual void depEnable(Module* module) = 0;
    virtual bool depIsEnabled(Module* module) = 0;
    virtual int32_t checkWriteDeps(Module* module, uint16_t* open) = 0;
    virtual void clearDesiredValues(Module* module) = 0;
    virtual void setDlTimeout(Module* module, uint16_t ms) = 0;
    virtual void setDlTries(Module* module, uint16_t tries) = 0;
    // A group's items.
    virtual int32_t addItemsWithUsage(Group* group, uint16_t usage) = 0;
    virtual uint16_t numItems(Group* group) = 0;
    virtual Item* groupItem(Group* group, uint16_t index) = 0;
    virtual Item* groupFindItem(Group* group, uint32_t token) = 0;
    // Reads the token's item of the group from the module and gives its value.
    virtual int32_t getItemValue(Group* group, uint32_t token, Value* value) = 0;
    // One item.
    virtual uint32_t itemToken(Item* item) = 0;
    virtual uint16_t numUsages(Item* item) = 0;
    virtual uint16_t itemUsage(Item* item, uint16_t index) = 0;
    virtual uint16_t numDependencies(Item* item) = 0;
    // False when the item has no dependency at that index.
    virtual bool dependency(Item* item, uint16_t index, Dependency* dependency) = 0;
    virtual int32_t checkItemWriteDeps(Item* item, uint16_t* open) = 0;
    virtual int32_t setDesiredValue(Item* item, const Value& value) = 0;
    // Whether two values are the same as the binding compares them. This one compares the
    // fields: a binding whose values the fields do not hold whole compares its own. Defined
    // here, so that a binding built without the rest of the download library links alone.
    virtual bool sameValue(const Value& a, const Value& b) {
        if (a.integer != b.integer) return false;
        if (a.integer) return a.unsignedValue == b.unsignedValue && a.signedValue == b.signedValue;
        return a.type == b.type && a.text == b.text;
    }
    virtual int32_t clearDesiredValue(Item* item) = 0;
    virtual bool hasDesiredValue(Item* item) = 0;
    // A secured module's calibration data server asked for `iid` (a reference for the
    // caller), none for other modules.
    virtual IUnknown* getDataSource(Module* module, const GUID& iid) = 0;
};

// The binding in use by this process: the production one unless an override is alive.
TvlApi& currentTvlApi();

// Puts `api` in the production binding's place until destroyed.
class TvlApiOverride {
  public:
    explicit TvlApiOverride(TvlApi& api);
    ~TvlApiOverride();
    TvlApiOverride(const TvlApiOverride&) = delete;
    TvlApiOverride& operator=(const TvlApiOverride&) = delete;

  private:
    TvlApi* previous_;
};

}  // namespace download
