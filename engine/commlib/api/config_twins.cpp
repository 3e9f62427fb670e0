// The flat C functions of the configuration and of name sources: see commlib/config_twins.h.
#include "commlib/config_twins.h"

#include <new>

namespace {

// Assigns a member's value result to the caller's value; nothing for a null pointer.
template <class Call>
void assign(tvlValue* result, Call call) {
    // The member runs only when there is somewhere to put its result, so a null result skips the
    // whole call and not just the copy. call() finishes before setValue starts, so a member that
    // throws leaves the caller's value untouched.
    if (result != nullptr) result->setValue(call());
}

}  // namespace

extern "C" {

// A null path gives null without trying to construct. The nothrow form turns failed allocation
// into null as well, so a caller has one test for both. The caller owns the object and ends it
// with TVLCFG_destroy.
tvlConfig* TVLCFG_create(const tvlValue* path) {
    return path != nullptr ? new (std::nothrow) tvlConfig(*path) : nullptr;
}
// Unlike the path of TVLCFG_create, config is dereferenced unchecked and must not be null; a null
// return here means that the allocation failed. The copy is a separate object that needs its own
// TVLCFG_destroy.
tvlConfig* TVLCFG_createCPY(const tvlConfig* config) {
    return new (std::nothrow) tvlConfig(*config);
}
// Deleting null does nothing, so the result of a failed create can be passed here. The pointer
// must come from new, as the two create functions give it.
void TVLCFG_destroy(tvlConfig* config) {
    delete config;
}
// Pair each non-null result with TVLCFG_release, as the tvlDependency constructor does: it tests
// for null, takes what it needs and releases before doing further work.
tvlConfig* TVLCFG_get(void) {
    return tvlConfig::get();
}
// Gives back what TVLCFG_get handed out and is no substitute for TVLCFG_destroy, which deletes the
// object. The member is static, so config is passed as an argument and not dereferenced here.
void TVLCFG_release(tvlConfig* config) {
    tvlConfig::release(config);
}
// This too calls a static member: config is the argument, not the object worked on, and it goes on
// without a null check.
TVLStatus TVLCFG_set(tvlConfig* config) {
    return tvlConfig::set(config);
}
// A non-null pointer from TVLCFG_create shows only that the object was made. Ask here for
// TVL_NO_ERROR before relying on it, as the fuzz target does right after constructing its
// configuration.
TVLStatus TVLCFG_verify(const tvlConfig* config) {
    return config->verify();
}

void TVLCFG_getFilePath(tvlConfig* config, tvlValue* result) {
    assign(result, [&] { return config->getFilePath(); });
}
void TVLCFG_getConfigFilePath(tvlConfig* config, tvlValue* result) {
    // A C caller cannot catch the member's exception: its value stays as it was.
    try {
        // The try encloses all of assign, so an exception from setValue is swallowed too. Nothing
        // is returned to tell of it: a caller who must notice can put a known value in result
        // first and see whether it is still there.
        assign(result, [&] { return config->getConfigFilePath(); });
    } catch (...) {
    }
}
uint16_t TVLCFG_getOpenFileCount(tvlConfig* config) {
    return config->getOpenFileCount();
}
uint16_t TVLCFG_getOpenFileLimit(tvlConfig* config) {
    return config->getOpenFileLimit();
}
// The limit is 16 bits wide, so a C caller's larger number is cut before it arrives: 65537 becomes
// 1.
void TVLCFG_setOpenFileLimit(tvlConfig* config, uint16_t limit) {
    config->setOpenFileLimit(limit);
}
uint16_t TVLCFG_getSimulatorType(tvlConfig* config) {
    return config->getSimulatorType();
}
void TVLCFG_setSimulatorType(tvlConfig* config, uint16_t type) {
    config->setSimulatorType(type);
}
// Both pointers must be non-null for the member to run: value is tested here, result inside
// assign. If either is null, nothing is computed and nothing is reported. The result comes last
// here, whereas the file name functions below take it right after config.
void TVLCFG_encryptPassword(tvlConfig* config, const tvlValue* value, tvlValue* result) {
    if (value != nullptr) assign(result, [&] { return config->encryptPassword(*value); });
}
// Follows the same null rules and argument order as TVLCFG_encryptPassword; a null value leaves
// result as it was, not emptied.
void TVLCFG_decryptPassword(tvlConfig* config, const tvlValue* value, tvlValue* result) {
    if (value != nullptr) assign(result, [&] { return config->decryptPassword(*value); });
}
void TVLCFG_enableAutoRead(tvlConfig* config) {
    config->enableAutoRead();
}

void TVLCFG_service(tvlConfig* config) {
    config->service();
}
TVLStatus TVLCFG_svcThreadCreate(tvlConfig* config) {
    return config->svcThreadCreate();
}
void TVLCFG_svcThreadDestroy(tvlConfig* config) {
    config->svcThreadDestroy();
}
// The answer comes back as a 16-bit integer, as with the other yes-or-no functions here, so C
// callers should test it against zero.
int16_t TVLCFG_svcThreadExists(tvlConfig* config) {
    return config->svcThreadExists();
}

uint16_t TVLCFG_appNumNameSources(tvlConfig* config) {
    return config->appNumNameSources();
}
uint16_t TVLCFG_appNumPorts(tvlConfig* config) {
    return config->appNumPorts();
}
uint16_t TVLCFG_appNumSystems(tvlConfig* config) {
    return config->appNumSystems();
}
// The index goes to the member unchecked; take the bound from TVLCFG_appNumNameSources. The
// pointer is the member's own return value, with no copy made here.
tvlNameSource* TVLCFG_appGetNameSource(tvlConfig* config, uint16_t index) {
    return config->appGetNameSource(index);
}
tvlPort* TVLCFG_appGetPort(tvlConfig* config, uint16_t index) {
    return config->appGetPort(index);
}
tvlSystem* TVLCFG_appGetSystem(tvlConfig* config, uint16_t index) {
    return config->appGetSystem(index);
}

uint16_t TVLCFG_dlaNumTypes(tvlConfig* config) {
    return config->dlaNumTypes();
}
TVLDlaType TVLCFG_dlaGetType(tvlConfig* config, uint16_t index) {
    return config->dlaGetType(index);
}
int16_t TVLCFG_dlaIsValid(tvlConfig* config, TVLDlaType type) {
    return config->dlaIsValid(type);
}

uint16_t TVLCFG_langNumTypes(tvlConfig* config) {
    return config->langNumTypes();
}
uint16_t TVLCFG_langGetType(tvlConfig* config, uint16_t index) {
    return config->langGetType(index);
}
int16_t TVLCFG_langIsValid(tvlConfig* config, uint16_t language) {
    return config->langIsValid(language);
}
// The result sits between config and language, unlike the order of the member, which takes the
// language alone. A null result means that the member is not called.
void TVLCFG_langFileName(tvlConfig* config, tvlValue* result, uint16_t language) {
    assign(result, [&] { return config->langFileName(language); });
}
uint16_t TVLCFG_langFileVersion(tvlConfig* config, uint16_t language) {
    return config->langFileVersion(language);
}

uint16_t TVLCFG_modNumTypes(tvlConfig* config) {
    return config->modNumTypes();
}
uint16_t TVLCFG_modGetType(tvlConfig* config, uint16_t index) {
    return config->modGetType(index);
}
int16_t TVLCFG_modIsValid(tvlConfig* config, uint16_t type) {
    return config->modIsValid(type);
}
void TVLCFG_modFileName(tvlConfig* config, tvlValue* result, uint16_t type) {
    assign(result, [&] { return config->modFileName(type); });
}
uint16_t TVLCFG_modFileVersion(tvlConfig* config, uint16_t type) {
    return config->modFileVersion(type);
}
void TVLCFG_modFileBuildString(tvlConfig* config, tvlValue* result, uint16_t type) {
    assign(result, [&] { return config->modFileBuildString(type); });
}

uint16_t TVLCFG_simNumTypes(tvlConfig* config) {
    return config->simNumTypes();
}
uint16_t TVLCFG_simGetType(tvlConfig* config, uint16_t index) {
    return config->simGetType(index);
}
int16_t TVLCFG_simIsValid(tvlConfig* config, uint16_t type) {
    return config->simIsValid(type);
}
void TVLCFG_simFileName(tvlConfig* config, tvlValue* result, uint16_t type) {
    assign(result, [&] { return config->simFileName(type); });
}
uint16_t TVLCFG_simFileVersion(tvlConfig* config, uint16_t type) {
    return config->simFileVersion(type);
}
void TVLCFG_simFileBuildString(tvlConfig* config, tvlValue* result, uint16_t type) {
    assign(result, [&] { return config->simFileBuildString(type); });
}
uint16_t TVLCFG_simModuleType(tvlConfig* config, uint16_t type) {
    return config->simModuleType(type);
}

// The type comes first and the array last. The fuzz target lists a module file's tokens outside
// its arrays by passing array 0 to the file's reader, and the tokens of an array by passing that
// array's number.
uint16_t TVLCFG_modNumTokens(tvlConfig* config, uint16_t type, uint16_t array) {
    return config->modNumTokens(type, array);
}
// The index stands before the array here, and both are uint16_t, so the compiler will not notice a
// swap. Tokens are 32 bits wide, while TVLCFG_modGetArrayToken returns 16 bits.
uint32_t TVLCFG_modGetToken(tvlConfig* config, uint16_t type, uint16_t index, uint16_t array) {
    return config->modGetToken(type, index, array);
}
int16_t TVLCFG_modSupportsToken(tvlConfig* config, uint16_t type, uint32_t token, uint16_t array) {
    return config->modSupportsToken(type, token, array);
}
uint16_t TVLCFG_modNumArrays(tvlConfig* config, uint16_t type) {
    return config->modNumArrays(type);
}
uint16_t TVLCFG_modGetArrayToken(tvlConfig* config, uint16_t type, uint16_t index) {
    return config->modGetArrayToken(type, index);
}
int16_t TVLCFG_modSupportsArray(tvlConfig* config, uint16_t type, uint16_t array) {
    return config->modSupportsArray(type, array);
}
uint16_t TVLCFG_modNumFeatures(tvlConfig* config, uint16_t type) {
    return config->modNumFeatures(type);
}
uint16_t TVLCFG_modGetFeature(tvlConfig* config, uint16_t type, uint16_t index) {
    return config->modGetFeature(type, index);
}
// Takes a feature as TVLCFG_modGetFeature returns it, not the index given to that function. The
// result is 32 bits wide and must not be stored in a uint16_t.
uint32_t TVLCFG_modGetFeatureEnable(tvlConfig* config, uint16_t type, uint16_t feature) {
    return config->modGetFeatureEnable(type, feature);
}
uint16_t TVLCFG_modNumFeatureTokens(tvlConfig* config, uint16_t type, uint16_t feature) {
    return config->modNumFeatureTokens(type, feature);
}
// The index comes last here, after the feature, whereas TVLCFG_modGetToken has it before the
// array. Both neighbours are uint16_t, so a mix-up compiles silently.
uint32_t TVLCFG_modGetFeatureToken(tvlConfig* config, uint16_t type, uint16_t feature,
                                   uint16_t index) {
    return config->modGetFeatureToken(type, feature, index);
}
int16_t TVLCFG_modTokenInFeature(tvlConfig* config, uint16_t type, uint32_t token,
                                 uint16_t feature) {
    return config->modTokenInFeature(type, token, feature);
}
uint16_t TVLCFG_modNumFeatureArrays(tvlConfig* config, uint16_t type, uint16_t feature) {
    return config->modNumFeatureArrays(type, feature);
}
uint16_t TVLCFG_modGetFeatureArray(tvlConfig* config, uint16_t type, uint16_t feature,
                                   uint16_t index) {
    return config->modGetFeatureArray(type, feature, index);
}
// The array asked about comes before the feature, the reverse of the feature-then-index order in
// TVLCFG_modGetFeatureArray.
int16_t TVLCFG_modArrayInFeature(tvlConfig* config, uint16_t type, uint16_t array,
                                 uint16_t feature) {
    return config->modArrayInFeature(type, array, feature);
}
uint16_t TVLCFG_modNumUsages(tvlConfig* config, uint16_t type) {
    return config->modNumUsages(type);
}
uint16_t TVLCFG_modGetUsage(tvlConfig* config, uint16_t type, uint16_t index) {
    return config->modGetUsage(type, index);
}
uint16_t TVLCFG_modNumUsageTokens(tvlConfig* config, uint16_t type, uint16_t usage) {
    return config->modNumUsageTokens(type, usage);
}
// The order is usage, then index, matching the feature functions above.
uint32_t TVLCFG_modGetUsageToken(tvlConfig* config, uint16_t type, uint16_t usage, uint16_t index) {
    return config->modGetUsageToken(type, usage, index);
}
int16_t TVLCFG_modTokenHasUsage(tvlConfig* config, uint16_t type, uint32_t token, uint16_t usage) {
    return config->modTokenHasUsage(type, token, usage);
}
TVLStatus TVLCFG_modGetComType(tvlConfig* config, TVLComType* out, uint16_t type, uint32_t token,
                               uint16_t array) {
    // The member needs a variable to refer to even when the caller passes null, so this one takes
    // its place and is dropped on return. A null out thus still gets the status.
    TVLComType local = TVL_COM_READ;
    const TVLStatus status =
        config->modGetComType(out != nullptr ? *out : local, type, token, array);
    return status;
}
TVLStatus TVLCFG_modGetPrecision(tvlConfig* config, double* out, uint16_t type, uint32_t token,
                                 uint16_t array) {
    double local = 0;
    // Both arms are double lvalues, so the member works directly on the caller's variable. The
    // local must keep exactly the type out points to: with a float here the expression would
    // become a temporary, and a write through it would miss *out.
    return config->modGetPrecision(out != nullptr ? *out : local, type, token, array);
}
TVLStatus TVLCFG_modGetRefreshRate(tvlConfig* config, uint32_t* out, uint16_t type, uint32_t token,
                                   uint16_t array) {
    uint32_t local = 0;
    // With out pointing to a variable, the member receives that variable itself; with null it
    // receives the local, and only the status reaches the caller.
    return config->modGetRefreshRate(out != nullptr ? *out : local, type, token, array);
}

void TVLCFG_tokFileName(tvlConfig* config, tvlValue* result) {
    assign(result, [&] { return config->tokFileName(); });
}
uint16_t TVLCFG_tokFileVersion(tvlConfig* config) {
    return config->tokFileVersion();
}
void TVLCFG_tokFileBuildString(tvlConfig* config, tvlValue* result) {
    assign(result, [&] { return config->tokFileBuildString(); });
}
uint16_t TVLCFG_tokNumTokens(tvlConfig* config) {
    return config->tokNumTokens();
}
uint32_t TVLCFG_tokGetToken(tvlConfig* config, uint16_t index) {
    return config->tokGetToken(index);
}
int16_t TVLCFG_tokIsValid(tvlConfig* config, uint32_t token) {
    return config->tokIsValid(token);
}
// The member returns type and size together; the C interface splits them over this function and
// TVLCFG_tokGetSize, so asking for both performs the lookup twice.
TVLDataType TVLCFG_tokGetType(tvlConfig* config, uint32_t token) {
    return config->tokGetType(token).type;
}
// In the token file only texts and byte strings carry a size of their own; the other types imply
// theirs.
uint16_t TVLCFG_tokGetSize(tvlConfig* config, uint32_t token) {
    return config->tokGetType(token).size;
}
int16_t TVLCFG_tokGetDecimal(tvlConfig* config, uint32_t token) {
    return config->tokGetDecimal(token);
}
uint16_t TVLCFG_tokGetSet(tvlConfig* config, uint32_t token) {
    return config->tokGetSet(token);
}
uint16_t TVLCFG_tokGetUnits(tvlConfig* config, uint32_t token) {
    return config->tokGetUnits(token);
}
uint16_t TVLCFG_tokGetUnitsFamily(tvlConfig* config, uint32_t token) {
    return config->tokGetUnitsFamily(token);
}
int16_t TVLCFG_tokIsAppItem(tvlConfig* config, uint32_t token) {
    return config->tokIsAppItem(token);
}

// ---- Name sources ----------------------------------------------------------------------------

tvlNameSource* TVLNAMSRC_create(uint16_t language) {
    // The language is given once, at construction. Null means that the allocation failed;
    // otherwise the caller owns the source and ends it with TVLNAMSRC_destroy.
    return new (std::nothrow) tvlNameSource(language);
}
void TVLNAMSRC_destroy(tvlNameSource* source) {
    delete source;
}
void TVLNAMSRC_getAdapterName(tvlNameSource* source, tvlValue* result, TVLDlaType adapter) {
    assign(result, [&] { return source->getAdapterName(adapter); });
}
void TVLNAMSRC_getArrayName(tvlNameSource* source, tvlValue* result, uint16_t array,
                            uint16_t qualifier) {
    assign(result, [&] { return source->getArrayName(array, qualifier); });
}
void TVLNAMSRC_getDetectRuleName(tvlNameSource* source, tvlValue* result, uint16_t rule) {
    assign(result, [&] { return source->getDetectRuleName(rule); });
}
void TVLNAMSRC_getDevProtName(tvlNameSource* source, tvlValue* result, TVLProtType protocol) {
    assign(result, [&] { return source->getDevProtName(protocol); });
}
void TVLNAMSRC_getFeatureName(tvlNameSource* source, tvlValue* result, uint16_t feature,
                              uint16_t qualifier) {
    assign(result, [&] { return source->getFeatureName(feature, qualifier); });
}
void TVLNAMSRC_getJ1587MIDName(tvlNameSource* source, tvlValue* result, uint16_t mid) {
    assign(result, [&] { return source->getJ1587MIDName(mid); });
}
// The language here is the one whose name is wanted, separate from the language the source was
// created with.
void TVLNAMSRC_getLanguageName(tvlNameSource* source, tvlValue* result, uint16_t language) {
    assign(result, [&] { return source->getLanguageName(language); });
}
void TVLNAMSRC_getSetName(tvlNameSource* source, tvlValue* result, uint16_t set) {
    assign(result, [&] { return source->getSetName(set); });
}
// The value is looked up within its set, so the same number can have different names in different
// sets.
void TVLNAMSRC_getSetValueName(tvlNameSource* source, tvlValue* result, uint16_t set,
                               uint16_t value) {
    assign(result, [&] { return source->getSetValueName(set, value); });
}
void TVLNAMSRC_getTokenName(tvlNameSource* source, tvlValue* result, uint32_t token,
                            uint16_t qualifier) {
    assign(result, [&] { return source->getTokenName(token, qualifier); });
}
void TVLNAMSRC_getUnitsAbbrev(tvlNameSource* source, tvlValue* result, uint16_t units) {
    assign(result, [&] { return source->getUnitsAbbrev(units); });
}
void TVLNAMSRC_getUnitsName(tvlNameSource* source, tvlValue* result, uint16_t units) {
    assign(result, [&] { return source->getUnitsName(units); });
}
void TVLNAMSRC_getUsageName(tvlNameSource* source, tvlValue* result, uint16_t usage,
                            uint16_t qualifier) {
    assign(result, [&] { return source->getUsageName(usage, qualifier); });
}
// Although this is a count, it arrives through result like the names do, so a null result yields
// no answer at all.
void TVLNAMSRC_getSetCount(tvlNameSource* source, tvlValue* result, uint16_t set) {
    assign(result, [&] { return source->getSetCount(set); });
}
void TVLNAMSRC_getUnitsFamilyName(tvlNameSource* source, tvlValue* result, uint16_t family) {
    assign(result, [&] { return source->getUnitsFamilyName(family); });
}
void TVLNAMSRC_getMapName(tvlNameSource* source, tvlValue* result, uint16_t map) {
    assign(result, [&] { return source->getMapName(map); });
}
uint16_t TVLNAMSRC_language(const tvlNameSource* source) {
    return source->language();
}
// Creation reports only a failed allocation, as null; the state of the source itself is read from
// this status.
TVLStatus TVLNAMSRC_verify(const tvlNameSource* source) {
    return source->verify();
}

}  // extern "C"
