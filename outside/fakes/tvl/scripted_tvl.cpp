/*
 * Plays the communications library from plain data that the test owns. A detect wraps the test's
 * modules in handles, and the items added to a module or its groups point back to the same
 * PlayedModule, where values are looked up. A desired value waits on its item until writeModule
 * stores it in that module's tokens. Statuses come from one queue per call name, and many calls
 * leave a log line for the test to compare. Handles are cast back without a check, so only those
 * made here, and not yet dropped by a later detect, clear or delete, may be passed in.
 */
#include "tvlfake/scripted_tvl.h"

#include <algorithm>
#include <cstdio>
#include <list>

namespace tvlfake {
namespace {

using download::TvlApi;

struct FakeConfig final : TvlApi::Config {
    std::string dataPath;
};
struct FakePort final : TvlApi::Port {
    uint8_t code = 0;
    uint8_t irq = 0;
};
// Holds no current value: itemValue looks that up in the played module by token. The flag, not the
// content of desired, says whether a write is waiting.
struct FakeItem final : TvlApi::Item {
    uint32_t token = 0;
    ScriptedTvl::PlayedModule* played = nullptr;
    TvlApi::Value desired;
    bool hasDesired = false;
};
// The map's nodes do not move, so an Item pointer stays valid while others are added, until its
// own token is removed. The map and the order list must hold the same tokens.
struct FakeGroup final : TvlApi::Group {
    ScriptedTvl::PlayedModule* played = nullptr;
    std::map<uint32_t, FakeItem> items;
    std::vector<uint32_t> order;  // the tokens as they were added

