/* The flat C functions of modules (TVLMOD_), as libpelmar.so exports them. Each calls the
 * member of the same name and returns its result unchanged; the module (first argument) is
 * trusted. TVLMOD_getDLAMinVersion fills only the value pointers given; TVLMOD_grp answers
 * the module as its group; TVLMOD_getDataSource takes the interface identifier by value. In C
 * the objects are opaque; TVLStatus and the enumerations are int32_t, truth values 16-bit 1
 * or 0. */
#ifndef COMMLIB_MODULE_TWINS_H
#define COMMLIB_MODULE_TWINS_H

#include <stdint.h>

#include "commlib/status.h"

#ifdef __cplusplus
#include "commlib/array.h"
#include "commlib/module.h"
extern "C" {
#else
typedef struct tvlArray tvlArray;
typedef struct tvlGroup tvlGroup;
typedef struct tvlModule tvlModule;
typedef struct tvlSystem tvlSystem;
typedef struct tvlValue tvlValue;
typedef struct GUID GUID;
typedef int32_t _PasswordTypeEnum;
typedef int32_t _SecurityDomainEnum;
#endif

TVLStatus TVLMOD_populate(tvlModule* module);
void TVLMOD_depopulate(tvlModule* module);
TVLStatus TVLMOD_addGroup(tvlModule* module, tvlGroup** group);
TVLStatus TVLMOD_removeGroup(tvlModule* module, tvlGroup* group);
void TVLMOD_clearGroups(tvlModule* module);
tvlGroup* TVLMOD_group(tvlModule* module, uint16_t position);
uint16_t TVLMOD_numGroups(tvlModule* module);
TVLStatus TVLMOD_addArray(tvlModule* module, uint16_t arrayToken, tvlArray** array);
TVLStatus TVLMOD_addAllArrays(tvlModule* module);
TVLStatus TVLMOD_removeArray(tvlModule* module, uint16_t arrayToken);
void TVLMOD_clearArrays(tvlModule* module);
tvlArray* TVLMOD_array(tvlModule* module, uint16_t position);
tvlArray* TVLMOD_findArray(tvlModule* module, uint16_t arrayToken);
uint16_t TVLMOD_numArrays(tvlModule* module);
TVLStatus TVLMOD_checkWriteDeps(tvlModule* module, uint16_t* count);
TVLStatus TVLMOD_resolveWriteDeps(tvlModule* module);
TVLStatus TVLMOD_write(tvlModule* module);
TVLStatus TVLMOD_setItemValue(tvlModule* module, uint32_t token, const tvlValue* value);
int16_t TVLMOD_hasDesiredValues(tvlModule* module);
void TVLMOD_clearDesiredValues(tvlModule* module);
void TVLMOD_comEnable(tvlModule* module);
void TVLMOD_comDisable(tvlModule* module);
int16_t TVLMOD_comIsEnabled(tvlModule* module);
void TVLMOD_depEnable(tvlModule* module);
TVLStatus TVLMOD_depDisable(tvlModule* module, uint32_t key);
int16_t TVLMOD_depIsEnabled(tvlModule* module);
void TVLMOD_setDLTimeout(tvlModule* module, uint16_t ms);
uint16_t TVLMOD_getDLTimeout(tvlModule* module);
void TVLMOD_setDLTries(tvlModule* module, uint16_t tries);
uint16_t TVLMOD_getDLTries(tvlModule* module);
void TVLMOD_setDLAMinVersion(tvlModule* module, const tvlValue* first, const tvlValue* second,
                             const tvlValue* third);
void TVLMOD_getDLAMinVersion(tvlModule* module, tvlValue* first, tvlValue* second, tvlValue* third);
TVLStatus TVLMOD_ping(tvlModule* module);
uint32_t TVLMOD_getAddress(tvlModule* module);
uint16_t TVLMOD_getType(tvlModule* module);
tvlSystem* TVLMOD_getSystem(tvlModule* module);
tvlGroup* TVLMOD_grp(tvlModule* module);
void* TVLMOD_getDataSource(tvlModule* module, GUID interfaceId);
int16_t TVLMOD_getIsDebugSession(tvlModule* module);
TVLStatus TVLMOD_getSecurityDomain(tvlModule* module, _SecurityDomainEnum* domain, uint16_t* level);
uint16_t TVLMOD_getSecurityLevel(tvlModule* module);
TVLStatus TVLMOD_getPassword(tvlModule* module, _PasswordTypeEnum* type, char* buffer,
                             uint16_t* size);
int16_t TVLMOD_getIsVornConnection(tvlModule* module);
int32_t TVLMOD_getHarnessKeyStatus(tvlModule* module);

#ifdef __cplusplus
}
#endif

#endif
