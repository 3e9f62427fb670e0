/* The flat C functions of arrays (TVLARR_), as libpelmar.so exports them. Each calls the
 * member of the same name and returns its result unchanged; the object (first argument) is
 * trusted. TVLARR_search takes the value by pointer and answers TVL_INV_TYPE for a null one;
 * TVLARR_grp answers the array as its group, for the TVLGRP_ functions. In C the objects are
 * opaque; TVLStatus is int32_t, truth values 16-bit 1 or 0. */
#ifndef COMMLIB_ARRAY_TWINS_H
#define COMMLIB_ARRAY_TWINS_H

#include <stdint.h>

#include "commlib/status.h"

#ifdef __cplusplus
#include "commlib/array.h"
extern "C" {
#else
typedef struct tvlArray tvlArray;
typedef struct tvlGroup tvlGroup;
typedef struct tvlValue tvlValue;
#endif

uint16_t TVLARR_getArraySize(tvlArray* array);
uint16_t TVLARR_maxDimension(tvlArray* array);
uint16_t TVLARR_maxIndex(tvlArray* array, uint16_t dimension);
uint16_t TVLARR_getIndex(tvlArray* array, uint16_t dimension);
TVLStatus TVLARR_setIndex(tvlArray* array, uint16_t index, uint16_t dimension);
TVLStatus TVLARR_nextIndex(tvlArray* array, uint16_t dimension);
uint16_t TVLARR_getLinearIndex(tvlArray* array);
TVLStatus TVLARR_setLinearIndex(tvlArray* array, uint16_t linear);
TVLStatus TVLARR_nextLinearIndex(tvlArray* array);
TVLStatus TVLARR_search(tvlArray* array, uint32_t token, const tvlValue* value, uint16_t dimension);
uint16_t TVLARR_numFeatures(tvlArray* array);
uint16_t TVLARR_getFeature(tvlArray* array, uint16_t position);
int16_t TVLARR_inFeature(tvlArray* array, uint16_t feature);
tvlGroup* TVLARR_grp(tvlArray* array);

#ifdef __cplusplus
}
#endif

#endif
