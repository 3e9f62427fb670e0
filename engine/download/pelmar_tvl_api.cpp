// The library session on the communications library's public classes.
#include "pelmar_tvl_api.h"

#include <map>
#include <memory>

#include "commlib/config.h"
#include "commlib/dependency.h"
#include "commlib/group.h"
#include "commlib/item.h"
#include "commlib/module.h"
#include "commlib/port.h"
#include "commlib/system.h"

namespace download {
namespace {

// One handle per library object, made on first sight and kept until the object goes.
template <class Raw, class Handle>
class PelmarHandleTable {
  public:
    // Gives the handle for a library object, so asking twice for the same object returns the same
    // pointer. Null is answered before the map is touched, so a failed lookup in the library
    // reaches the caller as null and leaves no entry behind.
    Handle* of(Raw* raw) {
        if (raw == nullptr) return nullptr;
        // operator[] puts an empty entry in the map for an object not seen before, and the next
        // line fills it. The handle lives on the heap, so its address stays the same while other
        // entries come and go.
        std::unique_ptr<Handle>& handle = handles_[raw];
        if (!handle) handle = std::make_unique<Handle>(raw);
        return handle.get();
    }
    // Uses the pointer purely as a key, so it may be called after the library has destroyed the
    // object. Left in place, the entry would be handed out again if a new object came to the same
    // address.
    void drop(Raw* raw) { handles_.erase(raw); }
    void clear() { handles_.clear(); }

