/* The flat C functions of the configuration (TVLCFG_) and of name sources (TVLNAMSRC_), as
 * libpelmar.so exports them. Each calls the member of the same name and returns its result
 * unchanged; the object (first argument) is trusted, as the members trust `this`.
 *
 * A member that returns a value has a twin that assigns it to the caller's value (the
 * pointer after the object) and does nothing when that pointer, or a pointer to an input
 * value, is null. tokGetType has two twins: the data type and the size. Out-parameters of
 * the members become pointers. TVLCFG_create answers null for a null path, the create
 * functions null when memory runs out; the destroy functions ignore null.
 * TVLCFG_getConfigFilePath never lets the member's failure out: the value stays as it was.
 *
 * In C the objects are opaque; TVLStatus and the enumerations are int32_t, truth values
 * 16-bit 1 or 0. */
#ifndef COMMLIB_CONFIG_TWINS_H
#define COMMLIB_CONFIG_TWINS_H

#include <stdint.h>

#include "commlib/data_type.h"
#include "commlib/status.h"

#ifdef __cplusplus
#include "commlib/config.h"
#include "commlib/name_source.h"
extern "C" {
#else
/* For C these are incomplete types: a caller can hold and pass pointers, but cannot create, copy
   or look into an object. The typedefs let the prototypes below read the same in both languages. */
typedef struct tvlConfig tvlConfig;
typedef struct tvlNameSource tvlNameSource;
typedef struct tvlPort tvlPort;
typedef struct tvlSystem tvlSystem;
typedef struct tvlValue tvlValue;
/* Fixed-width integers keep the C prototypes at the same parameter and result size as the C++
   enumerations. */
typedef int32_t TVLDlaType;
typedef int32_t TVLProtType;
typedef int32_t TVLComType;
#endif

/* ---- Configuration ------------------------------------------------------------------------- */
tvlConfig* TVLCFG_create(const tvlValue* path);
/* The copy is a configuration of its own and needs its own TVLCFG_destroy and TVLCFG_verify. */
tvlConfig* TVLCFG_createCPY(const tvlConfig* config);
/* Destroy the other objects of the library first: the configuration is the last to go. */
void TVLCFG_destroy(tvlConfig* config);
/* A result other than null comes with locks held, and C has no guard object to drop them: pair
   each such call with one TVLCFG_release on every path out, early returns included. Null needs no
   release. */
tvlConfig* TVLCFG_get(void);
void TVLCFG_release(tvlConfig* config);
/* Answers TVL_NO_VAL, and not a crash or a silent success, when the configuration is not in the
   process's list. */
TVLStatus TVLCFG_set(tvlConfig* config);
/* A non-null pointer from TVLCFG_create does not mean success: with an unusable directory or token
   file the object still exists, and only this status tells. After TVL_MEM_ERR, go straight to
   TVLCFG_destroy. */
TVLStatus TVLCFG_verify(const tvlConfig* config);

/* `result` must be an existing value, since the text is assigned to it; a pointer to uninitialised
   memory will not do. */
void TVLCFG_getFilePath(tvlConfig* config, tvlValue* result);
/* No status is returned, so a failure shows only as an unchanged value: put a known content in
   `result` beforehand to recognise it. */
void TVLCFG_getConfigFilePath(tvlConfig* config, tvlValue* result);
uint16_t TVLCFG_getOpenFileCount(tvlConfig* config);
uint16_t TVLCFG_getOpenFileLimit(tvlConfig* config);
void TVLCFG_setOpenFileLimit(tvlConfig* config, uint16_t limit);
uint16_t TVLCFG_getSimulatorType(tvlConfig* config);
/* This changes which file the TVLCFG_mod token, array, feature and usage queries read. Counts and
   indexes fetched before the change do not carry over to the lists after it. */
void TVLCFG_setSimulatorType(tvlConfig* config, uint16_t type);
/* Has no status: a null `value` or `result` simply leaves everything as it was. */
void TVLCFG_encryptPassword(tvlConfig* config, const tvlValue* value, tvlValue* result);
void TVLCFG_decryptPassword(tvlConfig* config, const tvlValue* value, tvlValue* result);
void TVLCFG_enableAutoRead(tvlConfig* config);

/* Delivers the queued events to the listeners, so their code runs within this call.
   TVLCFG_svcThreadCreate has a thread make these passes instead. */
void TVLCFG_service(tvlConfig* config);
TVLStatus TVLCFG_svcThreadCreate(tvlConfig* config);
/* Waits for the running pass to end, so it must not be called between TVLCFG_get and
   TVLCFG_release: the caller would hold the configuration's lock while waiting. */
void TVLCFG_svcThreadDestroy(tvlConfig* config);
int16_t TVLCFG_svcThreadExists(tvlConfig* config);

/* Counting and fetching are separate calls, each locking for itself. If another thread registers
   or removes an object in between, a count obtained earlier may no longer fit the list. */
uint16_t TVLCFG_appNumNameSources(tvlConfig* config);
uint16_t TVLCFG_appNumPorts(tvlConfig* config);
uint16_t TVLCFG_appNumSystems(tvlConfig* config);
tvlNameSource* TVLCFG_appGetNameSource(tvlConfig* config, uint16_t index);
tvlPort* TVLCFG_appGetPort(tvlConfig* config, uint16_t index);
tvlSystem* TVLCFG_appGetSystem(tvlConfig* config, uint16_t index);

uint16_t TVLCFG_dlaNumTypes(tvlConfig* config);
/* The type answered here is what TVLNAMSRC_getAdapterName takes to give a readable name. */
TVLDlaType TVLCFG_dlaGetType(tvlConfig* config, uint16_t index);
int16_t TVLCFG_dlaIsValid(tvlConfig* config, TVLDlaType type);

uint16_t TVLCFG_langNumTypes(tvlConfig* config);
/* The language numbers answered here are of the kind TVLNAMSRC_create and
   TVLNAMSRC_getLanguageName take. */
uint16_t TVLCFG_langGetType(tvlConfig* config, uint16_t index);
int16_t TVLCFG_langIsValid(tvlConfig* config, uint16_t language);
void TVLCFG_langFileName(tvlConfig* config, tvlValue* result, uint16_t language);
uint16_t TVLCFG_langFileVersion(tvlConfig* config, uint16_t language);

uint16_t TVLCFG_modNumTypes(tvlConfig* config);
uint16_t TVLCFG_modGetType(tvlConfig* config, uint16_t index);
int16_t TVLCFG_modIsValid(tvlConfig* config, uint16_t type);
void TVLCFG_modFileName(tvlConfig* config, tvlValue* result, uint16_t type);
uint16_t TVLCFG_modFileVersion(tvlConfig* config, uint16_t type);
void TVLCFG_modFileBuildString(tvlConfig* config, tvlValue* result, uint16_t type);

uint16_t TVLCFG_simNumTypes(tvlConfig* config);
uint16_t TVLCFG_simGetType(tvlConfig* config, uint16_t index);
int16_t TVLCFG_simIsValid(tvlConfig* config, uint16_t type);
void TVLCFG_simFileName(tvlConfig* config, tvlValue* result, uint16_t type);
uint16_t TVLCFG_simFileVersion(tvlConfig* config, uint16_t type);
void TVLCFG_simFileBuildString(tvlConfig* config, tvlValue* result, uint16_t type);
/* `type` is a simulator type here, as in the other TVLCFG_sim functions, not a module type. */
uint16_t TVLCFG_simModuleType(tvlConfig* config, uint16_t type);

uint16_t TVLCFG_modNumTokens(tvlConfig* config, uint16_t type, uint16_t array);
/* `index` runs within the list of one type and one array, so pass the same two that were given to
   TVLCFG_modNumTokens. It is 16 bits wide: a token passed here by mistake is cut without an error
   in C, so 0x00010005 becomes index 5. */
uint32_t TVLCFG_modGetToken(tvlConfig* config, uint16_t type, uint16_t index, uint16_t array);
int16_t TVLCFG_modSupportsToken(tvlConfig* config, uint16_t type, uint32_t token, uint16_t array);
uint16_t TVLCFG_modNumArrays(tvlConfig* config, uint16_t type);
/* Array tokens are 16 bits wide, item tokens 32; keep them in separate variables so that an item
   token is not shortened. */
uint16_t TVLCFG_modGetArrayToken(tvlConfig* config, uint16_t type, uint16_t index);
int16_t TVLCFG_modSupportsArray(tvlConfig* config, uint16_t type, uint16_t array);
uint16_t TVLCFG_modNumFeatures(tvlConfig* config, uint16_t type);
uint16_t TVLCFG_modGetFeature(tvlConfig* config, uint16_t type, uint16_t index);
uint32_t TVLCFG_modGetFeatureEnable(tvlConfig* config, uint16_t type, uint16_t feature);
uint16_t TVLCFG_modNumFeatureTokens(tvlConfig* config, uint16_t type, uint16_t feature);
/* `index` belongs to the list of this feature, counted by TVLCFG_modNumFeatureTokens, not to the
   module's whole token list. */
uint32_t TVLCFG_modGetFeatureToken(tvlConfig* config, uint16_t type, uint16_t feature,
                                   uint16_t index);
/* Answers membership directly, without walking the feature's list. */
int16_t TVLCFG_modTokenInFeature(tvlConfig* config, uint16_t type, uint32_t token,
                                 uint16_t feature);
uint16_t TVLCFG_modNumFeatureArrays(tvlConfig* config, uint16_t type, uint16_t feature);
uint16_t TVLCFG_modGetFeatureArray(tvlConfig* config, uint16_t type, uint16_t feature,
                                   uint16_t index);
int16_t TVLCFG_modArrayInFeature(tvlConfig* config, uint16_t type, uint16_t array,
                                 uint16_t feature);
uint16_t TVLCFG_modNumUsages(tvlConfig* config, uint16_t type);
/* A usage from this list serves TVLCFG_modNumUsageTokens and TVLCFG_modGetUsageToken, and is the
   kind of number TVLGRP_addItemsWithUsage takes. */
uint16_t TVLCFG_modGetUsage(tvlConfig* config, uint16_t type, uint16_t index);
uint16_t TVLCFG_modNumUsageTokens(tvlConfig* config, uint16_t type, uint16_t usage);
uint32_t TVLCFG_modGetUsageToken(tvlConfig* config, uint16_t type, uint16_t usage, uint16_t index);
int16_t TVLCFG_modTokenHasUsage(tvlConfig* config, uint16_t type, uint32_t token, uint16_t usage);
/* The return value is the status and the answer goes through `out`, so use *out only after
   TVL_NO_ERROR. TVLCFG_modGetPrecision and TVLCFG_modGetRefreshRate work the same way. */
TVLStatus TVLCFG_modGetComType(tvlConfig* config, TVLComType* out, uint16_t type, uint32_t token,
                               uint16_t array);
TVLStatus TVLCFG_modGetPrecision(tvlConfig* config, double* out, uint16_t type, uint32_t token,
                                 uint16_t array);
TVLStatus TVLCFG_modGetRefreshRate(tvlConfig* config, uint32_t* out, uint16_t type, uint32_t token,
                                   uint16_t array);

/* The TVLCFG_tok functions take no module type: they ask the one token file of the configuration. */
void TVLCFG_tokFileName(tvlConfig* config, tvlValue* result);
uint16_t TVLCFG_tokFileVersion(tvlConfig* config);
void TVLCFG_tokFileBuildString(tvlConfig* config, tvlValue* result);
uint16_t TVLCFG_tokNumTokens(tvlConfig* config);
uint32_t TVLCFG_tokGetToken(tvlConfig* config, uint16_t index);
int16_t TVLCFG_tokIsValid(tvlConfig* config, uint32_t token);
/* The member answers type and size together in a C++ object, which is split here into two plain
   results. Ask TVLCFG_tokGetSize with the same token to get the other half. TVLDataType comes from
   data_type.h in both languages, hence no typedef above. */
TVLDataType TVLCFG_tokGetType(tvlConfig* config, uint32_t token);
uint16_t TVLCFG_tokGetSize(tvlConfig* config, uint32_t token);
int16_t TVLCFG_tokGetDecimal(tvlConfig* config, uint32_t token);
/* The set number leads to the texts: TVLNAMSRC_getSetName names the set, TVLNAMSRC_getSetValueName
   one value in it. */
uint16_t TVLCFG_tokGetSet(tvlConfig* config, uint32_t token);
/* Pass the result to TVLNAMSRC_getUnitsName or TVLNAMSRC_getUnitsAbbrev; a family from
   TVLCFG_tokGetUnitsFamily goes to TVLNAMSRC_getUnitsFamilyName instead. */
uint16_t TVLCFG_tokGetUnits(tvlConfig* config, uint32_t token);
uint16_t TVLCFG_tokGetUnitsFamily(tvlConfig* config, uint32_t token);
int16_t TVLCFG_tokIsAppItem(tvlConfig* config, uint32_t token);

/* ---- Name sources -------------------------------------------------------------------------- */
tvlNameSource* TVLNAMSRC_create(uint16_t language);
/* Call it before the configuration is destroyed, as the configuration keeps the registered name
   sources. */
void TVLNAMSRC_destroy(tvlNameSource* source);
void TVLNAMSRC_getAdapterName(tvlNameSource* source, tvlValue* result, TVLDlaType adapter);
void TVLNAMSRC_getArrayName(tvlNameSource* source, tvlValue* result, uint16_t array,
                            uint16_t qualifier);
void TVLNAMSRC_getDetectRuleName(tvlNameSource* source, tvlValue* result, uint16_t rule);
void TVLNAMSRC_getDevProtName(tvlNameSource* source, tvlValue* result, TVLProtType protocol);
void TVLNAMSRC_getFeatureName(tvlNameSource* source, tvlValue* result, uint16_t feature,
                              uint16_t qualifier);
void TVLNAMSRC_getJ1587MIDName(tvlNameSource* source, tvlValue* result, uint16_t mid);
void TVLNAMSRC_getLanguageName(tvlNameSource* source, tvlValue* result, uint16_t language);
void TVLNAMSRC_getSetName(tvlNameSource* source, tvlValue* result, uint16_t set);
/* `value` has a meaning only within `set`: the same number in another set can have another name. */
void TVLNAMSRC_getSetValueName(tvlNameSource* source, tvlValue* result, uint16_t set,
                               uint16_t value);
void TVLNAMSRC_getTokenName(tvlNameSource* source, tvlValue* result, uint32_t token,
                            uint16_t qualifier);
void TVLNAMSRC_getUnitsAbbrev(tvlNameSource* source, tvlValue* result, uint16_t units);
void TVLNAMSRC_getUnitsName(tvlNameSource* source, tvlValue* result, uint16_t units);
void TVLNAMSRC_getUsageName(tvlNameSource* source, tvlValue* result, uint16_t usage,
                            uint16_t qualifier);
/* Unlike the counting functions of the configuration, this one delivers its count in a tvlValue
   rather than as the return value. */
void TVLNAMSRC_getSetCount(tvlNameSource* source, tvlValue* result, uint16_t set);
void TVLNAMSRC_getUnitsFamilyName(tvlNameSource* source, tvlValue* result, uint16_t family);
void TVLNAMSRC_getMapName(tvlNameSource* source, tvlValue* result, uint16_t map);
uint16_t TVLNAMSRC_language(const tvlNameSource* source);
/* TVLNAMSRC_create answers null only for lack of memory, so check this status before relying on
   the names. */
TVLStatus TVLNAMSRC_verify(const tvlNameSource* source);

#ifdef __cplusplus
}
#endif

#endif
