// ScriptedTvl: the communications library as a test scripts it. The modules it plays are
// "detected" by every detect; each has a type, an address and tokens with their values. A
// module type supports the tokens given for it. Every call that passes arguments or changes a
// module is logged as one line of text; each call answers the statuses scripted for it in
// order (0, or the object, once the script is used up).
//
// The modules' tokens are a store the test seeds (`hold`) and reads back (`PlayedModule::
// tokens`): reads answer from it and a successful write puts the desired values into it, so a
// row shows what a calibration saved and wrote back. Between sessions the test changes what a
// module holds through `onDetect` (the values a new calibration brings).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "download/tvl_api.h"

namespace tvlfake {

class ScriptedTvl final : public download::TvlApi {
  public:
    // A write dependency of a token: `open` while the library would report it unresolved.
    struct PlayedDependency {
        int32_t comType = 1;
        bool blocking = true;
        bool open = true;
    };
    struct PlayedModule {
        uint16_t type = 0;
        uint32_t address = 0;
        std::map<uint32_t, Value> tokens;
        // The usages of its tokens, in the order the library lists them; a group's
        // addItemsWithUsage adds the tokens having that usage, in token order.
        std::map<uint32_t, std::vector<uint16_t>> usages;
        std::map<uint32_t, std::vector<PlayedDependency>> dependencies;
        bool dependenciesEnabled = true;
    };

    ScriptedTvl();
    ~ScriptedTvl() override;

    std::vector<PlayedModule> modules;
    std::map<uint16_t, std::set<uint32_t>> supportedTokens;
    std::string configFilePathText = "tvl.cfg";
    // Called with the count of successful detects so far (from 1), before the detected
    // modules are listed.
    std::function<void(int32_t detects)> onDetect;

    // Seeds a token `module` holds, with its usages, and makes the module's type support it.
    void hold(PlayedModule& module, uint32_t token, Value value, std::vector<uint16_t> usages = {});

    // The next call of `name` ("verifyConfig", "detect", "addItem", ...) answers `status`;
    // for "addGroup" a status other than 0 gives no group.
    void script(const std::string& name, int32_t status);
    const std::vector<std::string>& log() const { return log_; }
    // The lines of the log that start with `prefix`.
    std::vector<std::string> logOf(const std::string& prefix) const;
    void clearLog() { log_.clear(); }
    // Objects made and not yet deleted (configurations, ports and systems).
    size_t liveObjects() const;

    Config* createConfig(const std::string& dataPath) override;
    int32_t verifyConfig(Config* config) override;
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
    int32_t detect(System* system, uint32_t mask) override;
    uint16_t numModules(System* system) override;
    Module* module(System* system, uint16_t index) override;
    Module* findModuleType(System* system, uint16_t type) override;
    Module* findModule(System* system, uint32_t address) override;
    void clearModules(System* system) override;
    uint32_t moduleAddress(Module* module) override;
    uint16_t moduleType(Module* module) override;
    int32_t addItem(Module* module, uint32_t token, Item** item) override;
    Item* findItem(Module* module, uint32_t token) override;
    int32_t removeItem(Module* module, uint32_t token) override;
    void clearItems(Module* module) override;
    int32_t setDesiredText(Item* item, const std::string& text) override;
    int32_t writeModule(Module* module) override;
    Group* addGroup(Module* module) override;
    int32_t removeGroup(Module* module, Group* group) override;
    int32_t groupAddItem(Group* group, uint32_t token, Item** item) override;
    int32_t groupRemoveItem(Group* group, uint32_t token) override;
    int32_t readGroup(Group* group) override;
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
    int32_t getItemValue(Group* group, uint32_t token, Value* value) override;
    uint32_t itemToken(Item* item) override;
    uint16_t numUsages(Item* item) override;
    uint16_t itemUsage(Item* item, uint16_t index) override;
    uint16_t numDependencies(Item* item) override;
    bool dependency(Item* item, uint16_t index, Dependency* dependency) override;
    int32_t checkItemWriteDeps(Item* item, uint16_t* open) override;
    int32_t setDesiredValue(Item* item, const Value& value) override;
    int32_t clearDesiredValue(Item* item) override;
    bool hasDesiredValue(Item* item) override;
    // The module at `dataSourceAddress` answers `dataSource` (asked for its interface).
    IUnknown* getDataSource(Module* module, const GUID& iid) override;
    uint32_t dataSourceAddress = 0;
    IUnknown* dataSource = nullptr;  // not owned

  private:
    int32_t next(const std::string& name);
    void record(std::string line) { log_.push_back(std::move(line)); }

    std::map<std::string, std::deque<int32_t>> scripts_;
    std::vector<std::string> log_;
    std::set<void*> live_;
    int32_t detects_ = 0;
};

}  // namespace tvlfake
