// The seam on the communications library itself: each member calls the library's member of
// the same name with the arguments as they stand.
#include <algorithm>
#include <new>

#include "commlib/array.h"
#include "commlib/config.h"
#include "commlib/dependency.h"
#include "commlib/group.h"
#include "commlib/item.h"
#include "commlib/module.h"
#include "commlib/port.h"
#include "commlib/system.h"
#include "library_values.h"

namespace gorvin {
namespace {

// Gives the plug-in one virtual interface to the library's objects, so that callers work with
// pointers and plain numbers. On the way in, numbers are cast to the library's enumerations or cut
// to 16 bits, and pointers are dereferenced where the library takes references; on the way out,
// references become pointers. Many calls that need only a number or two share itemCall, moduleCall
// and groupCall, which switch on an enumerator. Object pointers are used without a null test, so
// callers must pass live ones, and what newConfig, newPort and newSystem return must go back to
// the matching delete member.
class PelmarLibrary final : public LibraryValues {
  public:
    using LibraryValues::getValue;  // the value readers stay beside the item's
    // The caller owns the returned object and releases it with deleteConfig. The path goes over as
    // a C string, without its length.
    tvlConfig* newConfig(const std::string& dataFilePath) override {
        return new tvlConfig(tvlValue(dataFilePath.c_str(), 0xFFFF));
    }
    int32_t verify(const tvlConfig* config) override { return config->verify(); }
    // Deleting null does nothing, so a caller may pass a config pointer that was never filled.
    void deleteConfig(tvlConfig* config) override { delete config; }
    // Runs the bytes through the config's password functions, with decrypt choosing the direction,
    // and copies the outcome into a plain struct that no longer depends on the library's value
    // object.
    ScrambledValue scramblePassword(tvlConfig* config, bool decrypt,
                                    const std::vector<uint8_t>& bytes) override {
        // The length is passed as 16 bits, so bytes must hold no more than 65535 entries. The
        // explicit length lets the input contain zero bytes.
        const tvlValue password(bytes.data(), static_cast<uint16_t>(bytes.size()));
        const tvlValue result =
            decrypt ? config->decryptPassword(password) : config->encryptPassword(password);
        ScrambledValue out;
        // The size is reported in full even when the bytes are cut below: a result of 1500 bytes
        // gives typeSize 1500 with 1023 bytes, while one of 16 gives 16 and 16.
        out.typeSize = result.getType().size;
        // The host takes at most 1023 bytes of it.
        const size_t count = std::min<size_t>(out.typeSize, 1023);
        // A null data pointer leaves bytes empty although typeSize is already set, so callers must
        // not take typeSize as the number of bytes present. The copy is needed because result ends
        // with this function.
        if (const unsigned char* data = result.getdata()) out.bytes.assign(data, data + count);
        return out;
    }
    void setSimulatorType(tvlConfig* config, uint16_t type) override {
        config->setSimulatorType(type);
    }
    // The number is cast to the library's enumeration without a range check here; judging it is
    // left to the library, whose answer is returned as it comes.
    int16_t dlaIsValid(tvlConfig* config, int32_t type) override {
        return config->dlaIsValid(static_cast<TVLDlaType>(type));
    }
    int16_t langIsValid(tvlConfig* config, uint16_t language) override {
        return config->langIsValid(language);
    }

    // The caller owns the port and releases it with deletePort. Making it does not check it; that
    // is the separate verify call.
    tvlPort* newPort(uint8_t port, uint8_t irq) override { return new tvlPort(port, irq); }
    int32_t verify(const tvlPort* port) override { return port->verify(); }
    void deletePort(tvlPort* port) override { delete port; }
    // Sets up an adapter that is named by text: protocol name, library name and device number. The
    // overload below takes a channel and three numbers instead.
    int32_t setDLA(tvlPort* port, int32_t type, const std::string& protocolName,
                   const std::string& libraryName, uint8_t device, int32_t protocol,
                   int32_t emulate) override {
        // The copies provide writable buffers, since data() on the const parameters would yield
        // only const char pointers. Anything the library writes there is dropped, and the buffers
        // last only until this call returns.
        std::string name = protocolName;
        std::string library = libraryName;
        return port->setDLA(static_cast<TVLDlaType>(type), name.data(), library.data(), device,
                            static_cast<TVLProtType>(protocol), emulate);
    }
    // The numeric form of setDLA. The library's last parameter is fixed to null here, so callers
    // have no way to supply it.
    int32_t setDLA(tvlPort* port, int32_t type, int32_t protocol, uint16_t channel, uint32_t first,
                   uint32_t second, uint32_t third) override {
        return port->setDLA(static_cast<TVLDlaType>(type), static_cast<TVLProtType>(protocol),
                            channel, first, second, third, nullptr);
    }
    int32_t setBaudRate(tvlPort* port, uint32_t baud) override { return port->setBaudRate(baud); }
    void setLocalAddress(tvlPort* port, uint32_t address, int32_t protocol) override {
        port->setLocalAddress(address, static_cast<TVLProtType>(protocol));
    }
    int16_t autoDetectEnabled(tvlPort* port) override { return port->autoDetectEnabled(); }
    void enableAutoDetect(tvlPort* port) override { port->enableAutoDetect(); }
    void disableAutoDetect(tvlPort* port) override { port->disableAutoDetect(); }
    // The library's member takes a pointer that this interface does not expose; null is passed
    // each time.
    void yieldResources(tvlPort* port) override { port->yieldResources(nullptr); }

