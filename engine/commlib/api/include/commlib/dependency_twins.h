/* The flat C functions of dependencies (TVLDEP_), as libpelmar.so exports them. Each calls
 * the member of the same name and returns its result unchanged; the dependency (first
 * argument) is trusted. TVLDEP_getItem answers the guarded item by pointer. In C the objects
 * are opaque; TVLStatus and the three enumerations are int32_t. */
#ifndef COMMLIB_DEPENDENCY_TWINS_H
#define COMMLIB_DEPENDENCY_TWINS_H

#include <stdint.h>

#include "commlib/status.h"

#ifdef __cplusplus
#include "commlib/dependency.h"
extern "C" {
#else
typedef struct tvlDependency tvlDependency;
typedef struct tvlItem tvlItem;
typedef int32_t TVLDepRule;
typedef int32_t TVLComType;
typedef int32_t TVLBlocking;
#endif

TVLStatus TVLDEP_check(tvlDependency* dependency);
void TVLDEP_enforce(tvlDependency* dependency);
TVLStatus TVLDEP_ignore(tvlDependency* dependency, uint32_t key);
TVLBlocking TVLDEP_isBlocking(tvlDependency* dependency);
TVLDepRule TVLDEP_getRule(tvlDependency* dependency);
TVLComType TVLDEP_getComType(tvlDependency* dependency);
uint32_t TVLDEP_getRefToken(tvlDependency* dependency);
tvlItem* TVLDEP_getRefItem(tvlDependency* dependency);
tvlItem* TVLDEP_getItem(tvlDependency* dependency);

#ifdef __cplusplus
}
#endif

#endif