    // The token must not be in the group yet, or order would list it twice; both callers check
    // first.
    FakeItem& add(uint32_t token) {
        FakeItem& added = items[token];
        added.token = token;
        added.played = played;
        order.push_back(token);
        return added;
    }
    // Takes the token out of both containers and tells whether it was there. Pointers to the item
    // are invalid afterwards.
    bool remove(uint32_t token) {
        order.erase(std::remove(order.begin(), order.end(), token), order.end());
        return items.erase(token) != 0;
    }
};
// The groups are in a list so that the Group pointers handed out survive further additions. played
// has to be set here and in own, because the group methods see only the group.
struct FakeModule final : TvlApi::Module {
    ScriptedTvl::PlayedModule* played = nullptr;
    FakeGroup own;  // the module as a group of items
    std::list<FakeGroup> groups;
};
// A list again, to keep Module pointers stable. The port is borrowed and is deleted separately.
struct FakeSystem final : TvlApi::System {
    std::list<FakeModule> detected;
    FakePort* port = nullptr;
};

// Type 8 is the one setDesiredText gives to text. It prints as text even when the integer flag is
// set; other integers print as unsigned decimal.
std::string valueText(const TvlApi::Value& value) {
    return value.type == 8 || !value.integer ? value.text : std::to_string(value.unsignedValue);
}

// No padding, so 255 gives "0xFF". The longest result has ten characters and fits the buffer.
std::string hexText(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

}  // namespace

ScriptedTvl::ScriptedTvl() = default;
// Deletes no configurations, ports or systems that are still live; the test deletes them and can
// check liveObjects for 0.
ScriptedTvl::~ScriptedTvl() = default;

// The module's type must be set before this call, because support is recorded per type and so
// applies to other modules of that type too. Empty usages leave those given earlier in place.
void ScriptedTvl::hold(PlayedModule& module, uint32_t token, Value value,
                       std::vector<uint16_t> usages) {
    module.tokens[token] = std::move(value);
    if (!usages.empty()) module.usages[token] = std::move(usages);
    supportedTokens[module.type].insert(token);
}

// Some calls share a name: the three setDla forms use "setDLA", addItem and groupAddItem use
// "addItem", and setDesiredText and setDesiredValue use "setDesiredValue". writeModule and
// readGroup go by "write" and "read".
void ScriptedTvl::script(const std::string& name, int32_t status) {
    scripts_[name].push_back(status);
}

// Uses up one status per call. With 5 and 0 scripted for "read", the first read answers 5, the
// second 0, and later ones 0 because the queue is empty.
int32_t ScriptedTvl::next(const std::string& name) {
    auto found = scripts_.find(name);
    if (found == scripts_.end() || found->second.empty()) return 0;
    const int32_t status = found->second.front();
    found->second.pop_front();
    return status;
}

// Searching backwards from position 0 can match only at the start of the line. An empty prefix
// gives the whole log.
std::vector<std::string> ScriptedTvl::logOf(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const auto& line : log_)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

size_t ScriptedTvl::liveObjects() const {
    return live_.size();
}

TvlApi::Config* ScriptedTvl::createConfig(const std::string& dataPath) {
    auto* config = new FakeConfig;
    config->dataPath = dataPath;
    // Stored as the base pointer, because deleteConfig erases by that address and a derived
    // pointer could differ once turned into void*. Ports and systems do the same.
    live_.insert(static_cast<Config*>(config));
    record("config " + dataPath);
    return config;
}

int32_t ScriptedTvl::verifyConfig(Config*) {
    return next("verifyConfig");
}

std::string ScriptedTvl::configFilePath(Config*) {
    return configFilePathText;
}

// A type without an entry supports no token.
bool ScriptedTvl::modSupportsToken(Config*, uint16_t moduleType, uint32_t token) {
    auto found = supportedTokens.find(moduleType);
    return found != supportedTokens.end() && found->second.count(token) != 0;
}

// Null does nothing: it is not in the set, and deleting null is allowed.
void ScriptedTvl::deleteConfig(Config* config) {
    live_.erase(config);
    delete config;
}

TvlApi::Port* ScriptedTvl::createPort(uint8_t portCode, uint8_t interruptLine) {
    auto* port = new FakePort;
    port->code = portCode;
    port->irq = interruptLine;
    live_.insert(static_cast<Port*>(port));
    record("port " + std::to_string(portCode) + " " + std::to_string(interruptLine));
    return port;
}

int32_t ScriptedTvl::setDlaDirect(Port*, int32_t adapter, int32_t protocol, uint16_t value,
                                  uint32_t first, uint32_t second, uint32_t third) {
    // The three setDla forms log the same first word and differ only in the fields that follow.
    // Here the third and fourth fields are in hex, the rest in decimal.
    record("setDLA " + std::to_string(adapter) + " " + std::to_string(protocol) + " " +
           hexText(value) + " " + hexText(first) + " " + std::to_string(second) + " " +
           std::to_string(third));
    return next("setDLA");
}

int32_t ScriptedTvl::setDlaUsb(Port*, int32_t adapter, const std::string& device, uint8_t number,
                               int32_t protocol) {
    record("setDLA " + std::to_string(adapter) + " " + device + " " + std::to_string(number) + " " +
           std::to_string(protocol));
    return next("setDLA");
}

int32_t ScriptedTvl::setDlaRp1210(Port*, int32_t adapter, const std::string& protocolName,
                                  const std::string& library, uint8_t deviceNumber,
                                  int32_t protocol, int32_t emulateTransport) {
    record("setDLA " + std::to_string(adapter) + " " + protocolName + " " + library + " " +
           std::to_string(deviceNumber) + " " + std::to_string(protocol) + " " +
           std::to_string(emulateTransport));
    return next("setDLA");
}

int32_t ScriptedTvl::verifyPort(Port*) {
    return next("verifyPort");
}

void ScriptedTvl::deletePort(Port* port) {
    live_.erase(port);
    delete port;
}

TvlApi::System* ScriptedTvl::createSystem() {
    auto* system = new FakeSystem;
    live_.insert(static_cast<System*>(system));
    return system;
}

// The detected modules live inside the system, so its module, group and item handles end with it.
// The connected port does not.
void ScriptedTvl::deleteSystem(System* system) {
    live_.erase(system);
    delete system;
}

void ScriptedTvl::setToolFamily(System*, int32_t family) {
    record("toolFamily " + std::to_string(family));
}
void ScriptedTvl::setToolId(System*, uint16_t id) {
    record("toolId " + std::to_string(id));
}
void ScriptedTvl::setToolInstance(System*, uint32_t instance) {
    record("toolInstance " + hexText(instance));
}
void ScriptedTvl::setToolVersion(System*, uint32_t version) {
    record("toolVersion " + hexText(version));
}
int32_t ScriptedTvl::setPassword(System*, int32_t type, const std::string& text) {
    record("password " + std::to_string(type) + " " + text);
    return next("setPassword");
}
void ScriptedTvl::setSecurityLevel(System*, uint16_t level) {
    record("securityLevel " + std::to_string(level));
}

void ScriptedTvl::connect(System* system, Port* port) {
    static_cast<FakeSystem*>(system)->port = static_cast<FakePort*>(port);
    record("connect");
}

int32_t ScriptedTvl::detect(System* system, uint32_t mask) {
    // Logged before the status is taken, so a failed detect shows up too. It then leaves the
    // earlier modules listed and does not advance the count.
    record("detect " + hexText(mask));
    const int32_t status = next("detect");
    if (status != 0) return status;
    ++detects_;
    // Must run before the list is built: the callback may change modules, and the pointers taken
    // below would not survive a reallocation of that vector. For the same reason the vector must
    // not grow or shrink while handles are in use.
    if (onDetect) onDetect(detects_);
    auto* fake = static_cast<FakeSystem*>(system);
    // Drops the modules of the last detect together with their groups, items and unwritten desired
    // values. What a module holds is kept in the test's data.
    fake->detected.clear();
    for (auto& played : modules) {
        fake->detected.emplace_back();
        fake->detected.back().played = &played;
        fake->detected.back().own.played = &played;
    }
    return 0;
}

uint16_t ScriptedTvl::numModules(System* system) {
    return uint16_t(static_cast<FakeSystem*>(system)->detected.size());
}

TvlApi::Module* ScriptedTvl::module(System* system, uint16_t index) {
    auto& detected = static_cast<FakeSystem*>(system)->detected;
    if (index >= detected.size()) return nullptr;
    // Qualified with std because the class has a next of its own.
    return &*std::next(detected.begin(), index);
}

// If two modules have the same type, the first in the test's order is found; findModule tells them
// apart by address.
TvlApi::Module* ScriptedTvl::findModuleType(System* system, uint16_t type) {
    for (auto& module : static_cast<FakeSystem*>(system)->detected)
        if (module.played->type == type) return &module;
    return nullptr;
}

TvlApi::Module* ScriptedTvl::findModule(System* system, uint32_t address) {
    for (auto& module : static_cast<FakeSystem*>(system)->detected)
        if (module.played->address == address) return &module;
    return nullptr;
}

// Only the handles go; the test's modules stay and are listed again by the next successful detect.
void ScriptedTvl::clearModules(System* system) {
    static_cast<FakeSystem*>(system)->detected.clear();
    record("clearModules");
}

uint32_t ScriptedTvl::moduleAddress(Module* module) {
    return static_cast<FakeModule*>(module)->played->address;
}

uint16_t ScriptedTvl::moduleType(Module* module) {
    return static_cast<FakeModule*>(module)->played->type;
}

// A module's own items are kept as a group, so scripted statuses and the answer for a duplicate
// are those of groupAddItem.
int32_t ScriptedTvl::addItem(Module* module, uint32_t token, Item** item) {
    return groupAddItem(&static_cast<FakeModule*>(module)->own, token, item);
}

// Looks only among the module's own items; those in its added groups are found through
// groupFindItem.
TvlApi::Item* ScriptedTvl::findItem(Module* module, uint32_t token) {
    auto& items = static_cast<FakeModule*>(module)->own.items;
    auto found = items.find(token);
    return found == items.end() ? nullptr : &found->second;
}

int32_t ScriptedTvl::removeItem(Module* module, uint32_t token) {
    return groupRemoveItem(&static_cast<FakeModule*>(module)->own, token);
}

// Empties both containers to keep them in step. The values the module holds are not touched.
void ScriptedTvl::clearItems(Module* module) {
    record("clearItems");
    auto& own = static_cast<FakeModule*>(module)->own;
    own.items.clear();
    own.order.clear();
}

int32_t ScriptedTvl::setDesiredText(Item* item, const std::string& text) {
    const int32_t status = next("setDesiredValue");
    if (status != 0) return status;
    auto* fake = static_cast<FakeItem*>(item);
    // Starts from a blank value so that nothing of an earlier desired number is left behind. A
    // scripted failure above keeps the earlier one instead.
    fake->desired = TvlApi::Value{};
    fake->desired.type = 8;
    fake->desired.text = text;
    fake->hasDesired = true;
    return 0;
}

int32_t ScriptedTvl::writeModule(Module* module) {
    // Every item with a desired value, the module's own and its groups'; a failed write
    // leaves the desired values set.
    auto* fake = static_cast<FakeModule*>(module);
    // One status is taken for the whole module, not one per item, so either every waiting value is
    // stored or none is.
    const int32_t status = next("write");
    const auto writeItems = [&](FakeGroup& group) {
        for (auto& [token, item] : group.items) {
            if (!item.hasDesired) continue;
            // Recorded before the status is looked at, so the log also shows what a failed write
            // tried to send.
            record("write " + hexText(fake->played->address) + " token " + std::to_string(token) +
                   " = " + valueText(item.desired));
            if (status != 0) continue;
            // Adds the token if the module did not hold it before.
            fake->played->tokens[token] = item.desired;
            item.hasDesired = false;
        }
    };
    // The module's own items go first, then the groups in the order they were added, each by
    // rising token. If a token waits in two places, the later value is the one that stays.
    writeItems(fake->own);
    for (auto& group : fake->groups) writeItems(group);
    return status;
}

TvlApi::Group* ScriptedTvl::addGroup(Module* module) {
    auto* fake = static_cast<FakeModule*>(module);
    record("addGroup");
    // A scripted failure is still logged, but makes no group.
    if (next("addGroup") != 0) return nullptr;
    fake->groups.emplace_back();
    fake->groups.back().played = fake->played;
    return &fake->groups.back();
}

int32_t ScriptedTvl::removeGroup(Module* module, Group* group) {
    auto& groups = static_cast<FakeModule*>(module)->groups;
    record("removeGroup");
    const auto before = groups.size();
    // Matches by address, so an unknown group removes nothing and answers 1. The items of a
    // removed group go with it.
    groups.remove_if([group](const FakeGroup& each) { return &each == group; });
    return groups.size() < before ? 0 : 1;
}

int32_t ScriptedTvl::groupAddItem(Group* group, uint32_t token, Item** item) {
    auto* fake = static_cast<FakeGroup*>(group);
    // The status is used up even when the token turns out to be a duplicate. On either failure the
    // output pointer is left as it was.
    const int32_t status = next("addItem");
    if (status != 0) return status;
    if (fake->items.count(token)) return 19;  // already in the group
    FakeItem& added = fake->add(token);
    if (item) *item = &added;
    return 0;
}

int32_t ScriptedTvl::groupRemoveItem(Group* group, uint32_t token) {
    record("removeItem " + std::to_string(token));
    return static_cast<FakeGroup*>(group)->remove(token) ? 0 : 1;
}

// Fetches nothing, since values are looked up when asked for; a scripted failure therefore does
// not hide them. An empty group logs no line but still uses up a status.
int32_t ScriptedTvl::readGroup(Group* group) {
    auto* fake = static_cast<FakeGroup*>(group);
    for (const auto& [token, item] : fake->items)
        record("read " + hexText(fake->played->address) + " token " + std::to_string(token));
    return next("read");
}

// Gives what the module holds now, not a desired value that is still waiting. A token it does not
// hold gives a blank value.
TvlApi::Value ScriptedTvl::itemValue(Item* item) {
    auto* fake = static_cast<FakeItem*>(item);
    auto found = fake->played->tokens.find(fake->token);
    return found == fake->played->tokens.end() ? Value{} : found->second;
}

// The key is only logged. The flag sits in the test's module, so it outlasts a new detect.
int32_t ScriptedTvl::depDisable(Module* module, uint32_t key) {
    record("depDisable " + hexText(key));
    const int32_t status = next("depDisable");
    if (status == 0) static_cast<FakeModule*>(module)->played->dependenciesEnabled = false;
    return status;
}

void ScriptedTvl::depEnable(Module* module) {
    record("depEnable");
    static_cast<FakeModule*>(module)->played->dependenciesEnabled = true;
}

bool ScriptedTvl::depIsEnabled(Module* module) {
    return static_cast<FakeModule*>(module)->played->dependenciesEnabled;
}

namespace {

// The open dependencies of an item that waits to be written.
uint16_t scriptedOpenDependencies(const FakeItem& item) {
    if (!item.hasDesired) return 0;
    auto found = item.played->dependencies.find(item.token);
    if (found == item.played->dependencies.end()) return 0;
    // Counts open ones whether blocking or not: open, closed, open gives 2.
    return uint16_t(
        std::count_if(found->second.begin(), found->second.end(),
                      [](const ScriptedTvl::PlayedDependency& each) { return each.open; }));
}

}  // namespace

int32_t ScriptedTvl::checkWriteDeps(Module* module, uint16_t* open) {
    auto* fake = static_cast<FakeModule*>(module);
    *open = 0;
    // The count does not influence the status, so a test that wants the check to fail has to
    // script that. The count is filled in either way.
    for (const auto& [token, item] : fake->own.items) *open += scriptedOpenDependencies(item);
    for (const auto& group : fake->groups)
        for (const auto& [token, item] : group.items) *open += scriptedOpenDependencies(item);
    return next("checkWriteDeps");
}

void ScriptedTvl::clearDesiredValues(Module* module) {
    auto* fake = static_cast<FakeModule*>(module);
    record("clearDesiredValues");
    // Lowers the flags only. The old values stay on the items but are not written unless set
    // again.
    for (auto& [token, item] : fake->own.items) item.hasDesired = false;
    for (auto& group : fake->groups)
        for (auto& [token, item] : group.items) item.hasDesired = false;
}

void ScriptedTvl::setDlTimeout(Module*, uint16_t ms) {
    record("dlTimeout " + std::to_string(ms));
}

void ScriptedTvl::setDlTries(Module*, uint16_t tries) {
    record("dlTries " + std::to_string(tries));
}

int32_t ScriptedTvl::addItemsWithUsage(Group* group, uint16_t usage) {
    auto* fake = static_cast<FakeGroup*>(group);
    record("addItemsWithUsage " + std::to_string(usage));
    const int32_t status = next("addItemsWithUsage");
    if (status != 0) return status;
    // With usages 10:{1,2}, 11:{2} and 12:{3}, asking for usage 2 adds 10 and 11. Tokens already
    // in the group are skipped without an error.
    for (const auto& [token, usages] : fake->played->usages) {
        if (std::find(usages.begin(), usages.end(), usage) == usages.end()) continue;
        if (fake->items.count(token) == 0) fake->add(token);
    }
    return 0;
}

uint16_t ScriptedTvl::numItems(Group* group) {
    return uint16_t(static_cast<FakeGroup*>(group)->items.size());
}

TvlApi::Item* ScriptedTvl::groupItem(Group* group, uint16_t index) {
    auto* fake = static_cast<FakeGroup*>(group);
    if (index >= fake->order.size()) return nullptr;
    // The index follows the order of adding: after 30 and then 10, index 0 is 30 although the map
    // sorts 10 first. The lookup finds an existing item as long as both containers agree.
    return &fake->items[fake->order[index]];
}

TvlApi::Item* ScriptedTvl::groupFindItem(Group* group, uint32_t token) {
    auto& items = static_cast<FakeGroup*>(group)->items;
    auto found = items.find(token);
    return found == items.end() ? nullptr : &found->second;
}

// Reads the module's store directly, so the token need not be an item of the group. A token the
// module does not hold answers 3, and the output is written only on success.
int32_t ScriptedTvl::getItemValue(Group* group, uint32_t token, Value* value) {
    auto* fake = static_cast<FakeGroup*>(group);
    record("getItemValue " + std::to_string(token));
    const int32_t status = next("getItemValue");
    if (status != 0) return status;
    auto found = fake->played->tokens.find(token);
    if (found == fake->played->tokens.end()) return 3;
    *value = found->second;
    return 0;
}

uint32_t ScriptedTvl::itemToken(Item* item) {
    return static_cast<FakeItem*>(item)->token;
}

uint16_t ScriptedTvl::numUsages(Item* item) {
    auto* fake = static_cast<FakeItem*>(item);
    auto found = fake->played->usages.find(fake->token);
    return found == fake->played->usages.end() ? 0 : uint16_t(found->second.size());
}

// Gives 0 past the end, so callers should bound the index by numUsages.
uint16_t ScriptedTvl::itemUsage(Item* item, uint16_t index) {
    auto* fake = static_cast<FakeItem*>(item);
    auto found = fake->played->usages.find(fake->token);
    if (found == fake->played->usages.end() || index >= found->second.size()) return 0;
    return found->second[index];
}

uint16_t ScriptedTvl::numDependencies(Item* item) {
    auto* fake = static_cast<FakeItem*>(item);
    auto found = fake->played->dependencies.find(fake->token);
    return found == fake->played->dependencies.end() ? 0 : uint16_t(found->second.size());
}

// On false the output is left untouched. Whether a dependency is open is not reported here but
// counted by checkItemWriteDeps.
bool ScriptedTvl::dependency(Item* item, uint16_t index, Dependency* dependency) {
    auto* fake = static_cast<FakeItem*>(item);
    auto found = fake->played->dependencies.find(fake->token);
    if (found == fake->played->dependencies.end() || index >= found->second.size()) return false;
    dependency->comType = found->second[index].comType;
    dependency->blocking = found->second[index].blocking;
    return true;
}

// The count is 0 for an item without a desired value, whatever its dependencies say.
int32_t ScriptedTvl::checkItemWriteDeps(Item* item, uint16_t* open) {
    *open = scriptedOpenDependencies(*static_cast<FakeItem*>(item));
    return next("checkItemWriteDeps");
}

// A scripted failure leaves the previous desired value and its flag as they were.
int32_t ScriptedTvl::setDesiredValue(Item* item, const Value& value) {
    const int32_t status = next("setDesiredValue");
    if (status != 0) return status;
    auto* fake = static_cast<FakeItem*>(item);
    fake->desired = value;
    fake->hasDesired = true;
    return 0;
}

int32_t ScriptedTvl::clearDesiredValue(Item* item) {
    auto* fake = static_cast<FakeItem*>(item);
    record("clearDesiredValue " + std::to_string(fake->token));
    const int32_t status = next("clearDesiredValue");
    // After a failed clear the value still waits and the next successful write stores it.
    if (status == 0) fake->hasDesired = false;
    return status;
}

bool ScriptedTvl::hasDesiredValue(Item* item) {
    return static_cast<FakeItem*>(item)->hasDesired;
}

IUnknown* ScriptedTvl::getDataSource(Module* module, const GUID& iid) {
    if (!dataSource || static_cast<FakeModule*>(module)->played->address != dataSourceAddress)
        return nullptr;
    void* out = nullptr;
    // A successful QueryInterface adds a reference that the caller has to release. The cast holds
    // because every COM interface begins with the methods of IUnknown; an unsupported interface
    // gives null.
    return SUCCEEDED(dataSource->QueryInterface(iid, &out)) ? static_cast<IUnknown*>(out) : nullptr;
}

}  // namespace tvlfake
