// The flat C functions of values: see commlib/value_twins.h.
#include "commlib/value_twins.h"

#include <new>

namespace {

// Args are taken by value, so the static type of each argument picks the tvlValue constructor.
// That is why the creators below cast first: changing a cast would change the kind of value made.
// When memory for the object runs out, nothrow new gives null instead of throwing, and the
// creators pass that null on to the C caller.
template <class... Args>
tvlValue* make(Args... args) {
    return new (std::nothrow) tvlValue(args...);
}

// Reads through the member into a variable of the member's type, then hands the result out
// in the fixed-width type of the C face.
template <class Member, class Out>
TVLStatus readInto(const tvlValue* value, Out* out) {
    // This test comes before value is touched, so a null out yields TVL_INV_TYPE whatever value
    // is.
    if (out == nullptr) return TVL_INV_TYPE;
    // Zeroing v matters on failure: *out is written whatever the status, so if getValue leaves v
    // alone the caller reads 0 and not an indeterminate number.
    Member v{};
    const TVLStatus status = value->getValue(v);
    *out = Out(v);
    // The caller must look at the status, since a 0 in *out can be a real value or the result of a
    // failed read.
    return status;
}

}  // namespace

extern "C" {

tvlValue* TVLVAL_create(void) {
    return make();
}
tvlValue* TVLVAL_createV(const tvlValue* source) {
    // A null source and a failed allocation both come back as null, so the caller cannot tell them
    // apart.
    return source != nullptr ? make(*source) : nullptr;
}
tvlValue* TVLVAL_createTY(TVLDataType type, int16_t size) {
    return make(tvlTypeSize(type, size));
}
tvlValue* TVLVAL_createC(int8_t value) {
    return make(static_cast<signed char>(value));
}
tvlValue* TVLVAL_createS(int16_t value) {
    return make(short(value));
}
tvlValue* TVLVAL_createL(int32_t value) {
    // int32_t need not be the same type as long, so the cast names the long constructor outright
    // and avoids an ambiguous or different overload.
    return make(long(value));
}
tvlValue* TVLVAL_createUC(uint8_t value) {
    return make(static_cast<unsigned char>(value));
}
tvlValue* TVLVAL_createUS(uint16_t value) {
    return make(static_cast<unsigned short>(value));
}
tvlValue* TVLVAL_createUL(uint32_t value) {
    return make(static_cast<unsigned long>(value));
}
tvlValue* TVLVAL_createFL(float value) {
    return make(value);
}
tvlValue* TVLVAL_createDB(double value) {
    return make(value);
}
tvlValue* TVLVAL_createT(const char* text, uint16_t length) {
    return make(text, length);
}
tvlValue* TVLVAL_createB(const uint8_t* bytes, uint16_t length) {
    return make(static_cast<const unsigned char*>(bytes), length);
}
tvlValue* TVLVAL_createRT(const tvlRelTime* time) {
    // The time is dereferenced only after the null test; a null time creates no value.
    return time != nullptr ? make(*time) : nullptr;
}
tvlValue* TVLVAL_createP(void* pointer) {
    return make(pointer);
}
// Takes a pointer obtained from one of the create functions, once only. Null is accepted, because
// delete ignores it.
void TVLVAL_destroy(tvlValue* value) {
    delete value;
}

// value must not be null, as it is dereferenced at once. A null other gives 1 without any
// comparison.
int16_t TVLVAL_compare(const tvlValue* value, const tvlValue* other) {
    return other != nullptr ? tvlValue::compare(*value, *other) : 1;
}
uint16_t TVLVAL_getSize(const tvlValue* value) {
    return value->getType().size;
}
TVLDataType TVLVAL_getType(const tvlValue* value) {
    return value->getType().type;
}
int16_t TVLVAL_isValid(const tvlValue* value) {
    return value->isValid();
}
// The status is fixed: setType reports nothing here, so TVL_NO_ERROR does not show that the type
// and size were accepted.
TVLStatus TVLVAL_setType(tvlValue* value, TVLDataType type, int16_t size) {
    value->setType(tvlTypeSize(type, size));
    return TVL_NO_ERROR;
}
void TVLVAL_reset(tvlValue* value) {
    value->reset();
}

int8_t TVLVAL_asInt8(const tvlValue* value) {
    return value->asInt8();
}
int16_t TVLVAL_asInt16(const tvlValue* value) {
    return value->asInt16();
}
int32_t TVLVAL_asInt32(const tvlValue* value) {
    // long is 64 bits wide on some platforms; the cast brings the result to the 32 bits that the C
    // signature promises.
    return int32_t(value->asInt32());
}
uint8_t TVLVAL_asUint8(const tvlValue* value) {
    return value->asUint8();
}
uint16_t TVLVAL_asUint16(const tvlValue* value) {
    return value->asUint16();
}
uint32_t TVLVAL_asUint32(const tvlValue* value) {
    return uint32_t(value->asUint32());
}
float TVLVAL_asFloat(const tvlValue* value, int16_t scale) {
    return value->asFloat(scale);
}
double TVLVAL_asDouble(const tvlValue* value, int16_t scale) {
    return value->asDouble(scale);
}
void* TVLVAL_asPointer(const tvlValue* value) {
    return value->asPointer();
}
const char* TVLVAL_asText(const tvlValue* value) {
    return value->asText();
}
const uint8_t* TVLVAL_asBinary(const tvlValue* value) {
    return value->asBinary();
}

TVLStatus TVLVAL_getValueC(const tvlValue* value, int8_t* out) {
    return readInto<signed char>(value, out);
}
TVLStatus TVLVAL_getValueS(const tvlValue* value, int16_t* out) {
    return readInto<short>(value, out);
}
TVLStatus TVLVAL_getValueL(const tvlValue* value, int32_t* out) {
    // getValue is called with a long, and only then is the number narrowed to int32_t. Passing
    // *out straight through would not work where int32_t is a plain int.
    return readInto<long>(value, out);
}
TVLStatus TVLVAL_getValueUC(const tvlValue* value, uint8_t* out) {
    return readInto<unsigned char>(value, out);
}
TVLStatus TVLVAL_getValueUS(const tvlValue* value, uint16_t* out) {
    return readInto<unsigned short>(value, out);
}
TVLStatus TVLVAL_getValueUL(const tvlValue* value, uint32_t* out) {
    return readInto<unsigned long>(value, out);
}
TVLStatus TVLVAL_getValueFL(const tvlValue* value, float* out, int16_t scale) {
    // float is the same type on both sides, so getValue writes into *out directly. Unlike the
    // integer readers, nothing zeroes the output first.
    return out != nullptr ? value->getValue(*out, scale) : TVL_INV_TYPE;
}
TVLStatus TVLVAL_getValueDB(const tvlValue* value, double* out, int16_t scale) {
    return out != nullptr ? value->getValue(*out, scale) : TVL_INV_TYPE;
}
TVLStatus TVLVAL_getValueRT(const tvlValue* value, tvlRelTime* out) {
    return out != nullptr ? value->getValue(*out) : TVL_INV_TYPE;
}
TVLStatus TVLVAL_getValueP(const tvlValue* value, void** out) {
    return out != nullptr ? value->getValue(*out) : TVL_INV_TYPE;
}
TVLStatus TVLVAL_getValueT(const tvlValue* value, char* buffer, uint16_t length) {
    // The buffer goes on unchecked, with no null test as in the scalar readers, so buffer and
    // length must describe the same storage.
    return value->getValue(buffer, length);
}
TVLStatus TVLVAL_getValueB(const tvlValue* value, uint8_t* buffer, uint16_t length) {
    return value->getValue(static_cast<unsigned char*>(buffer), length);
}

TVLStatus TVLVAL_setValueV(tvlValue* value, const tvlValue* source) {
    return source != nullptr ? value->setValue(*source) : TVL_INV_TYPE;
}
TVLStatus TVLVAL_setValueC(tvlValue* value, int8_t number) {
    // The number is wrapped in a temporary tvlValue, so the scalar setters go through the same
    // setValue overload as TVLVAL_setValueV.
    return value->setValue(tvlValue(static_cast<signed char>(number)));
}
TVLStatus TVLVAL_setValueS(tvlValue* value, int16_t number) {
    return value->setValue(tvlValue(short(number)));
}
TVLStatus TVLVAL_setValueL(tvlValue* value, int32_t number) {
    return value->setValue(tvlValue(long(number)));
}
TVLStatus TVLVAL_setValueUC(tvlValue* value, uint8_t number) {
    return value->setValue(tvlValue(static_cast<unsigned char>(number)));
}
TVLStatus TVLVAL_setValueUS(tvlValue* value, uint16_t number) {
    return value->setValue(tvlValue(static_cast<unsigned short>(number)));
}
TVLStatus TVLVAL_setValueUL(tvlValue* value, uint32_t number) {
    return value->setValue(tvlValue(static_cast<unsigned long>(number)));
}
TVLStatus TVLVAL_setValueFL(tvlValue* value, float number) {
    return value->setValue(tvlValue(number));
}
TVLStatus TVLVAL_setValueDB(tvlValue* value, double number) {
    return value->setValue(tvlValue(number));
}
TVLStatus TVLVAL_setValueRT(tvlValue* value, const tvlRelTime* time) {
    // The null test must precede the temporary, which is built from *time.
    return time != nullptr ? value->setValue(tvlValue(*time)) : TVL_INV_TYPE;
}
TVLStatus TVLVAL_setValueP(tvlValue* value, void* pointer) {
    return value->setValue(tvlValue(pointer));
}
TVLStatus TVLVAL_setValueT(tvlValue* value, const char* text, uint16_t length) {
    // Text and binary skip the temporary and hand pointer and length to their own setValue
    // overloads.
    return value->setValue(text, length);
}
TVLStatus TVLVAL_setValueB(tvlValue* value, const uint8_t* bytes, uint16_t length) {
    return value->setValue(static_cast<const unsigned char*>(bytes), length);
}

TVLStatus TVLVAL_parse(tvlValue* value, const char* text, const char** end) {
    return value->parse(text, end);
}
void TVLVAL_print(const tvlValue* value, char* buffer, uint16_t length, uint16_t flags) {
    value->print(buffer, length, flags);
}

}  // extern "C"
