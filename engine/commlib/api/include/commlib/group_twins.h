/* The flat C functions of groups (TVLGRP_), as libpelmar.so exports them. Each calls the
 * member of the same name and returns its result unchanged; the object (first argument) is
 * trusted. TVLGRP_getItemValue fills the caller's value; TVLGRP_getModule answers a pointer.
 * In C the objects are opaque; TVLStatus is int32_t, truth values 16-bit 1 or 0. */
#ifndef COMMLIB_GROUP_TWINS_H
#define COMMLIB_GROUP_TWINS_H

#include <stdint.h>

#include "commlib/status.h"

#ifdef __cplusplus
#include "commlib/group.h"
#include "commlib/item.h"
#include "commlib/module.h"
extern "C" {
#else
typedef struct tvlGroup tvlGroup;
typedef struct tvlItem tvlItem;
typedef struct tvlModule tvlModule;
typedef struct tvlValue tvlValue;
#endif

TVLStatus TVLGRP_addAllItems(tvlGroup* group);
TVLStatus TVLGRP_addItem(tvlGroup* group, uint32_t token, tvlItem** item);
TVLStatus TVLGRP_addItemsWithUsage(tvlGroup* group, uint16_t usage);
TVLStatus TVLGRP_checkReadDeps(tvlGroup* group, uint16_t* count);
void TVLGRP_clearItems(tvlGroup* group);
tvlItem* TVLGRP_findItem(tvlGroup* group, uint32_t token);
uint16_t TVLGRP_getArrayToken(tvlGroup* group);
TVLStatus TVLGRP_getItemValue(tvlGroup* group, uint32_t token, tvlValue* value);
tvlModule* TVLGRP_getModule(tvlGroup* group);
tvlItem* TVLGRP_item(tvlGroup* group, uint16_t position);
uint16_t TVLGRP_numItems(tvlGroup* group);
TVLStatus TVLGRP_read(tvlGroup* group, uint32_t maximumAge, uint16_t level);
TVLStatus TVLGRP_removeItem(tvlGroup* group, uint32_t token);
void TVLGRP_setReadPriorities(tvlGroup* group, uint16_t priority);
TVLStatus TVLGRP_sortItemsByName(tvlGroup* group, uint16_t language, int16_t descending);
TVLStatus TVLGRP_sortItemsByToken(tvlGroup* group, int16_t descending);

#ifdef __cplusplus
}
#endif

#endif
