// The five administration getters (configuration.h). Each record is built as a byte image
// field by field (kavolib/admin_records.h) and copied to the caller up to the size the caller
// wrote into its first field; the size field itself is left as the caller wrote it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "admin/api_state.h"
#include "admin/system_layer.h"
#include "base/byte_order.h"
#include "base/text.h"
#include "binding/siblings.h"
#include "config/configuration.h"
#include "config/interface_kinds.h"
#include "config/software_config.h"
#include "kavolib/admin_records.h"
#include "trace/admin_trace.h"

namespace kavolib {
namespace {

// Fills fixed-layout administration records from the loaded configuration, the unit and device
// slots and the bound contexts. Three getters return a single record: they build it in a zeroed
// image, and deliver copies that out. The two list getters write straight into the caller's array,
// with the entry index equal to the slot index. An entry from such a list is then the key for
// doGetDeviceConfig or doGetUnitConfig, which search the slots again by the name in it.
void putText(uint8_t* field, uint32_t width, const std::string& text) {
    // The last byte is kept for the terminating zero, so a field of width 8 holds at most 7
    // characters. The width must be at least 1, because the subtraction is unsigned.
    const std::size_t n = std::min<std::size_t>(text.size(), width - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, width - n);
}

// A std::string must not be built from a null pointer, so a missing text becomes an empty one.
std::string textOf(const char* text) { return text ? text : ""; }

// Copies the image to the caller up to its size field, keeping that field.
void deliver(const std::vector<uint8_t>& image, uint8_t* record) {
    const uint32_t size = base::readLe32(record);
    // A caller size of 20 copies bytes 4 to 19. A size of 4 or less copies nothing, and with a
    // size beyond the image the bytes after the image stay as the caller had them.
    const std::size_t n = std::min<std::size_t>(size, image.size());
    if (n > 4) std::memcpy(record + 4, image.data() + 4, n - 4);
}

// Unit letter + device name, at most 8 characters; empty when either is empty.
std::string deviceEntryName(const DeviceSlot& slot) {
    const char* unit = unitNameOf(slot.unitIndex);
    if (!unit || !unit[0] || !slot.device->name || !slot.device->name[0]) return {};
    // A unit name starting with A and the device name Device12 give ADevice1.
    return (std::string(1, unit[0]) + slot.device->name).substr(0, 8);
}

// The first bound context of the unit that satisfies the test.
template <typename Test>
const KavoContext* boundContextOf(int32_t unitIndex, Test test) {
    for (const KavoContext& context : apiState().contexts)
        if (context.inUse && context.unitIndex == unitIndex && test(context)) return &context;
    return nullptr;
}

}  // namespace

IfhError doGetApiConfig(uint8_t* record) {
    admtrace::Scope scope("kavo3", "DoGetApiConfig", true);
    if (!record) return ifh::kIllegalParameters;
    namespace f = api_config;
    std::vector<uint8_t> image(kApiConfigSize, 0);
    // The two counts are filled in even when there is no system section. The caller tells that
    // case by the absence of kConfigurationLoaded.
    uint32_t flags = f::kCountsValid;
    if (const TKavoSysIni* system = systemSection()) {
        const std::string simulation = textOf(system->simulationPath);
        const std::string tracePath = textOf(system->tracePath);
        std::string filter = textOf(system->systemTraceIfhModul);
        // Module M and function F are joined to "M,F". A function without a module gives ",F",
        // which still counts as a filter below.
        if (system->systemTraceIfhFunction && system->systemTraceIfhFunction[0])
            filter += "," + std::string(system->systemTraceIfhFunction);
        if (!simulation.empty()) flags |= f::kHasSimulationPath;
        if (!filter.empty()) flags |= f::kHasTraceFilter;
        if (!tracePath.empty()) flags |= f::kHasTracePath;
        flags |= f::kConfigurationLoaded;
        putText(&image[f::kSimulationPath], f::kPathLength, simulation);
        base::writeLe32(&image[f::kSystemTraceIfh], uint32_t(system->systemTraceIfh));
        base::writeLe32(&image[f::kSystemTraceIfhLevel], uint32_t(system->systemTraceIfhLevel));
        putText(&image[f::kTraceFilter], f::kPathLength, filter);
        putText(&image[f::kTracePath], f::kPathLength, tracePath);
        base::writeLe32(&image[f::kMaxTraceFileSize], uint32_t(system->maxTraceFileSize));
    }
    base::writeLe32(&image[f::kFlags], flags);
    base::writeLe32(&image[f::kDeviceCount], uint32_t(devicesInUse()));
    base::writeLe32(&image[f::kUnitCount], uint32_t(unitsInUse()));
    deliver(image, record);
    return ifh::kNone;
}

IfhError doGetUnits(uint8_t* entries, int32_t count) {
    admtrace::Scope scope("kavo3", "DoGetUnits", true);
    namespace f = unit_entry;
    // Only the first entry's size field is checked, and it is read whatever the count is, so the
    // caller must supply at least one entry. The others are assumed to follow at the same stride.
    if (!entries || base::readLe32(entries) != kUnitEntrySize) return ifh::kIllegalParameters;
    // This clears the caller's whole array behind the size fields, including entries past
    // kUnitSlots, so an entry without a unit does not keep old contents.
    for (int32_t i = 0; i < count; ++i)
        std::memset(entries + i * kUnitEntrySize + 4, 0, kUnitEntrySize - 4);
    for (int32_t i = 0; i < std::min(count, kUnitSlots); ++i) {
        const UnitSlot* slot = unitSlot(i);
        if (!slot) continue;
        uint8_t* entry = entries + i * kUnitEntrySize;
        uint16_t kind = kUnknownKind;
        uint16_t type = 0;
        // The type comes first from a bound context that has device information, and otherwise
        // from a lookup by unit name. If both fail, the entry is still marked valid, with
        // kUnknownKind and type 0.
        if (const KavoContext* context =
                boundContextOf(i, [](const KavoContext& c) { return c.deviceInfo != nullptr; })) {
            type = context->deviceInfo->type;
            kind = classifyType(type).kind;
        } else if (deviceTypeLookup(slot->unit->name, &type) == ifh::kNone) {
            kind = classifyType(type).kind;
        }
        base::writeLe32(entry + f::kValid, 1);
        // The name is cut to its first character, which is also all that doGetUnitConfig compares.
        putText(entry + f::kName, f::kNameLength, textOf(slot->unit->name).substr(0, 1));
        base::writeLe32(entry + f::kUnitType, unitTypeCodeOf(kind));
        putText(entry + f::kTypeName, f::kTypeNameLength, typeNameOf(kind, type));
    }
    return ifh::kNone;
}

IfhError doGetDevices(uint8_t* entries, int32_t count) {
    admtrace::Scope scope("kavo3", "DoGetDevices", true);
    namespace f = device_entry;
    if (!entries || base::readLe32(entries) != kDeviceEntrySize) return ifh::kIllegalParameters;
    // Unlike doGetUnits, this resets just the valid field; the name in an unused entry stays as
    // the caller left it.
    for (int32_t i = 0; i < count; ++i) base::writeLe32(entries + i * kDeviceEntrySize + f::kValid, 0);
    for (int32_t i = 0; i < std::min(count, kDeviceSlots); ++i) {
        const DeviceSlot* slot = deviceSlot(i);
        // A device is listed only while the unit it belongs to has a slot, and its entry is
        // skipped rather than closed up, so gaps can occur.
        if (!slot || !unitSlot(slot->unitIndex)) continue;
        const std::string name = deviceEntryName(*slot);
        if (name.empty()) continue;
        uint8_t* entry = entries + i * kDeviceEntrySize;
        putText(entry + f::kName, f::kNameLength, name);
        base::writeLe32(entry + f::kValid, base::readLe32(entry + f::kValid) | 1u);
    }
    return ifh::kNone;
}

IfhError doGetDeviceConfig(const uint8_t* deviceEntry, uint8_t* record) {
    admtrace::Scope scope("kavo3", "DoGetDeviceConfig", true);
    namespace f = device_config;
    if (!deviceEntry || !record || base::readLe32(deviceEntry) != kDeviceEntrySize)
        return ifh::kIllegalParameters;
    const char* wanted = reinterpret_cast<const char*>(deviceEntry + device_entry::kName);
    // The name may fill its field without a terminating zero, so the length is bounded by the
    // field width.
    const std::string name(wanted, strnlen(wanted, device_entry::kNameLength));
    std::vector<uint8_t> image(kDeviceConfigSize, 0);
    for (int32_t i = 0; i < kDeviceSlots; ++i) {
        const DeviceSlot* slot = deviceSlot(i);
        if (!slot || !unitSlot(slot->unitIndex)) continue;
        const std::string candidate = deviceEntryName(*slot);
        // The candidate is composed exactly as in doGetDevices, so a listed name finds its slot
        // again. Case is ignored and the first match ends the search.
        if (candidate.empty() || !base::ansiEqualNoCase(candidate, name)) continue;
        const TDevSect& d = *slot->device;
        base::writeLe32(&image[f::kValid], f::kFound);
        base::writeLe32(&image[f::kIfhTrace], uint32_t(d.ifhTrace));
        base::writeLe32(&image[f::kComTrace], uint32_t(d.comTrace));
        base::writeLe32(&image[f::kNoTraceItems], uint32_t(d.noTraceItems));
        base::writeLe32(&image[f::kSimulation], uint32_t(d.simulation));
        base::writeLe32(&image[f::kIgnitionHandling], uint32_t(d.ignitionHandling));
        base::writeLe32(&image[f::kUbattHandling], uint32_t(d.ubattHandling));
        base::writeLe32(&image[f::kInterfaceDeadlockTimeout],
                        uint32_t(d.interfaceDeadlockTimeout));
        base::writeLe32(&image[f::kKl30Kl15Gaffel], uint32_t(d.kl30Kl15Gaffel));
        break;
    }
    // An unknown name is no error: the record goes out with zeros behind the size field, and the
    // caller has to look at kValid.
    deliver(image, record);
    return ifh::kNone;
}

IfhError doGetUnitConfig(const uint8_t* unitEntry, uint8_t* record) {
    admtrace::Scope scope("kavo3", "DoGetUnitConfig", true);
    namespace f = unit_config;
    if (!unitEntry || !record || base::readLe32(unitEntry) != kUnitEntrySize)
        return ifh::kIllegalParameters;
    const char letter = char(unitEntry[unit_entry::kName]);
    std::vector<uint8_t> image(kUnitConfigSize, 0);
    int32_t unitIndex = -1;
    // The search stops at the first unit whose name starts with the letter; here the comparison is
    // case-sensitive.
    for (int32_t i = 0; i < kUnitSlots && unitIndex < 0; ++i) {
        const char* name = unitNameOf(i);
        if (name && name[0] == letter) unitIndex = i;
    }
    // Both pointers are required because both are dereferenced below. Without such a context the
    // record is delivered with flags 0 and the result is still kNone.
    const KavoContext* context =
        unitIndex < 0 ? nullptr : boundContextOf(unitIndex, [](const KavoContext& c) {
            return c.deviceInfo != nullptr && c.firmwareSet != nullptr;
        });
    if (context) {
        const TDevInfo& info = *context->deviceInfo;
        const TKavoFwSet& set = *context->firmwareSet;
        const uint16_t kind = classifyType(info.type).kind;
        uint32_t flags = 0;
        // Value and flag are set together, so a field whose flag is missing stays 0.
        auto put = [&](uint32_t offset, uint32_t value, uint32_t flag, bool when) {
            if (!when) return;
            base::writeLe32(&image[offset], value);
            flags |= flag;
        };
        if (bound::isKavoDpram(context->deviceInfo)) {
            put(f::kMemAddress, info.u.dpram.memAddress, f::kHasMemAddress,
                info.u.dpram.memAddress != 0);
            put(f::kMemSize, info.u.dpram.memSize, f::kHasMemSize, info.u.dpram.memSize != 0);
            put(f::kIrq, info.irq, f::kHasIrq, info.irq != 0);
            put(f::kIoPortBase, info.ioPortBase, f::kHasIoPortBase, info.ioPortBase != 0);
            put(f::kAttribMemAddress, info.attribMemAddress, f::kHasAttribMemAddress,
                info.attribMemAddress != 0);
            put(f::kCardKind, 1, f::kHasCardKind, kind == 1 || kind == 2);
            // Here -1 stands for no serial number, so a 0 is reported as a real value, unlike the
            // address fields above.
            put(f::kSerialNumber, uint32_t(info.serialNumber), f::kHasSerialNumber,
                info.serialNumber != -1);
            put(f::kReceiveTimeout, uint32_t(set.receiveTimeout), f::kHasReceiveTimeout, true);
            put(f::kDpramBug, uint32_t(set.dpramBug), f::kHasDpramBug, true);
            if (kind == 3) {
                // These four fields share one flag and are therefore valid only as a group.
                put(f::kDpramWidth, uint32_t(set.dpramWidth), f::kHasWp7Keys, true);
                put(f::kMemcs16, uint32_t(set.memcs16), f::kHasWp7Keys, true);
                put(f::kRunmode, uint32_t(set.runmode), f::kHasWp7Keys, true);
                put(f::kDebug, uint32_t(set.debug), f::kHasWp7Keys, true);
            }
        }
        // These fields lie outside the isKavoDpram branch and are set for every context found. The
        // index is valid here, since a negative one leaves context null.
        put(f::kAutoload, uint32_t(unitSlot(unitIndex)->unit->autoload), f::kHasContextFields,
            true);
        put(f::kDynamicConcepts, uint32_t(set.dynamicConcepts), f::kHasContextFields, true);
        put(f::kBound, 1, f::kHasContextFields, true);
        // The flags are written last, once the calls to put have collected them.
        base::writeLe32(&image[f::kFlags], flags);
    }
    deliver(image, record);
    return ifh::kNone;
}

}  // namespace kavolib