    tvlSystem* newSystem() override { return new tvlSystem(); }
    void deleteSystem(tvlSystem* system) override { delete system; }
    // The library takes the port by reference, so the pointer must not be null. The same holds for
    // disconnect.
    void connect(tvlSystem* system, tvlPort* port) override { system->connect(*port); }
    void disconnect(tvlSystem* system, tvlPort* port) override { system->disconnect(*port); }
    // The new module comes back through the module out-pointer, and the return value is the
    // library's status. The arguments 0 and 1 are fixed here and cannot be chosen by callers.
    int32_t addModule(tvlSystem* system, uint16_t type, uint32_t address,
                      tvlModule** module) override {
        return system->addModule(type, address, 0, module, 1);
    }
    void clearModules(tvlSystem* system) override { system->clearModules(); }
    int32_t detect(tvlSystem* system, uint32_t argument) override {
        return system->detect(argument);
    }
    int16_t hasModule(tvlSystem* system, uint16_t type) override {
        return system->hasModule(type);
    }
    tvlModule* module(tvlSystem* system, uint16_t index) override {
        return system->module(index);
    }
    uint16_t numModules(tvlSystem* system) override { return system->numModules(); }
    int32_t removeModule(tvlSystem* system, uint32_t address) override {
        return system->removeModule(address);
    }

    uint16_t getArraySize(tvlArray* array) override { return array->getArraySize(); }
    uint16_t getIndex(tvlArray* array, uint16_t dimension) override {
        return array->getIndex(dimension);
    }
    uint16_t getLinearIndex(tvlArray* array) override { return array->getLinearIndex(); }
    uint16_t maxDimension(tvlArray* array) override { return array->maxDimension(); }
    uint16_t maxIndex(tvlArray* array, uint16_t dimension) override {
        return array->maxIndex(dimension);
    }
    int32_t nextIndex(tvlArray* array, uint16_t dimension) override {
        return array->nextIndex(dimension);
    }
    int32_t nextLinearIndex(tvlArray* array) override { return array->nextLinearIndex(); }
    // The value is dereferenced to form a reference, so it must point to a real tvlValue even when
    // the caller has nothing particular to look for.
    int32_t search(tvlArray* array, uint32_t token, const tvlValue* value,
                   uint16_t dimension) override {
        return array->search(token, *value, dimension);
    }
    // The index comes first and the dimension second. Both are uint16_t, so swapped arguments
    // would still compile.
    int32_t setIndex(tvlArray* array, uint16_t index, uint16_t dimension) override {
        return array->setIndex(index, dimension);
    }
    int32_t setLinearIndex(tvlArray* array, uint16_t linear) override {
        return array->setLinearIndex(linear);
    }

    int32_t check(tvlDependency* dependency) override { return dependency->check(); }
    void enforce(tvlDependency* dependency) override { dependency->enforce(); }
    int32_t getComType(tvlDependency* dependency) override { return dependency->getComType(); }
    // The library returns a reference here, so the pointer is not null. getRefItem below differs:
    // it hands on the library's own pointer, and a null there would reach the caller.
    tvlItem* getItem(tvlDependency* dependency) override { return &dependency->getItem(); }
    tvlItem* getRefItem(tvlDependency* dependency) override { return dependency->getRefItem(); }
    uint32_t getRefToken(tvlDependency* dependency) override {
        return dependency->getRefToken();
    }
    int32_t getRule(tvlDependency* dependency) override { return dependency->getRule(); }
    int32_t ignore(tvlDependency* dependency, uint32_t key) override {
        return dependency->ignore(key);
    }
    int32_t isBlocking(tvlDependency* dependency) override { return dependency->isBlocking(); }

