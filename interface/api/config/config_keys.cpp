// The configuration keys behind KavoSet/GetConfigLong/String (configuration.h). Keys compare
// without regard to case. Which keys a set reaches depends on the state: before activation
// the administration and system keys; after it only in "Sarabel" mode; the unit and device
// keys always. A key that is not reachable, or not known here, goes to the driver layer.
#include <cstdlib>
#include <cstring>
#include <string>

#include "admin/api_state.h"
#include "admin/system_layer.h"
#include "base/text.h"
#include "config/configuration.h"
#include "config/interface_kinds.h"
#include "config/software_config.h"
#include "driver/driver_layer.h"
#include "hollen/dev_info.h"
#include "trace/admin_trace.h"
#include "trace/interface_trace.h"

namespace kavolib {
namespace {

// Maps configuration key names to fields of the loaded configuration, to the selection kept in the
// API state, or to the driver layer. The two setters and two getters at the end test key groups in
// order, and what no test takes goes to the driver, provided a unit is addressed. Unit and device
// are resolved afresh on each call from the current context or the selection, so select a unit
// before its application and before unit or device values. Trace settings also act on the
// administration trace at once.
bool is(const char* key, const char* name) { return base::ansiEqualNoCase(key, name); }

// The unit and device the keys address: the current context's while activated, else those
// selected for configuration.
int32_t keyUnitIndex() {
    const ApiState& api = apiState();
    if (!api.admin.activated) return api.admin.unitIndex;
    const KavoContext* context = currentContext();
    // Without a context the result is -1, which unitSlot rejects, so callers see a missing unit
    // instead of a wrong slot.
    return context ? context->unitIndex : -1;
}

int32_t keyDeviceIndex() {
    const ApiState& api = apiState();
    if (!api.admin.activated) return api.admin.deviceIndex;
    const KavoContext* context = currentContext();
    return context ? context->deviceIndex : -1;
}

TUnitSect* keyUnit() {
    UnitSlot* slot = unitSlot(keyUnitIndex());
    return slot ? slot->unit : nullptr;
}

TDevSect* keyDevice() {
    DeviceSlot* slot = deviceSlot(keyDeviceIndex());
    return slot ? slot->device : nullptr;
}

// The numeric keys of an application entry.
int32_t* deviceField(TDevSect& device, const char* key) {
    // The pointer leads into the record passed in, so one table serves reading, writing and the
    // key test.
    if (is(key, "IfhTrace")) return &device.ifhTrace;
    if (is(key, "ComTrace")) return &device.comTrace;
    if (is(key, "NoTraceItems")) return &device.noTraceItems;
    if (is(key, "Simulation")) return &device.simulation;
    if (is(key, "UbattHandling")) return &device.ubattHandling;
    if (is(key, "IgnitionHandling")) return &device.ignitionHandling;
    if (is(key, "InterfaceDeadlockTimeout")) return &device.interfaceDeadlockTimeout;
    if (is(key, "KL30KL15Gaffel")) return &device.kl30Kl15Gaffel;
    if (is(key, "TestForResume")) return &device.testForResume;
    if (is(key, "ExpertMode")) return &device.expertMode;
    return nullptr;
}

bool isDeviceKey(const char* key) {
    // Only the returned address is tested; the probe's contents are neither read nor changed.
    static TDevSect probe{};
    return deviceField(probe, key) != nullptr;
}

bool isSystemLongKey(const char* key) {
    // setSystemLong treats the last of these keys as its plain else branch, so a key added here
    // needs its own branch there.
    return is(key, "UnitNo") || is(key, "DeviceNo") || is(key, "SystemTraceIfh") ||
           is(key, "TraceSize") || is(key, "MaxTraceFileSize") || is(key, "SystemTraceIfhLevel");
}

// The four system texts.
char** systemText(TKavoSysIni& system, const char* key) {
    if (is(key, "TracePath")) return &system.tracePath;
    if (is(key, "SimulationPath")) return &system.simulationPath;
    if (is(key, "SystemTraceIfhModul")) return &system.systemTraceIfhModul;
    if (is(key, "SystemTraceIfhFunction")) return &system.systemTraceIfhFunction;
    return nullptr;
}

bool isSystemStringKey(const char* key) {
    static TKavoSysIni probe{};
    return systemText(probe, key) != nullptr;
}

// Replaces a text of the configuration by a copy from the C heap it shares with the
// software-configuration library, which frees it with the record.
bool replaceText(char*& field, const char* value) {
    // Copying before freeing keeps the old text when memory runs out, and also works when value
    // points at the old text itself.
    char* copy = strdup(value);
    if (!copy) return false;
    std::free(field);
    field = copy;
    return true;
}

void copyCut(const std::string& text, char* buffer, int32_t length) {
    if (length <= 0) return;  // no room: the answer goes to a scratch byte
    // Longer answers are cut silently: "Kavonet" with length 5 gives n = 4, so "Kavo" and the
    // terminating zero. Length 0 must not get here, since length - 1 would become a huge size_t.
    const std::size_t n = std::min(text.size(), std::size_t(length - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

IfhError setSystemLong(TKavoSysIni& system, const char* key, int32_t value) {
    ApiState& api = apiState();
    if (is(key, "UnitNo")) {
        // Callers count from 1 and the tables from 0, so UnitNo 3 selects slot 2. A number whose
        // slot is not in use is refused and the old selection stays.
        if (value < 1 || value > kUnitSlots || !unitSlot(value - 1)) return ifh::kConfiguration;
        api.admin.unitIndex = value - 1;
    } else if (is(key, "DeviceNo")) {
        // Device numbers run through all units in configuration order; they do not restart at each
        // unit.
        if (value < 1 || value > kDeviceSlots || !deviceSlot(value - 1))
            return ifh::kConfiguration;
        api.admin.deviceIndex = value - 1;
    } else if (is(key, "SystemTraceIfh")) {
        // Writing the value already set leaves a running trace alone. On a change the new value is
        // stored before open is called.
        if (value != system.systemTraceIfh) {
            admtrace::close();
            system.systemTraceIfh = value;
            if (value != 0) admtrace::open();
        }
    } else if (is(key, "TraceSize")) {
        // Takes effect only while the trace is closed; otherwise the value is ignored and the call
        // still succeeds. It writes the same field as MaxTraceFileSize, which also reaches an open
        // trace.
        if (!admtrace::isOpen()) {
            system.maxTraceFileSize = value;
            admtrace::open();
        }
    } else if (is(key, "MaxTraceFileSize")) {
        system.maxTraceFileSize = value;
        admtrace::setFileSize(value);
    } else {  // SystemTraceIfhLevel
        system.systemTraceIfhLevel = value;
    }
    return ifh::kNone;
}

}  // namespace

IfhError doSetConfigLong(const char* key, int32_t value) {
    admtrace::Scope scope("system1", "DoSetConfigLong", true);
    if (!key) return ifh::kIllegalParameters;
    admtrace::value("system1", "DoSetConfigLong", admtrace::kConfigValues, key, "=", value);
    ApiState& api = apiState();
    const bool activated = api.admin.activated != 0;
    // Once activated, this test fails and the key travels on to the driver like an unknown one.
    if (is(key, "Sarabel") && !activated) {
        api.admin.sarabel = value;
        return ifh::kNone;
    }
    TKavoSysIni* system = systemSection();
    // TraceSize is the one system key that passes after activation without the mode. The others
    // then fall through to the driver call and are not refused here.
    if (system && isSystemLongKey(key) && (!activated || api.admin.sarabel ||
                                           is(key, "TraceSize")))
        return setSystemLong(*system, key, value);
    if (is(key, "Autoload")) {
        TUnitSect* unit = keyUnit();
        if (!unit) return ifh::kConfiguration;
        unit->autoload = value;
        return ifh::kNone;
    }
    if (isDeviceKey(key)) {
        // A device counts only when a unit is addressed as well.
        TDevSect* device = keyUnit() ? keyDevice() : nullptr;
        if (!device) return ifh::kConfiguration;
        // The interface trace is ended before its setting changes. Below, the deadlock timeout
        // keeps just its low 16 bits: 70000 is stored as 4464, and -1 as 65535.
        if (is(key, "IfhTrace")) itrace::end();
        *deviceField(*device, key) =
            is(key, "InterfaceDeadlockTimeout") ? int32_t(uint16_t(value)) : value;
        return ifh::kNone;
    }
    if (!keyUnit()) return ifh::kConfiguration;
    return driver::setConfigLong(key, value);
}

IfhError doGetConfigLong(const char* key, int32_t* value) {
    admtrace::Scope scope("system1", "DoGetConfigLong", true);
    if (!key || !value) return ifh::kIllegalParameters;
    const ApiState& api = apiState();
    // May be null without a configuration; the system keys tested together with it then fall
    // through to the driver branch. Unlike the setter, reading does not depend on activation.
    TKavoSysIni* system = systemSection();
    if (is(key, "Sarabel")) {
        *value = api.admin.sarabel;
    } else if (is(key, "UnitNo")) {
        *value = keyUnitIndex() + 1;
    } else if (is(key, "DeviceNo")) {
        // A missing device is an error here, whereas UnitNo answers 0 when no unit is addressed
        // (-1 + 1).
        if (keyDeviceIndex() < 0) return ifh::kConfiguration;
        *value = keyDeviceIndex() + 1;
    } else if (system && is(key, "SystemTraceIfh")) {
        *value = system->systemTraceIfh;
    } else if (system && is(key, "MaxTraceFileSize")) {
        *value = system->maxTraceFileSize;
    } else if (system && is(key, "SystemTraceIfhLevel")) {
        *value = system->systemTraceIfhLevel;
    } else if (is(key, "NoOfUnits")) {
        *value = unitsInUse();
    } else if (is(key, "NoOfDevices")) {
        *value = devicesInUse();
    } else if (is(key, "Autoload")) {
        TUnitSect* unit = keyUnit();
        if (!unit) return ifh::kConfiguration;
        *value = unit->autoload;
    } else if (isDeviceKey(key)) {
        TDevSect* device = keyUnit() ? keyDevice() : nullptr;
        if (!device) return ifh::kConfiguration;
        *value = *deviceField(*device, key);
    } else {
        if (!keyUnit()) return ifh::kConfiguration;
        // Returns directly, so the trace line below covers only values answered here.
        return driver::getConfigLong(key, value);
    }
    admtrace::value("system1", "DoGetConfigLong", admtrace::kConfigValues, key, "=>", *value);
    return ifh::kNone;
}

IfhError doSetConfigString(const char* key, const char* value) {
    admtrace::Scope scope("system1", "DoSetConfigString", true);
    if (!key || !value) return ifh::kIllegalParameters;
    admtrace::text("system1", "DoSetConfigString", admtrace::kConfigValues, key, "=", value);
    ApiState& api = apiState();
    const bool activated = api.admin.activated != 0;
    TKavoSysIni* system = systemSection();
    if (system && isSystemStringKey(key) && (!activated || api.admin.sarabel)) {
        // On failure the previous text is still in place.
        if (!replaceText(*systemText(*system, key), value)) return ifh::kInternal;
        // The new path is already stored, so the reopened trace can use it.
        if (is(key, "TracePath") && system->systemTraceIfh) {
            admtrace::close();
            admtrace::open();
        }
        return ifh::kNone;
    }
    if (!activated && is(key, "Unit")) {
        // Cleared first because the loop runs only while nothing is selected, which makes the
        // first match win. Without a match the selection stays -1, the call succeeds, and later
        // unit keys report kConfiguration.
        api.admin.unitIndex = -1;
        for (int32_t i = 0; i < kUnitSlots && api.admin.unitIndex < 0; ++i) {
            const char* name = unitNameOf(i);
            // Only the first letter counts, and case matters here, unlike in the keys. An empty
            // value matches no unit.
            if (name && value[0] && name[0] == value[0]) api.admin.unitIndex = i;
        }
        return ifh::kNone;
    }
    if (!activated && is(key, "Application")) {
        // Applications are searched within the selected unit, so this must come before the old
        // device selection is dropped.
        if (!unitSlot(api.admin.unitIndex)) return ifh::kConfiguration;
        api.admin.deviceIndex = -1;
        for (int32_t i = 0; i < kDeviceSlots && api.admin.deviceIndex < 0; ++i) {
            const DeviceSlot* slot = deviceSlot(i);
            // The unit check separates applications of the same name under different units.
            if (slot && slot->unitIndex == api.admin.unitIndex && slot->device->name &&
                base::ansiEqualNoCase(slot->device->name, value))
                api.admin.deviceIndex = i;
        }
        return ifh::kNone;
    }
    // After activation, Unit and Application also end up here.
    if (!keyUnit()) return ifh::kConfiguration;
    return driver::setConfigString(key, value);
}

IfhError doGetConfigString(const char* key, char* buffer, int32_t length) {
    admtrace::Scope scope("system1", "DoGetConfigString", true);
    // A null buffer is accepted when the length is zero or negative, because nothing is then
    // written to it.
    if (!key || (!buffer && length > 0)) return ifh::kIllegalParameters;
    TKavoSysIni* system = systemSection();
    std::string answer;
    if (system && isSystemStringKey(key)) {
        const char* text = *systemText(*system, key);
        answer = text ? text : "";
    } else if (is(key, "Interface")) {
        answer = "KAVO";
    } else if (is(key, "Unit")) {
        const TUnitSect* unit = keyUnit();
        if (!unit) return ifh::kConfiguration;
        // A unit without a name gives an empty answer, not an error.
        if (unit->name && unit->name[0]) answer = std::string(1, unit->name[0]);
    } else if (is(key, "Device")) {
        const TUnitSect* unit = keyUnit();
        const TDevSect* device = unit ? keyDevice() : nullptr;
        if (!device) return ifh::kConfiguration;
        // Unit "ABC" with application "Diag" answers "ADiag"; if either name is missing the answer
        // stays empty.
        if (unit->name && unit->name[0] && device->name && device->name[0])
            answer = std::string(1, unit->name[0]) + device->name;
    } else if (is(key, "Type")) {
        // Stays the answer when no unit is addressed or the lookup fails, so this key does not
        // report an error.
        answer = "NONE";
        const KavoContext* context = apiState().admin.activated ? currentContext() : nullptr;
        uint16_t type = 0;
        // An interface the context already holds is used as it is; otherwise the unit's name is
        // looked up through the map.
        if (context && context->deviceInfo) {
            answer = typeNameOf(classifyType(context->deviceInfo->type).kind,
                                context->deviceInfo->type);
        } else if (const TUnitSect* unit = keyUnit();
                   unit && deviceTypeLookup(unit->name, &type) == ifh::kNone) {
            answer = typeNameOf(classifyType(type).kind, type);
        }
    } else {
        if (!keyUnit()) return ifh::kConfiguration;
        // The driver still gets a valid one-byte buffer, so its error number reaches the caller
        // though the text is dropped.
        if (length <= 0) {
            char scratch = 0;
            return driver::getConfigString(key, &scratch, 1);
        }
        return driver::getConfigString(key, buffer, length);
    }
    copyCut(answer, buffer, length);
    admtrace::text("system1", "DoGetConfigString", admtrace::kConfigValues, key, "=>", answer);
    return ifh::kNone;
}

}  // namespace kavolib
