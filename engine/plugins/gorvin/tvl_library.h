// The members of the communications library that Gorvin's controllers call, behind one
// abstract class, so the controllers run on the real library in the plug-in and on a scripted
// fake in their tests.
//
// Library objects are named by their own class pointers (only declared here: nothing in the
// controllers looks inside them). A module and an array are groups too; moduleGroup and
// arrayGroup give that view of them, the object the group functions take. The seam passes
// every argument on as it stands and judges no result.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

class tvlArray;
class tvlConfig;
class tvlDependency;
class tvlGroup;
class tvlItem;
class tvlModule;
class tvlPort;
class tvlSystem;
class tvlValue;

namespace gorvin {

// What a password scramble returned: its type's normalised size and its bytes (up to that
// size).
struct ScrambledValue {
    uint16_t typeSize = 0;
    std::vector<uint8_t> bytes;
};

// A value's type as tvlTypeSize holds it: its size in bytes, then its TVLDataType.
struct ValueType {
    uint16_t size = 0;
    int32_t type = 0;
};

// tvlRelTime's layout: seconds, then milliseconds.
struct RelTime {
    int32_t seconds = 0;
    int16_t milliseconds = 0;
};

// The item members that take at most one number and answer one: yes/no (short), counts and
// numbers (16 or 32 bits), statuses, or nothing.
enum class ItemCall : uint8_t {
    CanRead, CanWrite, ClearDesiredValue, GetDecimal, GetDesiredValueCount, GetFeature,
    GetReadInterval, GetReadPriority, GetSet, GetToken, GetUnits, GetUsage, HasDesiredValue,
    HasUsage, HasValue, InFeature, NumFeatures, NumUsages, Read, ResolveWriteDeps,
    SetReadPriority, Write, Count
};
// tvlItem's member names, in ItemCall's order.
inline constexpr const char* kItemCallNames[] = {
    "canRead", "canWrite", "clearDesiredValue", "getDecimal", "getDesiredValueCount",
    "getFeature", "getReadInterval", "getReadPriority", "getSet", "getToken", "getUnits",
    "getUsage", "hasDesiredValue", "hasUsage", "hasValue", "inFeature", "numFeatures",
    "numUsages", "read", "resolveWriteDeps", "setReadPriority", "write"};
static_assert(std::size(kItemCallNames) == static_cast<size_t>(ItemCall::Count));

// The module members that take at most one number and answer a status, a yes/no, an address
// or nothing.
enum class ModuleCall : uint8_t {
    AddAllArrays, ClearArrays, ClearDesiredValues, ClearGroups, DepDisable, DepEnable,
    DepIsEnabled, Depopulate, GetAddress, HasDesiredValues, Populate,
    RemoveArray, ResolveWriteDeps, SetDLTimeout, SetDLTries, Write, Count
};
inline constexpr const char* kModuleCallNames[] = {
    "addAllArrays", "clearArrays", "clearDesiredValues", "clearGroups", "depDisable",
    "depEnable", "depIsEnabled", "depopulate", "getAddress", "hasDesiredValues", "populate", "removeArray", "resolveWriteDeps", "setDLTimeout", "setDLTries",
    "write"};
static_assert(std::size(kModuleCallNames) == static_cast<size_t>(ModuleCall::Count));

// The group members that take up to two numbers and answer a status, a number or nothing.
enum class GroupCall : uint8_t {
    AddAllItems, AddItemsOfFeature, AddItemsOfFeatureWithUsage, AddItemsWithUsage, ClearItems,
    GetArrayToken, Read, RemoveItem, SetReadPriorities, Count
};
inline constexpr const char* kGroupCallNames[] = {
    "addAllItems", "addItemsOfFeature", "addItemsOfFeatureWithUsage", "addItemsWithUsage",
    "clearItems", "getArrayToken", "read", "removeItem", "setReadPriorities"};
static_assert(std::size(kGroupCallNames) == static_cast<size_t>(GroupCall::Count));

class TvlLibrary {
  public:
    virtual ~TvlLibrary() = default;

    // ---- tvlConfig ----
    // A text value of the data-file path with length 0xFFFF.
    virtual tvlConfig* newConfig(const std::string& dataFilePath) = 0;
    virtual int32_t verify(const tvlConfig* config) = 0;
    virtual void deleteConfig(tvlConfig* config) = 0;
    // decrypt: decryptPassword, else encryptPassword, of a value holding the bytes.
    virtual ScrambledValue scramblePassword(tvlConfig* config, bool decrypt,
                                            const std::vector<uint8_t>& bytes) = 0;
    virtual void setSimulatorType(tvlConfig* config, uint16_t type) = 0;
    virtual int16_t dlaIsValid(tvlConfig* config, int32_t dlaType) = 0;
    virtual int16_t langIsValid(tvlConfig* config, uint16_t language) = 0;