  private:
    std::map<Raw*, std::unique_ptr<Handle>> handles_;
};

// Holds the library's configuration by value, so the two share one lifetime. The module, group and
// item handles below differ: they only point at objects the library owns.
struct PelmarConfigHandle : TvlApi::Config {
    explicit PelmarConfigHandle(const std::string& dataPath) : config(tvlValue(dataPath.c_str())) {}
    tvlConfig config;
};

struct PelmarPortHandle : TvlApi::Port {
    PelmarPortHandle(uint8_t portCode, uint8_t interruptLine) : port(portCode, interruptLine) {}
    tvlPort port;
};

struct PelmarItemHandle : TvlApi::Item {
    explicit PelmarItemHandle(tvlItem* raw) : item(raw) {}
    tvlItem* item;
};

// A group's items, or a module's own (a module is the group of its loose items).
struct PelmarItemOwner {
    // Adds the token's item and hands out its handle.
    int32_t add(tvlGroup& group, uint32_t token, TvlApi::Item** out) {
        tvlItem* raw = nullptr;
        const TVLStatus status = group.addItem(token, &raw);
        if (out != nullptr) *out = items.of(raw);
        return status;
    }
    // Removes the caller's use of the token's item; its handle goes with the item.
    int32_t remove(tvlGroup& group, uint32_t token) {
        // The item is looked up before the removal because its address is the key of its handle.
        // It is not dereferenced afterwards. The second lookup decides: while the group still
        // finds the token, the handle stays, and the caller's pointers to it remain good.
        tvlItem* before = group.findItem(token);
        const TVLStatus status = group.removeItem(token);
        if (before != nullptr && group.findItem(token) == nullptr) items.drop(before);
        return status;
    }
    PelmarHandleTable<tvlItem, PelmarItemHandle> items;
};

// Has an item table of its own, apart from the module's. A token held both in a group and loose in
// the module therefore has a separate handle for each item object.
struct PelmarGroupHandle : TvlApi::Group, PelmarItemOwner {
    explicit PelmarGroupHandle(tvlGroup* raw) : group(raw) {}
    tvlGroup* group;
};

// Dropping a module's handle also destroys its group handles and, through them, their item
// handles, because the tables are nested.
struct PelmarModuleHandle : TvlApi::Module, PelmarItemOwner {
    explicit PelmarModuleHandle(tvlModule* raw) : module(raw) {}
    tvlModule* module;
    PelmarHandleTable<tvlGroup, PelmarGroupHandle> groups;
};

// The table is declared after the library's system, so it is destroyed first: the handles go
// before the objects they point at.
struct PelmarSystemHandle : TvlApi::System {
    tvlSystem system;
    PelmarHandleTable<tvlModule, PelmarModuleHandle> modules;
};

// This and the next five helpers turn a seam pointer back into the handle behind it. The cast is
// unchecked, so the pointer must be non-null, still alive and made by PelmarTvlApi; a handle from
// another TvlApi implementation must not be passed in.
tvlConfig& configOf(TvlApi::Config* config) {
    return static_cast<PelmarConfigHandle*>(config)->config;
}
tvlPort& portOf(TvlApi::Port* port) {
    return static_cast<PelmarPortHandle*>(port)->port;
}
PelmarSystemHandle& systemOf(TvlApi::System* system) {
    return *static_cast<PelmarSystemHandle*>(system);
}
PelmarModuleHandle& moduleOf(TvlApi::Module* module) {
    return *static_cast<PelmarModuleHandle*>(module);
}
PelmarGroupHandle& groupOf(TvlApi::Group* group) {
    return *static_cast<PelmarGroupHandle*>(group);
}
tvlItem& itemOf(TvlApi::Item* item) {
    return *static_cast<PelmarItemHandle*>(item)->item;
}

// The library's value carried whole across the seam.
struct PelmarValueHandle : TvlApi::Object {
    explicit PelmarValueHandle(const tvlValue& v) : value(v) {}
    tvlValue value;
};

// Gives the library value inside a seam value, or null when `whole` is empty or holds some other
// kind of object. The pointer is borrowed and lasts only as long as something shares `whole`.
const tvlValue* wholeValue(const TvlApi::Value& value) {
    const auto* held = dynamic_cast<const PelmarValueHandle*>(value.whole.get());
    return held != nullptr ? &held->value : nullptr;
}

// A library value as the seam hands it on, read in `type`.
TvlApi::Value pelmarValue(const tvlValue& value, const tvlTypeSize& type) {
    // Each reading is filled in whatever the type, so the reader must look at `integer` and `type`
    // to know which one counts. Copies of the result share one constant library value through
    // `whole`.
    TvlApi::Value out;
    out.whole = std::make_shared<const PelmarValueHandle>(value);
    out.type = type.normal().type;
    out.integer = type.isInteger() != 0;
    out.signedValue = value.asInt32();
    out.unsignedValue = value.asUint32();
    out.text = value.asText();
    // The buffer starts as zeros and print is told of 255 of its 256 bytes, so the last byte stays
    // zero and the text is terminated even when it fills the space.
    char printed[256] = {};
    value.print(printed, sizeof printed - 1, 1);
    out.printed = printed;
    return out;
}

}  // namespace

// The caller owns the result and gives it back through deleteConfig.
TvlApi::Config* PelmarTvlApi::createConfig(const std::string& dataPath) {
    return new PelmarConfigHandle(dataPath);
}

int32_t PelmarTvlApi::verifyConfig(Config* config) {
    return configOf(config).verify();
}

std::string PelmarTvlApi::configFilePath(Config* config) {
    // The library throws the text of a failure to unpack the configuration; no path then.
    try {
        // Only a thrown `const char*` becomes an empty path; an exception of another type passes
        // on to the caller.
        const tvlValue path = configOf(config).getConfigFilePath();
        return path.asText();
    } catch (const char*) {
        return {};
    }
}

bool PelmarTvlApi::modSupportsToken(Config* config, uint16_t moduleType, uint32_t token) {
    // Only an answer of exactly 1 counts as support, so a different non-zero answer gives false.
    return configOf(config).modSupportsToken(moduleType, token, 0) == 1;
}

void PelmarTvlApi::deleteConfig(Config* config) {
    delete config;
}

TvlApi::Port* PelmarTvlApi::createPort(uint8_t portCode, uint8_t interruptLine) {
    return new PelmarPortHandle(portCode, interruptLine);
}

// The three setDla methods pick different overloads of the library's setDLA by their arguments.
// Adapter and protocol numbers are cast to the library's enums without a range check, so a bad
// number is left for the library to judge.
int32_t PelmarTvlApi::setDlaDirect(Port* port, int32_t adapter, int32_t protocol, uint16_t value,
                                   uint32_t first, uint32_t second, uint32_t third) {
    return portOf(port).setDLA(TVLDlaType(adapter), TVLProtType(protocol), value, first, second,
                               third, nullptr);
}

int32_t PelmarTvlApi::setDlaUsb(Port* port, int32_t adapter, const std::string& device,
                                uint8_t number, int32_t protocol) {
    return portOf(port).setDLA(TVLDlaType(adapter), device.c_str(), number, TVLProtType(protocol));
}

int32_t PelmarTvlApi::setDlaRp1210(Port* port, int32_t adapter, const std::string& protocolName,
                                   const std::string& library, uint8_t deviceNumber,
                                   int32_t protocol, int32_t emulateTransport) {
    return portOf(port).setDLA(TVLDlaType(adapter), protocolName.c_str(), library.c_str(),
                               deviceNumber, TVLProtType(protocol), emulateTransport);
}

int32_t PelmarTvlApi::verifyPort(Port* port) {
    return portOf(port).verify();
}

void PelmarTvlApi::deletePort(Port* port) {
    delete port;
}

TvlApi::System* PelmarTvlApi::createSystem() {
    return new PelmarSystemHandle;
}

void PelmarTvlApi::deleteSystem(System* system) {
    delete system;
}

void PelmarTvlApi::setToolFamily(System* system, int32_t family) {
    systemOf(system).system.setToolFamily(_ToolFamilyEnum(family));
}

void PelmarTvlApi::setToolId(System* system, uint16_t id) {
    systemOf(system).system.setToolID(id);
}

void PelmarTvlApi::setToolInstance(System* system, uint32_t instance) {
    systemOf(system).system.setToolInstance(instance);
}

void PelmarTvlApi::setToolVersion(System* system, uint32_t version) {
    systemOf(system).system.setToolVersion(version);
}

int32_t PelmarTvlApi::setPassword(System* system, int32_t type, const std::string& text) {
    return systemOf(system).system.setPassword(_PasswordTypeEnum(type), text.c_str());
}

void PelmarTvlApi::setSecurityLevel(System* system, uint16_t level) {
    systemOf(system).system.setSecurityLevel(level);
}

void PelmarTvlApi::connect(System* system, Port* port) {
    systemOf(system).system.connect(portOf(port));
}

int32_t PelmarTvlApi::detect(System* system, uint32_t mask) {
    // A detection replaces the system's modules.
    PelmarSystemHandle& handle = systemOf(system);
    // The handles go before the detection runs, so even a detection that fails leaves every
    // earlier module, group and item pointer of this system dangling. Callers must fetch their
    // modules again after each call.
    handle.modules.clear();
    return handle.system.detect(mask);
}

uint16_t PelmarTvlApi::numModules(System* system) {
    return systemOf(system).system.numModules();
}

TvlApi::Module* PelmarTvlApi::module(System* system, uint16_t index) {
    PelmarSystemHandle& handle = systemOf(system);
    // Handles are made lazily, here and in the two finders below. All three share one table, so a
    // module reached by index, by type or by address comes back as the same pointer.
    return handle.modules.of(handle.system.module(index));
}

TvlApi::Module* PelmarTvlApi::findModuleType(System* system, uint16_t type) {
    PelmarSystemHandle& handle = systemOf(system);
    return handle.modules.of(handle.system.findModuleType(type));
}

TvlApi::Module* PelmarTvlApi::findModule(System* system, uint32_t address) {
    PelmarSystemHandle& handle = systemOf(system);
    return handle.modules.of(handle.system.findModule(address));
}

void PelmarTvlApi::clearModules(System* system) {
    PelmarSystemHandle& handle = systemOf(system);
    handle.system.clearModules();
    // Without this, a module created later at a reused address would get the old handle, with the
    // old group and item tables still in it.
    handle.modules.clear();
}

uint32_t PelmarTvlApi::moduleAddress(Module* module) {
    return moduleOf(module).module->getAddress();
}

uint16_t PelmarTvlApi::moduleType(Module* module) {
    return moduleOf(module).module->getType();
}

int32_t PelmarTvlApi::addItem(Module* module, uint32_t token, Item** item) {
    PelmarModuleHandle& handle = moduleOf(module);
    // The module itself is passed as the group, which puts the item among the module's loose items
    // and its handle in the module's own table.
    return handle.add(*handle.module, token, item);
}

TvlApi::Item* PelmarTvlApi::findItem(Module* module, uint32_t token) {
    PelmarModuleHandle& handle = moduleOf(module);
    return handle.items.of(handle.module->findItem(token));
}

int32_t PelmarTvlApi::removeItem(Module* module, uint32_t token) {
    PelmarModuleHandle& handle = moduleOf(module);
    return handle.remove(*handle.module, token);
}

void PelmarTvlApi::clearItems(Module* module) {
    PelmarModuleHandle& handle = moduleOf(module);
    handle.module->clearItems();
    // Only the handles of the loose items are dropped; those in the module's group handles stay.
    handle.items.clear();
}

int32_t PelmarTvlApi::setDesiredText(Item* item, const std::string& text) {
    // The length travels beside the text as 16 bits, so the text may be at most 65535 bytes long.
    return itemOf(item).setDesiredValue(tvlValue(text.c_str(), uint16_t(text.size())));
}

int32_t PelmarTvlApi::writeModule(Module* module) {
    return moduleOf(module).module->write();
}

TvlApi::Group* PelmarTvlApi::addGroup(Module* module) {
    PelmarModuleHandle& handle = moduleOf(module);
    tvlGroup* group = nullptr;
    // The status is not passed on: the caller learns of a failure only through the null result.
    if (handle.module->addGroup(&group) != TVL_NO_ERROR) return nullptr;
    return handle.groups.of(group);
}

int32_t PelmarTvlApi::removeGroup(Module* module, Group* group) {
    PelmarModuleHandle& handle = moduleOf(module);
    if (group == nullptr) return handle.module->removeGroup(nullptr);
    // The library pointer is copied out first because dropping the entry destroys `group` itself,
    // along with its item handles. When the library refuses the removal the handle is kept, and
    // the caller may go on using it.
    tvlGroup* raw = groupOf(group).group;
    const TVLStatus status = handle.module->removeGroup(raw);
    if (status == TVL_NO_ERROR) handle.groups.drop(raw);
    return status;
}

int32_t PelmarTvlApi::groupAddItem(Group* group, uint32_t token, Item** item) {
    PelmarGroupHandle& handle = groupOf(group);
    return handle.add(*handle.group, token, item);
}

int32_t PelmarTvlApi::groupRemoveItem(Group* group, uint32_t token) {
    PelmarGroupHandle& handle = groupOf(group);
    return handle.remove(*handle.group, token);
}

int32_t PelmarTvlApi::readGroup(Group* group) {
    return groupOf(group).group->read(0, 0);
}

TvlApi::Value PelmarTvlApi::itemValue(Item* item) {
    tvlItem& raw = itemOf(item);
    // Read in the item's declared type, unlike getItemValue, which takes the type from the value.
    return pelmarValue(raw.getValue(), raw.getType());
}

int32_t PelmarTvlApi::depDisable(Module* module, uint32_t key) {
    return moduleOf(module).module->depDisable(key);
}

void PelmarTvlApi::depEnable(Module* module) {
    moduleOf(module).module->depEnable();
}

bool PelmarTvlApi::depIsEnabled(Module* module) {
    return moduleOf(module).module->depIsEnabled() != 0;
}

int32_t PelmarTvlApi::checkWriteDeps(Module* module, uint16_t* open) {
    // `open` is dereferenced before the call, so it must not be null. The same holds for
    // checkItemWriteDeps.
    return moduleOf(module).module->checkWriteDeps(*open);
}

void PelmarTvlApi::clearDesiredValues(Module* module) {
    moduleOf(module).module->clearDesiredValues();
}

void PelmarTvlApi::setDlTimeout(Module* module, uint16_t ms) {
    moduleOf(module).module->setDLTimeout(ms);
}

void PelmarTvlApi::setDlTries(Module* module, uint16_t tries) {
    moduleOf(module).module->setDLTries(tries);
}

int32_t PelmarTvlApi::addItemsWithUsage(Group* group, uint16_t usage) {
    return groupOf(group).group->addItemsWithUsage(usage);
}

uint16_t PelmarTvlApi::numItems(Group* group) {
    return groupOf(group).group->numItems();
}

TvlApi::Item* PelmarTvlApi::groupItem(Group* group, uint16_t index) {
    PelmarGroupHandle& handle = groupOf(group);
    return handle.items.of(handle.group->item(index));
}

TvlApi::Item* PelmarTvlApi::groupFindItem(Group* group, uint32_t token) {
    PelmarGroupHandle& handle = groupOf(group);
    return handle.items.of(handle.group->findItem(token));
}

int32_t PelmarTvlApi::getItemValue(Group* group, uint32_t token, Value* value) {
    PelmarGroupHandle& handle = groupOf(group);
    tvlValue raw;
    const TVLStatus status = handle.group->getItemValue(token, raw);
    // The group need not hold the token's item: the value carries its own type.
    if (status == TVL_NO_ERROR) *value = pelmarValue(raw, raw.getRawType());
    return status;
}

uint32_t PelmarTvlApi::itemToken(Item* item) {
    return itemOf(item).getToken();
}

uint16_t PelmarTvlApi::numUsages(Item* item) {
    return itemOf(item).numUsages();
}

uint16_t PelmarTvlApi::itemUsage(Item* item, uint16_t index) {
    return itemOf(item).getUsage(index);
}

uint16_t PelmarTvlApi::numDependencies(Item* item) {
    return itemOf(item).numDependencies();
}

bool PelmarTvlApi::dependency(Item* item, uint16_t index, Dependency* dependency) {
    tvlDependency* raw = itemOf(item).dependency(index);
    // An index without a dependency gives false and leaves `*dependency` as it was.
    if (raw == nullptr) return false;
    dependency->comType = int32_t(raw->getComType());
    dependency->blocking = raw->isBlocking() != 0;
    return true;
}

int32_t PelmarTvlApi::checkItemWriteDeps(Item* item, uint16_t* open) {
    return itemOf(item).checkWriteDeps(*open);
}

// Tries three sources in order: the library value in `whole`, the text when the value is not an
// integer, then the number in the named type. As `whole` comes first, editing the number or text
// of a value read from the library changes nothing unless `whole` is reset too.
int32_t PelmarTvlApi::setDesiredValue(Item* item, const Value& value) {
    // A value read from the library goes back as it was read, whatever its type.
    if (const tvlValue* whole = wholeValue(value)) return itemOf(item).setDesiredValue(*whole);
    // One made up by the caller goes back in the type it names.
    if (!value.integer) return itemOf(item).setDesiredValue(tvlValue(value.text.c_str()));
    // The C++ type of the argument selects the tvlValue constructor, so each cast matters.
    // Unsigned types take `unsignedValue` and signed ones `signedValue`, and a number too large is
    // cut to the width: type 2 with 70000 sends 70000 - 65536 = 4464. A type not listed goes as a
    // plain int.
    switch (value.type) {
        case 0:
            return itemOf(item).setDesiredValue(tvlValue((unsigned char)(value.unsignedValue)));
        case 1:
            return itemOf(item).setDesiredValue(tvlValue((signed char)(value.signedValue)));
        case 2:
            return itemOf(item).setDesiredValue(tvlValue((unsigned short)(value.unsignedValue)));
        case 3:
            return itemOf(item).setDesiredValue(tvlValue(short(value.signedValue)));
        case 4:
            return itemOf(item).setDesiredValue(tvlValue((unsigned long)(value.unsignedValue)));
        default:
            return itemOf(item).setDesiredValue(tvlValue(int(value.signedValue)));
    }
}

// The library compares only when both sides carry its own value. If either was made up by the
// caller, the base class compares the seam's fields instead.
bool PelmarTvlApi::sameValue(const Value& a, const Value& b) {
    const tvlValue* x = wholeValue(a);
    const tvlValue* y = wholeValue(b);
    if (x == nullptr || y == nullptr) return TvlApi::sameValue(a, b);
    return tvlValue::compare(*x, *y) == 0;
}

int32_t PelmarTvlApi::clearDesiredValue(Item* item) {
    return itemOf(item).clearDesiredValue();
}

bool PelmarTvlApi::hasDesiredValue(Item* item) {
    return itemOf(item).hasDesiredValue() != 0;
}

IUnknown* PelmarTvlApi::getDataSource(Module* module, const GUID& iid) {
    return static_cast<IUnknown*>(moduleOf(module).module->getDataSource(iid));
}

}  // namespace download
