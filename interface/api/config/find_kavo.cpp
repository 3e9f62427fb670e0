// The device lookup of a context and of a unit (configuration.h): the unit's map entry names
// the installed interface by its virtual name, the hardware configuration library finds it,
// and the firmware templates give the firmware set for its type and the application.
#include <cstring>

#include "admin/api_state.h"
#include "admin/system_layer.h"
#include "base/text.h"
#include "binding/siblings.h"
#include "config/configuration.h"
#include "config/software_config.h"
#include "firmware/package_reader.h"
#include "trace/admin_trace.h"

namespace kavolib {
namespace {

// The unit's map entry, detached from the map (the caller frees it); nullptr when none. A
// unit without a map of its own uses the map for all applications ("*").
TKavoMap* takeUnitMap(const char* unitName) {
    TKavoMapIni* maps = nullptr;
    if (bound::readKavoMapIni(&maps) == 0 || !maps) return nullptr;
    TKavoMap* entry = nullptr;
    if ((bound::findUnitMap(maps, unitName, &entry) == 0 || !entry) &&
        (bound::findUnitMap(maps, "*", &entry) == 0 || !entry))
        entry = nullptr;
    if (entry && bound::removeMap(maps, entry) == 0) entry = nullptr;
    bound::freeKavoMapIni(maps);
    return entry;
}

bool textsEqualNoCase(const char* a, const char* b) {
    return a && b && a[0] && b[0] && base::ansiEqualNoCase(a, b);
}

// Whether a newly found entry is the interface already held, so that its firmware set need
// not be looked up again. Card entries are the same card when their serial numbers agree.
bool sameInterface(const TDevInfo& held, const TDevInfo& found) {
    if (held.type != found.type) return false;
    switch (held.type) {
    case 0x130:
    case 0x131: return textsEqualNoCase(held.u.net.target, found.u.net.target);
    case 0x200:
    case 0x201:
    case 0x203:
    case 0x204: return true;
    case 0x120: return held.ioPortBase != 0;
    case 0x101:
    case 0x102:
    case 0x104:
    case 0x105:
    case 0x140: return held.serialNumber == found.serialNumber;
    default: return false;
    }
}

// A copy of the firmware set for the context's interface and application, without its
// application list and with its path made absolute against the API's folder.
IfhError copyFirmwareSet(const KavoContext& context, TKavoFwSet** out) {
    TKavoSWConfig* config = softwareConfig();
    if (!config || !config->fwTemplates) return ifh::kConfiguration;
    // A context bound without an application takes the set for all applications.
    const char* application = deviceNameOf(context.deviceIndex);
    if (!application || !application[0]) application = "*";
    TKavoFwSet* set = nullptr;
    TKavoFwAppl* appl = nullptr;
    if (bound::findFirmwareApplication(config->fwTemplates, context.deviceInfo->type,
                                       application, &set, &appl) == 0 ||
        !set)
        return ifh::kConfiguration;
    TKavoFwSet* copy = nullptr;
    if (bound::copyKavoFwSet(set, &copy) == 0 || !copy) return ifh::kConfiguration;
    bound::removeAllFwAppl(copy);
    char* absolute = nullptr;
    if (!copy->path || bound::allocPathFromRelPath(&absolute, kApiFileName, copy->path) == 0 ||
        !absolute) {
        bound::freeOneKavoFwSet(copy);
        return ifh::kConfiguration;
    }
    bound::deAlloc(copy->path);
    copy->path = absolute;
    *out = copy;
    return ifh::kNone;
}

IfhError findInterfaceLocked(KavoContext& context, const char* unitName) {
    TKavoMap* entry = takeUnitMap(unitName);
    if (!entry) return ifh::kConfiguration;

    IfhError error = ifh::kNone;
    TDevInfo* node = nullptr;
    if (bound::findKavo(entry->device, &node) == 0 || !node) {
        error = (entry->device && std::strcmp(entry->device, "*") == 0) ? ifh::kConfiguration
                                                                         : ifh::kDeviceDetection;
    } else {
        bool fresh = false;
        if (!context.deviceInfo) {
            context.deviceInfo = node;
            fresh = true;
        } else if (sameInterface(*context.deviceInfo, *node)) {
            bound::freeOneDevInfo(node);
        } else {
            bound::freeOneDevInfo(context.deviceInfo);
            context.deviceInfo = node;
            fresh = true;
        }
        if (bound::isKavoTcpIp(context.deviceInfo)) context.network = 1;
        if (fresh || !context.firmwareSet) {
            if (context.firmwareSet) bound::freeOneKavoFwSet(context.firmwareSet);
            context.firmwareSet = nullptr;
            error = copyFirmwareSet(context, &context.firmwareSet);
            if (!error && context.firmwareSet->dynamicConcepts)
                error = firmware::readPackageDescription(context);
        }
    }
    bound::freeOneKavoMap(entry);
    return error;
}

}  // namespace

IfhError doFindKavo(KavoContext* context) {
    admtrace::Scope scope("system1", "DoFindKavo", true);
    if (!context || !context->inUse) return ifh::kInitialization;
    const char* unitName = unitNameOf(context->unitIndex);
    if (!unitName) return ifh::kInitialization;
    if (isSimulated(*context)) return ifh::kNone;
    if (context->deviceInfo && context->firmwareSet) return ifh::kNone;

    IfhError error = findInterfaceLocked(*context, unitName);
    if (error) {
        context->network = 0;
        dropDeviceLookup(*context);
    }
    return error;
}

namespace {

// Hands the installed interface assigned to the unit to `use` and frees it again: 36 without
// a map entry, 50 when the interface is not installed.
template <class Use>
IfhError withUnitInterface(const char* unitName, Use use) {
    TKavoMap* entry = takeUnitMap(unitName);
    if (!entry) return ifh::kConfiguration;
    TDevInfo* node = nullptr;
    IfhError error = ifh::kNone;
    if (bound::findKavo(entry->device, &node) == 0 || !node)
        error = ifh::kDeviceDetection;
    else
        use(node);
    if (node) bound::freeOneDevInfo(node);
    bound::freeOneKavoMap(entry);
    return error;
}

}  // namespace

IfhError deviceTypeLookup(const char* unitName, uint16_t* type) {
    return withUnitInterface(unitName, [&](TDevInfo* node) { *type = node->type; });
}

IfhError deviceClassLookup(const char* unitName, int32_t* transportClass) {
    return withUnitInterface(unitName,
                             [&](TDevInfo* node) { *transportClass = bound::getKavoComType(node); });
}

}  // namespace kavolib
