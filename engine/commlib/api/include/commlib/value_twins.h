/* The flat C functions of values and relative times, and the library's version number, as
 * libpelmar.so exports them (unmangled names, C calling convention). A C caller cannot
 * construct a value, so the create functions make one on the heap and the destroy functions
 * free it (a null pointer is ignored).
 *
 * Each function calls the member of the same meaning (commlib/value.h) and returns its result
 * unchanged. The object (first argument) is trusted, as the members trust `this`. A null
 * value or time pointer given as an argument to read from is refused with TVL_INV_TYPE, and
 * so is a null out-pointer; the create functions that copy (createV, createRT) return null for
 * a null source, as they do when memory runs out.
 *
 * In C, tvlValue and tvlRelTime are opaque, TVLStatus and TVLDataType are int32_t and truth
 * values are 16-bit 1 or 0. */
#ifndef COMMLIB_VALUE_TWINS_H
#define COMMLIB_VALUE_TWINS_H

#include <stdint.h>

#include "commlib/data_type.h"
#include "commlib/status.h"

#ifdef __cplusplus
#include "commlib/rel_time.h"
#include "commlib/value.h"
extern "C" {
#else
typedef struct tvlValue tvlValue;
typedef struct tvlRelTime tvlRelTime;
#endif

/* The library's version number. */
#define TVL_LIBRARY_VERSION 0x03000600u
uint32_t tvlLibraryVersion(void);

/* ---- Creating and freeing values ---------------------------------------------------------- */
tvlValue* TVLVAL_create(void);
tvlValue* TVLVAL_createV(const tvlValue* source);
tvlValue* TVLVAL_createTY(TVLDataType type, int16_t size);
tvlValue* TVLVAL_createC(int8_t value);
tvlValue* TVLVAL_createS(int16_t value);
tvlValue* TVLVAL_createL(int32_t value);
tvlValue* TVLVAL_createUC(uint8_t value);
tvlValue* TVLVAL_createUS(uint16_t value);
tvlValue* TVLVAL_createUL(uint32_t value);
tvlValue* TVLVAL_createFL(float value);
tvlValue* TVLVAL_createDB(double value);
tvlValue* TVLVAL_createT(const char* text, uint16_t length);
tvlValue* TVLVAL_createB(const uint8_t* bytes, uint16_t length);
tvlValue* TVLVAL_createRT(const tvlRelTime* time);
tvlValue* TVLVAL_createP(void* pointer);
void TVLVAL_destroy(tvlValue* value);

/* ---- Queries and conversions ----------------------------------------------------------------- */
int16_t TVLVAL_compare(const tvlValue* value, const tvlValue* other);
uint16_t TVLVAL_getSize(const tvlValue* value);
TVLDataType TVLVAL_getType(const tvlValue* value);
int16_t TVLVAL_isValid(const tvlValue* value);
/* setType gives no status: the result is always TVL_NO_ERROR. */
TVLStatus TVLVAL_setType(tvlValue* value, TVLDataType type, int16_t size);
void TVLVAL_reset(tvlValue* value);

int8_t TVLVAL_asInt8(const tvlValue* value);
int16_t TVLVAL_asInt16(const tvlValue* value);
int32_t TVLVAL_asInt32(const tvlValue* value);
uint8_t TVLVAL_asUint8(const tvlValue* value);
uint16_t TVLVAL_asUint16(const tvlValue* value);
uint32_t TVLVAL_asUint32(const tvlValue* value);
float TVLVAL_asFloat(const tvlValue* value, int16_t scale);
double TVLVAL_asDouble(const tvlValue* value, int16_t scale);
void* TVLVAL_asPointer(const tvlValue* value);
const char* TVLVAL_asText(const tvlValue* value);
const uint8_t* TVLVAL_asBinary(const tvlValue* value);

TVLStatus TVLVAL_getValueC(const tvlValue* value, int8_t* out);
TVLStatus TVLVAL_getValueS(const tvlValue* value, int16_t* out);
TVLStatus TVLVAL_getValueL(const tvlValue* value, int32_t* out);
TVLStatus TVLVAL_getValueUC(const tvlValue* value, uint8_t* out);
TVLStatus TVLVAL_getValueUS(const tvlValue* value, uint16_t* out);
TVLStatus TVLVAL_getValueUL(const tvlValue* value, uint32_t* out);
TVLStatus TVLVAL_getValueFL(const tvlValue* value, float* out, int16_t scale);
TVLStatus TVLVAL_getValueDB(const tvlValue* value, double* out, int16_t scale);
TVLStatus TVLVAL_getValueRT(const tvlValue* value, tvlRelTime* out);
TVLStatus TVLVAL_getValueP(const tvlValue* value, void** out);
TVLStatus TVLVAL_getValueT(const tvlValue* value, char* buffer, uint16_t length);
TVLStatus TVLVAL_getValueB(const tvlValue* value, uint8_t* buffer, uint16_t length);

/* ---- Setting --------------------------------------------------------------------------------- */
TVLStatus TVLVAL_setValueV(tvlValue* value, const tvlValue* source);
/* Each builds a temporary value as the matching create function, then copies it in. */
TVLStatus TVLVAL_setValueC(tvlValue* value, int8_t number);
TVLStatus TVLVAL_setValueS(tvlValue* value, int16_t number);
TVLStatus TVLVAL_setValueL(tvlValue* value, int32_t number);
TVLStatus TVLVAL_setValueUC(tvlValue* value, uint8_t number);
TVLStatus TVLVAL_setValueUS(tvlValue* value, uint16_t number);
TVLStatus TVLVAL_setValueUL(tvlValue* value, uint32_t number);
TVLStatus TVLVAL_setValueFL(tvlValue* value, float number);
TVLStatus TVLVAL_setValueDB(tvlValue* value, double number);
TVLStatus TVLVAL_setValueRT(tvlValue* value, const tvlRelTime* time);
TVLStatus TVLVAL_setValueP(tvlValue* value, void* pointer);
TVLStatus TVLVAL_setValueT(tvlValue* value, const char* text, uint16_t length);
TVLStatus TVLVAL_setValueB(tvlValue* value, const uint8_t* bytes, uint16_t length);

TVLStatus TVLVAL_parse(tvlValue* value, const char* text, const char** end);
/* flags as tvlValue::print: 1 value, 2 type name, 4/8/16 hexadecimal or octal integers. */
void TVLVAL_print(const tvlValue* value, char* buffer, uint16_t length, uint16_t flags);

/* ---- Relative times ------------------------------------------------------------------------- */
tvlRelTime* TVLRELT_create(int32_t seconds, int16_t milliseconds);
void TVLRELT_destroy(tvlRelTime* time);
int32_t TVLRELT_seconds(const tvlRelTime* time);
int16_t TVLRELT_milliseconds(const tvlRelTime* time);
int32_t TVLRELT_setSeconds(tvlRelTime* time, int32_t seconds);
int16_t TVLRELT_setMilliseconds(tvlRelTime* time, int16_t milliseconds);
void TVLRELT_normalize(tvlRelTime* time);

#ifdef __cplusplus
}
#endif

#endif