    // One entry point for the item members that take at most one number. Results are brought to
    // int32_t, and a member without a result gives 0, which then says nothing about success. A new
    // enumerator needs its own case, or the call silently returns 0.
    int32_t itemCall(tvlItem* item, ItemCall member, uint32_t argument) override {
        // Keeps the low 16 bits for the members that take a feature, usage or priority: 0x12345
        // becomes 0x2345. Callers must keep such arguments within 65535.
        const auto small = static_cast<uint16_t>(argument);
        switch (member) {
            case ItemCall::CanRead: return item->canRead();
            case ItemCall::CanWrite: return item->canWrite();
            case ItemCall::ClearDesiredValue: return item->clearDesiredValue();
            case ItemCall::GetDecimal: return item->getDecimal();
            case ItemCall::GetDesiredValueCount: return item->getDesiredValueCount();
            case ItemCall::GetFeature: return item->getFeature(small);
            case ItemCall::GetReadInterval: return static_cast<int32_t>(item->getReadInterval());
            case ItemCall::GetReadPriority: return item->getReadPriority();
            case ItemCall::GetSet: return item->getSet();
            // A token with its top bit set comes out negative: 0x80000001 is returned as
            // -2147483647. Casting back to uint32_t restores the token.
            case ItemCall::GetToken: return static_cast<int32_t>(item->getToken());
            case ItemCall::GetUnits: return item->getUnits();
            case ItemCall::GetUsage: return item->getUsage(small);
            case ItemCall::HasDesiredValue: return item->hasDesiredValue();
            case ItemCall::HasUsage: return item->hasUsage(small);
            case ItemCall::HasValue: return item->hasValue();
            case ItemCall::InFeature: return item->inFeature(small);
            case ItemCall::NumFeatures: return item->numFeatures();
            case ItemCall::NumUsages: return item->numUsages();
            // Read takes the full 32-bit argument, not the shortened one, so bits above the low 16
            // reach the library.
            case ItemCall::Read: return item->read(argument);
            case ItemCall::ResolveWriteDeps: return item->resolveWriteDeps();
            case ItemCall::SetReadPriority: item->setReadPriority(small); return 0;
            case ItemCall::Write: return item->write();
            // Count names no library member and falls through to the 0 below. As there is no
            // default label, a compiler that checks enum switches can report an enumerator left
            // without a case.
            case ItemCall::Count: break;
        }
        return 0;
    }
    // The library fills count through the reference, while the return value is its own result;
    // write picks which of the two dependency checks runs.
    int32_t checkDeps(tvlItem* item, bool write, uint16_t& count) override {
        return write ? item->checkWriteDeps(count) : item->checkReadDeps(count);
    }
    // Writes into the caller's tvlValue, which must exist; desired picks the pending value over
    // the current one. Without the using declaration at the top of the class, this overload would
    // hide the getValue readers of the base.
    int32_t getValue(tvlItem* item, bool desired, tvlValue* value) override {
        return desired ? item->getDesiredValue(*value) : item->getValue(*value);
    }
    int32_t setDesiredValue(tvlItem* item, const tvlValue* value) override {
        return item->setDesiredValue(*value);
    }
    // Copies the two fields into the plug-in's own struct. The braces fill it by position, so size
    // must stay ahead of type.
    ValueType getType(tvlItem* item) override {
        const tvlTypeSize type = item->getType();
        return {type.size, type.type};
    }
    tvlGroup* getGroup(tvlItem* item) override { return &item->getGroup(); }
    double getPrecision(tvlItem* item) override { return item->getPrecision(); }

    // The module counterpart of itemCall: the same single number and the same int32_t result, with
    // 0 for members that return nothing and for an enumerator without a case.
    int32_t moduleCall(tvlModule* module, ModuleCall member, uint32_t argument) override {
        // Used for the array number, timeout and tries, which go over as 16 bits: 70000 would
        // arrive as 4464. DepDisable gets the full argument instead.
        const auto small = static_cast<uint16_t>(argument);
        switch (member) {
            case ModuleCall::AddAllArrays: return module->addAllArrays();
            case ModuleCall::ClearArrays: module->clearArrays(); return 0;
            case ModuleCall::ClearDesiredValues: module->clearDesiredValues(); return 0;
            case ModuleCall::ClearGroups: module->clearGroups(); return 0;
            case ModuleCall::DepDisable: return module->depDisable(argument);
            case ModuleCall::DepEnable: module->depEnable(); return 0;
            case ModuleCall::DepIsEnabled: return module->depIsEnabled();
            case ModuleCall::Depopulate: module->depopulate(); return 0;
            case ModuleCall::GetAddress: return static_cast<int32_t>(module->getAddress());
            case ModuleCall::HasDesiredValues: return module->hasDesiredValues();
            case ModuleCall::Populate: return module->populate();
            case ModuleCall::RemoveArray: return module->removeArray(small);
            case ModuleCall::ResolveWriteDeps: return module->resolveWriteDeps();
            case ModuleCall::SetDLTimeout: module->setDLTimeout(small); return 0;
            case ModuleCall::SetDLTries: module->setDLTries(small); return 0;
            case ModuleCall::Write: return module->write();
            case ModuleCall::Count: break;
        }
        return 0;
    }
    // The library hands the new array back through the out-pointer; the return value is only its
    // status.
    int32_t addArray(tvlModule* module, uint16_t token, tvlArray** array) override {
        return module->addArray(token, array);
    }
    int32_t addGroup(tvlModule* module, tvlGroup** group) override {
        return module->addGroup(group);
    }
    int32_t checkWriteDeps(tvlModule* module, uint16_t& count) override {
        return module->checkWriteDeps(count);
    }
    int32_t removeGroup(tvlModule* module, tvlGroup* group) override {
        return module->removeGroup(group);
    }
    int32_t setItemValue(tvlModule* module, uint32_t token, const tvlValue* value) override {
        return module->setItemValue(token, *value);
    }

