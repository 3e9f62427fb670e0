/*
 * Carries the plug-in's value calls over to the library's tvlValue and tvlRelTime and returns the
 * library's status unchanged. Integers pass through a variable of the C type the library declares,
 * since the fixed-width types need not be the same types; scalars are set by building a temporary
 * tvlValue and copying it into the target. The object keeps no state of its own, and the pointers
 * are used without a null test, so callers must pass live values.
 */
#include "library_values.h"

#include "commlib/rel_time.h"
#include "commlib/value.h"

namespace gorvin {
namespace {

// Reads the number in the library's C type and hands it out in ours.
template <class LibraryType, class Number>
int32_t readAs(const tvlValue* value, Number& number) {
    // Starts at 0 because the next step copies it out whatever the status is: if the library fails
    // without writing, the caller's number becomes 0 and does not keep its old content.
    LibraryType v = 0;
    const int32_t status = value->getValue(v);
    // A long has 64 bits on some platforms while int32_t has 32, so the cast can narrow: a v of
    // 4294967297 would come out as 1.
    number = static_cast<Number>(v);
    return status;
}

// Sets the target from a temporary the library's scalar constructor built.
int32_t setFrom(tvlValue* target, const tvlValue& temporary) {
    // The temporary lives until this call has returned, so the target must have taken over what it
    // needs by then. It is the same overload that sets one value from another.
    return target->setValue(temporary);
}

}  // namespace

tvlValue* LibraryValues::newValue() {
    return new tvlValue();
}

void LibraryValues::deleteValue(tvlValue* value) {
    delete value;
}

void LibraryValues::reset(tvlValue* value) {
    value->reset();
}

int32_t LibraryValues::rawType(const tvlValue* value) {
    // The type as it is stored, without the normal() step that normalType adds, so the two can
    // answer differently for one value.
    return value->getRawType().type;
}

ValueType LibraryValues::normalType(const tvlValue* value) {
    const tvlTypeSize type = value->getRawType().normal();
    // The size comes first here, to match the order of ValueType's fields.
    return {type.size, type.type};
}

int16_t LibraryValues::compare(const tvlValue* a, const tvlValue* b) {
    return tvlValue::compare(*a, *b);
}

int32_t LibraryValues::getValue(const tvlValue* value, int8_t& number) {
    return readAs<signed char>(value, number);
}

int32_t LibraryValues::getValue(const tvlValue* value, int16_t& number) {
    return readAs<short>(value, number);
}

int32_t LibraryValues::getValue(const tvlValue* value, int32_t& number) {
    return readAs<long>(value, number);
}

int32_t LibraryValues::getValue(const tvlValue* value, uint8_t& number) {
    return readAs<unsigned char>(value, number);
}

int32_t LibraryValues::getValue(const tvlValue* value, uint16_t& number) {
    return readAs<unsigned short>(value, number);
}

int32_t LibraryValues::getValue(const tvlValue* value, uint32_t& number) {
    return readAs<unsigned long>(value, number);
}

int32_t LibraryValues::getValue(const tvlValue* value, float& number, int16_t exponent) {
    // float is the same type on both sides, so the library writes straight into the caller's
    // variable. Unlike with readAs, a failure that writes nothing leaves the old number there.
    return value->getValue(number, exponent);
}

int32_t LibraryValues::getValue(const tvlValue* value, double& number, int16_t exponent) {
    return value->getValue(number, exponent);
}

int32_t LibraryValues::getText(const tvlValue* value, char* buffer, uint16_t length) {
    // The pointer type picks the library's overload: char* reads text, while the unsigned char* in
    // getBytes reads bytes.
    return value->getValue(buffer, length);
}

int32_t LibraryValues::getBytes(const tvlValue* value, uint8_t* buffer, uint16_t length) {
    return value->getValue(static_cast<unsigned char*>(buffer), length);
}

int32_t LibraryValues::getValue(const tvlValue* value, RelTime& time) {
    // Starts from the caller's time, so if the library fails without writing, the caller gets the
    // same time back and not zero.
    tvlRelTime v(time.seconds, time.milliseconds);
    const int32_t status = value->getValue(v);
    time = {v.seconds, v.milliseconds};
    return status;
}

int32_t LibraryValues::setValue(tvlValue* target, const tvlValue* source) {
    return target->setValue(*source);
}

int32_t LibraryValues::setValue(tvlValue* target, int8_t number) {
    return setFrom(target, tvlValue(static_cast<signed char>(number)));
}

int32_t LibraryValues::setValue(tvlValue* target, int16_t number) {
    return setFrom(target, tvlValue(static_cast<short>(number)));
}

int32_t LibraryValues::setValue(tvlValue* target, int32_t number) {
    // The cast names the constructor that is meant. int32_t is usually int, which could match
    // several of the number constructors equally well.
    return setFrom(target, tvlValue(static_cast<long>(number)));
}

int32_t LibraryValues::setValue(tvlValue* target, uint8_t number) {
    return setFrom(target, tvlValue(static_cast<unsigned char>(number)));
}

int32_t LibraryValues::setValue(tvlValue* target, uint16_t number) {
    return setFrom(target, tvlValue(static_cast<unsigned short>(number)));
}

int32_t LibraryValues::setValue(tvlValue* target, uint32_t number) {
    return setFrom(target, tvlValue(static_cast<unsigned long>(number)));
}

int32_t LibraryValues::setValue(tvlValue* target, float number) {
    return setFrom(target, tvlValue(number));
}

int32_t LibraryValues::setValue(tvlValue* target, double number) {
    return setFrom(target, tvlValue(number));
}

int32_t LibraryValues::setValue(tvlValue* target, const RelTime& time) {
    // The time is passed on as given; a caller that wants it normalized calls normalize first.
    return setFrom(target, tvlValue(tvlRelTime(time.seconds, time.milliseconds)));
}

int32_t LibraryValues::setText(tvlValue* target, const char* text, uint16_t length) {
    return target->setValue(text, length);
}

int32_t LibraryValues::setBytes(tvlValue* target, const uint8_t* bytes, uint16_t length) {
    return target->setValue(static_cast<const unsigned char*>(bytes), length);
}

// Works in place: the fields go into a tvlRelTime, the library normalizes that, and both are
// copied back. There is no status to test.
void LibraryValues::normalize(RelTime& time) {
    tvlRelTime v(time.seconds, time.milliseconds);
    v.normalize();
    time = {v.seconds, v.milliseconds};
}

}  // namespace gorvin
