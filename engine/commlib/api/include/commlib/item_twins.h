/* The flat C functions of items (TVLITEM_), as libpelmar.so exports them. Each calls the
 * member of the same name and returns its result unchanged; the item (first argument) is
 * trusted. TVLITEM_getType answers the data type and TVLITEM_getSize the size of the item's
 * type; value and count pointers left null are not filled. In C the objects are opaque;
 * TVLStatus and the data type are int32_t, truth values 16-bit 1 or 0. */
#ifndef COMMLIB_ITEM_TWINS_H
#define COMMLIB_ITEM_TWINS_H

#include <stdint.h>

#include "commlib/status.h"

#ifdef __cplusplus
#include "commlib/item.h"
extern "C" {
#else
typedef struct tvlDependency tvlDependency;
typedef struct tvlGroup tvlGroup;
typedef struct tvlItem tvlItem;
typedef struct tvlValue tvlValue;
typedef int32_t TVLDataType;
#endif

int16_t TVLITEM_canRead(tvlItem* item);
int16_t TVLITEM_canWrite(tvlItem* item);
TVLStatus TVLITEM_checkReadDeps(tvlItem* item, uint16_t* count);
TVLStatus TVLITEM_checkWriteDeps(tvlItem* item, uint16_t* count);
TVLStatus TVLITEM_clearDesiredValue(tvlItem* item);
tvlDependency* TVLITEM_dependency(tvlItem* item, uint16_t position);
int16_t TVLITEM_getDecimal(tvlItem* item);
TVLStatus TVLITEM_getDesiredValue(tvlItem* item, tvlValue* value);
uint16_t TVLITEM_getDesiredValueCount(tvlItem* item);
tvlGroup* TVLITEM_getGroup(tvlItem* item);
TVLStatus TVLITEM_getMax(tvlItem* item, tvlValue* value, uint32_t* token);
TVLStatus TVLITEM_getMin(tvlItem* item, tvlValue* value, uint32_t* token);
double TVLITEM_getPrecision(tvlItem* item);
uint32_t TVLITEM_getReadInterval(tvlItem* item);
uint16_t TVLITEM_getReadPriority(tvlItem* item);
uint16_t TVLITEM_getSet(tvlItem* item);
uint32_t TVLITEM_getToken(tvlItem* item);
TVLDataType TVLITEM_getType(tvlItem* item);
uint16_t TVLITEM_getSize(tvlItem* item);
uint16_t TVLITEM_getUnits(tvlItem* item);
uint16_t TVLITEM_getUnitsFamily(tvlItem* item);
uint16_t TVLITEM_getUsage(tvlItem* item, uint16_t position);
TVLStatus TVLITEM_getValue(tvlItem* item, tvlValue* value);
int16_t TVLITEM_hasDesiredValue(tvlItem* item);
int16_t TVLITEM_hasUsage(tvlItem* item, uint16_t usage);
int16_t TVLITEM_hasValue(tvlItem* item);
uint16_t TVLITEM_numDependencies(tvlItem* item);
uint16_t TVLITEM_numUsages(tvlItem* item);
TVLStatus TVLITEM_read(tvlItem* item, uint32_t maximumAge);
TVLStatus TVLITEM_resolveWriteDeps(tvlItem* item);
TVLStatus TVLITEM_setDesiredValue(tvlItem* item, const tvlValue* value);
void TVLITEM_setReadPriority(tvlItem* item, uint16_t priority);
TVLStatus TVLITEM_write(tvlItem* item);

#ifdef __cplusplus
}
#endif

#endif