    // ---- tvlPort ----
    virtual tvlPort* newPort(uint8_t port, uint8_t irq) = 0;
    virtual int32_t verify(const tvlPort* port) = 0;
    virtual void deletePort(tvlPort* port) = 0;
    // The RP1210A form (adapter type 11).
    virtual int32_t setDLA(tvlPort* port, int32_t dlaType, const std::string& protocolName,
                           const std::string& libraryName, uint8_t deviceId,
                           int32_t protocolType, int32_t emulateTransport) = 0;
    // The numeric form, no handle out.
    virtual int32_t setDLA(tvlPort* port, int32_t dlaType, int32_t protocolType, uint16_t channel,
                           uint32_t first, uint32_t second, uint32_t third) = 0;
    virtual int32_t setBaudRate(tvlPort* port, uint32_t baud) = 0;
    virtual void setLocalAddress(tvlPort* port, uint32_t address, int32_t protocolType) = 0;
    virtual int16_t autoDetectEnabled(tvlPort* port) = 0;
    virtual void enableAutoDetect(tvlPort* port) = 0;
    virtual void disableAutoDetect(tvlPort* port) = 0;
    // No module.
    virtual void yieldResources(tvlPort* port) = 0;

    // ---- tvlSystem ----
    virtual tvlSystem* newSystem() = 0;
    virtual void deleteSystem(tvlSystem* system) = 0;
    virtual void connect(tvlSystem* system, tvlPort* port) = 0;
    virtual void disconnect(tvlSystem* system, tvlPort* port) = 0;
    // addModule(type, address, 0, &module, 1).
    virtual int32_t addModule(tvlSystem* system, uint16_t type, uint32_t address,
                              tvlModule** module) = 0;
    virtual void clearModules(tvlSystem* system) = 0;
    virtual int32_t detect(tvlSystem* system, uint32_t argument) = 0;
    virtual int16_t hasModule(tvlSystem* system, uint16_t type) = 0;
    virtual tvlModule* module(tvlSystem* system, uint16_t index) = 0;
    virtual uint16_t numModules(tvlSystem* system) = 0;
    virtual int32_t removeModule(tvlSystem* system, uint32_t address) = 0;

    // ---- tvlValue and tvlRelTime ----
    // A new untyped value (size 0, NONE).
    virtual tvlValue* newValue() = 0;
    virtual void deleteValue(tvlValue* value) = 0;
    virtual void reset(tvlValue* value) = 0;
    // The type as stored, and tvlTypeSize::normal() of it.
    virtual int32_t rawType(const tvlValue* value) = 0;
    virtual ValueType normalType(const tvlValue* value) = 0;
    virtual int16_t compare(const tvlValue* a, const tvlValue* b) = 0;
    // The getValue forms; each returns the TVLStatus.
    virtual int32_t getValue(const tvlValue* value, int8_t& number) = 0;
    virtual int32_t getValue(const tvlValue* value, int16_t& number) = 0;
    virtual int32_t getValue(const tvlValue* value, int32_t& number) = 0;
    virtual int32_t getValue(const tvlValue* value, uint8_t& number) = 0;
    virtual int32_t getValue(const tvlValue* value, uint16_t& number) = 0;
    virtual int32_t getValue(const tvlValue* value, uint32_t& number) = 0;
    virtual int32_t getValue(const tvlValue* value, float& number, int16_t exponent) = 0;
    virtual int32_t getValue(const tvlValue* value, double& number, int16_t exponent) = 0;
    virtual int32_t getText(const tvlValue* value, char* buffer, uint16_t length) = 0;
    virtual int32_t getBytes(const tvlValue* value, uint8_t* buffer, uint16_t length) = 0;
    virtual int32_t getValue(const tvlValue* value, RelTime& time) = 0;
    virtual int32_t setValue(tvlValue* target, const tvlValue* source) = 0;
    // setValue(const tvlValue&) of a temporary built with the scalar constructor of the
    // argument's C type (unsigned ones pick the generic type below their top bit).
    virtual int32_t setValue(tvlValue* target, int8_t number) = 0;
    virtual int32_t setValue(tvlValue* target, int16_t number) = 0;
    virtual int32_t setValue(tvlValue* target, int32_t number) = 0;
    virtual int32_t setValue(tvlValue* target, uint8_t number) = 0;
    virtual int32_t setValue(tvlValue* target, uint16_t number) = 0;
    virtual int32_t setValue(tvlValue* target, uint32_t number) = 0;
    virtual int32_t setValue(tvlValue* target, float number) = 0;
    virtual int32_t setValue(tvlValue* target, double number) = 0;
    virtual int32_t setValue(tvlValue* target, const RelTime& time) = 0;
    virtual int32_t setText(tvlValue* target, const char* text, uint16_t length) = 0;
    virtual int32_t setBytes(tvlValue* target, const uint8_t* bytes, uint16_t length) = 0;
    virtual void normalize(RelTime& time) = 0;

