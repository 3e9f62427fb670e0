// The driver configuration keys: six numbers kept in the current context's firmware set
// record (dropped, still 0, when it has none; defaults reported then) and the unit texts
// "Port" (4 characters) and "Dataformat" (5). Names compare without regard to case; an
// unknown name or a value out of range gives 36 and changes nothing.
#include <cstring>
#include <strings.h>

#include "admin/api_state.h"
#include "dabbrel/dabbrel.h"
#include "driver/driver_layer.h"
#include "driver/driver_state.h"

namespace kavolib::driver {
namespace {

struct NumericKey {
    const char* name;
    int32_t TKavoFwSet::*field;
    int32_t low, high;  // accepted range
    int32_t fallback;   // reported without a firmware set record
};

constexpr int32_t kAny = INT32_MAX;
const NumericKey kNumericKeys[] = {
    {"ReceiveTimeout", &TKavoFwSet::receiveTimeout, 1, kAny, 5000},
    {"DPRAMBug", &TKavoFwSet::dpramBug, 0, kAny, 1},
    {"Runmode", &TKavoFwSet::runmode, 0, 2, 0},
    {"DpramWidth", &TKavoFwSet::dpramWidth, 0, 1, 0},
    {"Debug", &TKavoFwSet::debug, 0, 1, 0},
    {"Memcs16", &TKavoFwSet::memcs16, 0, 1, 1},
};

const NumericKey* numericKey(const char* name) {
    if (!name) return nullptr;
    for (const NumericKey& key : kNumericKeys)
        if (strcasecmp(key.name, name) == 0) return &key;
    return nullptr;
}

bool apiActive() { return apiState().admin.activated != 0; }

// The unit the texts go to: the current context's while active, else the one selected for
// configuration.
UnitDriverSlot* textUnit(bool forWrite) {
    int32_t index = apiState().admin.unitIndex;
    if (!forWrite && apiActive()) {
        KavoContext* context = currentContext();
        index = context ? context->unitIndex : -1;
    }
    if (index < 0 || index >= kUnitSlots) return nullptr;
    return &unitDriverSlotAt(index);
}

void copyText(char* to, size_t room, const char* from) {
    std::strncpy(to, from ? from : "", room - 1);
    to[room - 1] = 0;
}

}  // namespace

int32_t receiveTimeoutOf(const KavoContext& context) {
    return context.firmwareSet ? context.firmwareSet->receiveTimeout : 5000;
}

IfhError setConfigLong(const char* name, int32_t value) {
    const NumericKey* key = numericKey(name);
    if (!key || value < key->low || value > key->high) return ifh::kConfiguration;
    KavoContext* context = currentContext();
    if (context && context->firmwareSet) context->firmwareSet->*(key->field) = value;
    return ifh::kNone;
}

IfhError getConfigLong(const char* name, int32_t* value) {
    const NumericKey* key = numericKey(name);
    if (!key || !value) return ifh::kConfiguration;
    KavoContext* context = currentContext();
    *value = context && context->firmwareSet ? context->firmwareSet->*(key->field) : key->fallback;
    return ifh::kNone;
}

IfhError setConfigString(const char* name, const char* value) {
    if (!name) return ifh::kConfiguration;
    bool port = strcasecmp(name, "Port") == 0;
    if (!port && strcasecmp(name, "Dataformat") != 0) return ifh::kConfiguration;
    if (!port && apiActive()) return ifh::kConfiguration;
    UnitDriverSlot* unit = textUnit(true);
    if (!unit) return ifh::kConfiguration;
    if (port) copyText(unit->port, sizeof unit->port, value);
    else copyText(unit->dataformat, sizeof unit->dataformat, value);
    return ifh::kNone;
}

IfhError getConfigString(const char* name, char* buffer, int32_t length) {
    if (!name) return ifh::kConfiguration;
    bool port = strcasecmp(name, "Port") == 0;
    if (!port && strcasecmp(name, "Dataformat") != 0) return ifh::kConfiguration;
    if (!buffer || length <= 0) return ifh::kConfiguration;
    UnitDriverSlot* unit = textUnit(false);
    const char* text = !unit ? "" : port ? unit->port : unit->dataformat;
    std::strncpy(buffer, text, static_cast<size_t>(length));
    buffer[length - 1] = 0;
    return ifh::kNone;
}

}  // namespace kavolib::driver