    // Works like itemCall but carries two numbers, because reading and the combined feature and
    // usage filter need both. Members that use fewer ignore the rest.
    int32_t groupCall(tvlGroup* group, GroupCall member, uint32_t first,
                      uint32_t second) override {
        const auto small = static_cast<uint16_t>(first);
        switch (member) {
            case GroupCall::AddAllItems: return group->addAllItems();
            case GroupCall::AddItemsOfFeature: return group->addItemsOfFeature(small);
            case GroupCall::AddItemsOfFeatureWithUsage:
                // The order matters: first is the feature and second the usage, each cut to 16
                // bits.
                return group->addItemsOfFeatureWithUsage(small, static_cast<uint16_t>(second));
            case GroupCall::AddItemsWithUsage: return group->addItemsWithUsage(small);
            case GroupCall::ClearItems: group->clearItems(); return 0;
            case GroupCall::GetArrayToken: return group->getArrayToken();
            // The widths differ here: first keeps its 32 bits, while second is cut to 16.
            case GroupCall::Read: return group->read(first, static_cast<uint16_t>(second));
            // Takes the full 32 bits of first, since an item token does not have to fit into the
            // shortened value.
            case GroupCall::RemoveItem: return group->removeItem(first);
            case GroupCall::SetReadPriorities: group->setReadPriorities(small); return 0;
            case GroupCall::Count: break;
        }
        return 0;
    }
    int32_t addItem(tvlGroup* group, uint32_t token, tvlItem** item) override {
        return group->addItem(token, item);
    }
    int32_t checkReadDeps(tvlGroup* group, uint16_t& count) override {
        return group->checkReadDeps(count);
    }
    // The library's pointer is handed on untested, so callers should be ready for null when the
    // token is not in the group.
    tvlItem* findItem(tvlGroup* group, uint32_t token) override { return group->findItem(token); }
    int32_t getItemValue(tvlGroup* group, uint32_t token, tvlValue* value) override {
        return group->getItemValue(token, *value);
    }
    tvlModule* getModule(tvlGroup* group) override { return &group->getModule(); }

    // The conversion to the base class is done here, where the library's headers are included.
    // Code that knows tvlModule only by a forward declaration cannot make it, and a cast through
    // void* would skip any pointer adjustment. arrayGroup does the same for arrays.
    tvlGroup* moduleGroup(tvlModule* module) override { return module; }
    tvlGroup* arrayGroup(tvlArray* array) override { return array; }
    // The count and index pairs from here on let callers walk a module's groups and arrays, a
    // group's items and an item's dependencies. The index is not checked here, so it has to come
    // from the matching count.
    uint16_t numGroups(tvlModule* module) override { return module->numGroups(); }
    tvlGroup* group(tvlModule* module, uint16_t index) override { return module->group(index); }
    uint16_t numArrays(tvlModule* module) override { return module->numArrays(); }
    tvlArray* array(tvlModule* module, uint16_t index) override { return module->array(index); }
    uint16_t numItems(tvlGroup* group) override { return group->numItems(); }
    tvlItem* item(tvlGroup* group, uint16_t index) override { return group->item(index); }
    uint16_t numDependencies(tvlItem* item) override { return item->numDependencies(); }
    tvlDependency* dependency(tvlItem* item, uint16_t index) override {
        return item->dependency(index);
    }
};

}  // namespace

// Never destroyed: the plug-in object's interface still calls the library while the host or
// the process unloads the plug-in, after this file's own objects may have gone. It holds no
// state. It lives in the plug-in's own storage, not on the heap: a host that unloads the
// plug-in would lose a heap copy with the plug-in's memory, once per load.
TvlLibrary& tvlLibrary() {
    // Raw bytes have no destructor to run at exit, and alignas makes them fit to hold the object.
    alignas(PelmarLibrary) static unsigned char storage[sizeof(PelmarLibrary)];
    // The object is built in place on the first call, and the language guarantees that this
    // happens once even if several threads arrive together. Only the pointer is a static object
    // here, so no destructor call is registered for the library object.
    static PelmarLibrary* const library = new (storage) PelmarLibrary();
    return *library;
}

}  // namespace gorvin