    // ---- tvlArray ----
    virtual uint16_t getArraySize(tvlArray* array) = 0;
    virtual uint16_t getIndex(tvlArray* array, uint16_t dimension) = 0;
    virtual uint16_t getLinearIndex(tvlArray* array) = 0;
    virtual uint16_t maxDimension(tvlArray* array) = 0;
    virtual uint16_t maxIndex(tvlArray* array, uint16_t dimension) = 0;
    virtual int32_t nextIndex(tvlArray* array, uint16_t dimension) = 0;
    virtual int32_t nextLinearIndex(tvlArray* array) = 0;
    virtual int32_t search(tvlArray* array, uint32_t token, const tvlValue* value,
                           uint16_t dimension) = 0;
    virtual int32_t setIndex(tvlArray* array, uint16_t index, uint16_t dimension) = 0;
    virtual int32_t setLinearIndex(tvlArray* array, uint16_t linear) = 0;

    // ---- tvlDependency ----
    virtual int32_t check(tvlDependency* dependency) = 0;
    virtual void enforce(tvlDependency* dependency) = 0;
    virtual int32_t getComType(tvlDependency* dependency) = 0;
    virtual tvlItem* getItem(tvlDependency* dependency) = 0;
    // None when the referred token has no item.
    virtual tvlItem* getRefItem(tvlDependency* dependency) = 0;
    virtual uint32_t getRefToken(tvlDependency* dependency) = 0;
    virtual int32_t getRule(tvlDependency* dependency) = 0;
    virtual int32_t ignore(tvlDependency* dependency, uint32_t key) = 0;
    virtual int32_t isBlocking(tvlDependency* dependency) = 0;

    // ---- tvlItem ----
    // The member with its argument (16 or 32 bits, as the member takes it); its result as
    // 32 bits: a short sign-extended, an unsigned number zero-extended, 0 for none.
    virtual int32_t itemCall(tvlItem* item, ItemCall member, uint32_t argument) = 0;
    // checkWriteDeps (write) or checkReadDeps; the count is written only on TVL_NO_ERROR.
    virtual int32_t checkDeps(tvlItem* item, bool write, uint16_t& count) = 0;
    // getDesiredValue (desired) or getValue into the value.
    virtual int32_t getValue(tvlItem* item, bool desired, tvlValue* value) = 0;
    virtual int32_t setDesiredValue(tvlItem* item, const tvlValue* value) = 0;
    virtual ValueType getType(tvlItem* item) = 0;
    virtual tvlGroup* getGroup(tvlItem* item) = 0;
    virtual double getPrecision(tvlItem* item) = 0;

    // ---- tvlModule ----
    // The member with its argument (16 or 32 bits, as the member takes it); its result as
    // 32 bits: a short sign-extended, a count zero-extended, 0 for none.
    virtual int32_t moduleCall(tvlModule* module, ModuleCall member, uint32_t argument) = 0;
    // The module's array of the token (an existing one, or a new one) in `array`.
    virtual int32_t addArray(tvlModule* module, uint16_t token, tvlArray** array) = 0;
    virtual int32_t addGroup(tvlModule* module, tvlGroup** group) = 0;
    // The count is written only on TVL_NO_ERROR.
    virtual int32_t checkWriteDeps(tvlModule* module, uint16_t& count) = 0;
    virtual int32_t removeGroup(tvlModule* module, tvlGroup* group) = 0;
    virtual int32_t setItemValue(tvlModule* module, uint32_t token, const tvlValue* value) = 0;

    // ---- tvlGroup ----
    // The member with its arguments in the order it takes them; its result as 32 bits (a
    // 16-bit number zero-extended, 0 for none).
    virtual int32_t groupCall(tvlGroup* group, GroupCall member, uint32_t first,
                              uint32_t second) = 0;
    // The group's item of the token (an existing one, or a new one) in `item`.
    virtual int32_t addItem(tvlGroup* group, uint32_t token, tvlItem** item) = 0;
    // The count is written only on TVL_NO_ERROR.
    virtual int32_t checkReadDeps(tvlGroup* group, uint16_t& count) = 0;
    virtual tvlItem* findItem(tvlGroup* group, uint32_t token) = 0;
    virtual int32_t getItemValue(tvlGroup* group, uint32_t token, tvlValue* value) = 0;
    virtual tvlModule* getModule(tvlGroup* group) = 0;

    // ---- The object tree the handle lists are rebuilt from ----
    virtual tvlGroup* moduleGroup(tvlModule* module) = 0;
    virtual tvlGroup* arrayGroup(tvlArray* array) = 0;
    virtual uint16_t numGroups(tvlModule* module) = 0;
    virtual tvlGroup* group(tvlModule* module, uint16_t index) = 0;
    virtual uint16_t numArrays(tvlModule* module) = 0;
    virtual tvlArray* array(tvlModule* module, uint16_t index) = 0;
    virtual uint16_t numItems(tvlGroup* group) = 0;
    virtual tvlItem* item(tvlGroup* group, uint16_t index) = 0;
    virtual uint16_t numDependencies(tvlItem* item) = 0;
    virtual tvlDependency* dependency(tvlItem* item, uint16_t index) = 0;
};

// The library this plug-in was linked with: the communications library in libgorvin.so.
TvlLibrary& tvlLibrary();

}  // namespace gorvin
