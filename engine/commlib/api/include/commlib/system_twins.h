/* The flat C functions of systems (TVLSYS_), as libpelmar.so exports them. Each calls the
 * member of the same name and returns its result unchanged; the object (first argument) is
 * trusted, as the members trust `this`. TVLSYS_create answers null when memory runs out;
 * TVLSYS_destroy ignores null. TVLSYS_addModule passes harness-key instance 1. In C the
 * objects are opaque; TVLStatus and the enumerations are int32_t, truth values 16-bit 1 or 0. */
#ifndef COMMLIB_SYSTEM_TWINS_H
#define COMMLIB_SYSTEM_TWINS_H

#include <stdint.h>

#include "commlib/status.h"

#ifdef __cplusplus
#include "commlib/system.h"
extern "C" {
#else
typedef struct tvlSystem tvlSystem;
typedef struct tvlModule tvlModule;
typedef struct tvlPort tvlPort;
typedef int32_t _ToolFamilyEnum;
typedef int32_t _PasswordTypeEnum;
#endif

tvlSystem* TVLSYS_create(void);
void TVLSYS_destroy(tvlSystem* system);
TVLStatus TVLSYS_addModule(tvlSystem* system, uint16_t type, uint32_t address,
                           int32_t harnessKeyStatus, tvlModule** module);
void TVLSYS_clearModules(tvlSystem* system);
void TVLSYS_connect(tvlSystem* system, tvlPort* port);
TVLStatus TVLSYS_detect(tvlSystem* system, uint32_t mask);
void TVLSYS_disconnect(tvlSystem* system, tvlPort* port);
tvlModule* TVLSYS_findModule(tvlSystem* system, uint32_t address);
tvlModule* TVLSYS_findModuleType(tvlSystem* system, uint16_t type);
tvlPort* TVLSYS_getPort(tvlSystem* system);
int16_t TVLSYS_hasModule(tvlSystem* system, uint16_t type);
tvlModule* TVLSYS_module(tvlSystem* system, uint16_t index);
uint16_t TVLSYS_numModules(tvlSystem* system);
TVLStatus TVLSYS_pingModules(tvlSystem* system);
TVLStatus TVLSYS_removeModule(tvlSystem* system, uint32_t address);
TVLStatus TVLSYS_verify(tvlSystem* system);
int16_t TVLSYS_getIsVornConnection(tvlSystem* system);
_ToolFamilyEnum TVLSYS_getToolFamily(tvlSystem* system);
void TVLSYS_setIsDebugSession(tvlSystem* system, int16_t debug);
TVLStatus TVLSYS_setPassword(tvlSystem* system, _PasswordTypeEnum type, const char* text);
void TVLSYS_setSecurityLevel(tvlSystem* system, uint16_t level);
void TVLSYS_setToolFamily(tvlSystem* system, _ToolFamilyEnum family);
void TVLSYS_setToolID(tvlSystem* system, uint16_t id);
void TVLSYS_setToolInstance(tvlSystem* system, uint32_t instance);
void TVLSYS_setToolVersion(tvlSystem* system, uint32_t version);

#ifdef __cplusplus
}
#endif

#endif
