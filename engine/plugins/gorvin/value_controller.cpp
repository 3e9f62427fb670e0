// Library values (class 2): the host's only way to make tvlValue objects, set and read them in
// each data type, compare them and ask their type. Every set function resets its target
// first, so the value takes the type and size of what it is given.
//
// Reading text or bytes receives into a buffer of the asked length cut to 1024 (a text value
// on the stack keeps 1023 bytes anyway); a refused read pushes an empty text. Setting text or
// bytes hands the library at most the popped value's bytes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "frame/value.h"
#include "tvl_interface.h"
#include "tvl_library.h"
#include "value_controllers.h"

namespace gorvin {
namespace {

constexpr const char* kValue = "tvlValue";
// The stored type that isValid takes as "holds nothing".
constexpr int32_t kTypeNone = 13;
constexpr uint16_t kReceiveLimit = 1024;
// As the length of a text to set, this means "up to the first zero byte". Elsewhere it is an
// ordinary large number, cut to the limit or to the bytes at hand.
constexpr uint16_t kUpToZero = 0xFFFF;

}  // namespace

CTvlValueController::CTvlValueController(CTvlInterface& face, HandleTable& table)
    : CListController(face, "CTvlValueController", table) {}

// Deletes the values the host never destroyed. The list is cleared only after the loop, since it
// holds the pointers being deleted.
CTvlValueController::~CTvlValueController() {
    for (void* object : objects()) tvl().deleteValue(static_cast<tvlValue*>(object));
    clear();
}

// Each branch pops its own arguments, the value's handle first. In the setters the handle is
// popped in a statement of its own, because C++ leaves the order of evaluation open between the
// arguments of one call and two pops there could swap.
void CTvlValueController::dispatch(uint16_t method) {
    switch (method) {
        case 1: return compare();
        case 2: return create();
        case 17: return destroy();
        case 19: return getType();
        case 20: return isValid();
        case 32: return getNumber<int8_t>("FUNCID_TVLVAL_GETVALUEC", frame::VALUE_TYPE_LONG);
        case 33: return getNumber<int16_t>("FUNCID_TVLVAL_GETVALUES", frame::VALUE_TYPE_LONG);
        case 34: return getNumber<int32_t>("FUNCID_TVLVAL_GETVALUEL", frame::VALUE_TYPE_ULONG);
        case 35: return getNumber<uint8_t>("FUNCID_TVLVAL_GETVALUEUC", frame::VALUE_TYPE_ULONG);
        case 36: return getNumber<uint16_t>("FUNCID_TVLVAL_GETVALUEUS", frame::VALUE_TYPE_ULONG);
        case 37: return getNumber<uint32_t>("FUNCID_TVLVAL_GETVALUEUL", frame::VALUE_TYPE_ULONG);
        case 38: return getReal<float>("FUNCID_TVLVAL_GETVALUEFL", frame::VALUE_TYPE_FLOAT);
        case 39: return getReal<double>("FUNCID_TVLVAL_GETVALUEDB", frame::VALUE_TYPE_DOUBLE);
        case 40: return getData(true);
        case 41: return getData(false);
        case 42: return getRelTime();
        case 43: {
            const uint32_t handle = popLong();
            runLine("FUNCID_TVLVAL_RESET");
            tvlValue* target = value(handle);
            callLine(kValue, handle, "reset");
            tvl().reset(target);
            returnLine(kValue, "reset");
            return;
        }
        case 44: return setFromValue();
        case 45: {
            const uint32_t handle = popLong();
            // The cast makes Number int8_t and so selects the library's signed overload: a popped
            // byte 0xFF is set as -1.
            return setNumber("FUNCID_TVLVAL_SETVALUEC", handle, static_cast<int8_t>(popByte()));
        }
        case 46: {
            const uint32_t handle = popLong();
            return setNumber("FUNCID_TVLVAL_SETVALUES", handle, static_cast<int16_t>(popShort()));
        }
        case 47: {
            const uint32_t handle = popLong();
            return setNumber("FUNCID_TVLVAL_SETVALUEL", handle, static_cast<int32_t>(popLong()));
        }
        case 48: {
            const uint32_t handle = popLong();
            return setNumber("FUNCID_TVLVAL_SETVALUEUC", handle, popByte());
        }
        case 49: {
            const uint32_t handle = popLong();
            return setNumber("FUNCID_TVLVAL_SETVALUEUS", handle, popShort());
        }
        case 50: {
            const uint32_t handle = popLong();
            return setNumber("FUNCID_TVLVAL_SETVALUEUL", handle, popLong());
        }
        case 51: {
            const uint32_t handle = popLong();
            return setNumber("FUNCID_TVLVAL_SETVALUEFL", handle, popFloat());
        }
        case 52: {
            const uint32_t handle = popLong();
            return setNumber("FUNCID_TVLVAL_SETVALUEDB", handle, popDouble());
        }
        case 53: return setData(true);
        case 54: return setData(false);
        case 55: {
            const uint32_t handle = popLong();
            const uint32_t timeHandle = popLong();
            runLine("FUNCID_TVLVAL_SETVALUERT");
            tvlValue* target = value(handle);
            // Both handles are looked up before the reset, so a lookup that throws leaves the
            // target's old value in place. The time is copied, and the relative time object itself
            // stays unchanged.
            const RelTime time = face().relTimeController().relTime(timeHandle);
            callLine(kValue, handle, "reset");
            tvl().reset(target);
            returnLine(kValue, "reset");
            const int32_t status = call(kValue, "setValue", [&] {
                return tvl().setValue(target, time);
            });
            pushLong(static_cast<uint32_t>(status));
            return;
        }
        default:
            invalidFunction();
    }
}

// The handle comes into being only with add(), so the call line before it carries 0. The new value
// is untyped and stays listed until destroy() or the destructor deletes it.
void CTvlValueController::create() {
    callLine(kValue, 0, "tvlValue");
    tvlValue* made = tvl().newValue();
    const uint32_t handle = add(made, made);
    returnLine(kValue, "tvlValue");
    runLine("FUNCID_TVLVAL_CREATE");
    pushLong(handle);
}

void CTvlValueController::destroy() {
    const uint32_t handle = popLong();
    runLine("FUNCID_TVLVAL_DESTROY");
    noFunctionLine(kValue, handle, "destroy");
    // The value leaves the list before it is deleted, so the destructor cannot delete it a second
    // time. Nothing is pushed, as this function has no result.
    tvl().deleteValue(static_cast<tvlValue*>(removeFromList(handle)));
}

// The first handle popped is the left operand. Neither value is changed.
void CTvlValueController::compare() {
    const uint32_t first = popLong();
    const uint32_t second = popLong();
    const tvlValue* a = value(first);
    const tvlValue* b = value(second);
    runLine("FUNCID_TVLVAL_COMPARE");
    const std::string member = "compare(" + std::to_string(first) + "," +
                               std::to_string(second) + ")";
    callLine(kValue, member.c_str());
    const int16_t result = tvl().compare(a, b);
    returnLine(kValue, "compare(pObject1,pObject2)");
    // The 16-bit result is widened with its sign, so -1 reaches the host as 0xFFFFFFFF and not as
    // 65535.
    pushLong(static_cast<uint32_t>(int32_t{result}));
}

// Pops the target first, then the source. Both are looked up before the reset, and unlike in set()
// the run line is written only after it.
void CTvlValueController::setFromValue() {
    const uint32_t target = popLong();
    const uint32_t source = popLong();
    tvlValue* to = value(target);
    const tvlValue* from = value(source);
    // The target is reset before the source is read: with one handle as both, the value
    // ends untyped.
    callLine(kValue, target, "reset");
    tvl().reset(to);
    returnLine(kValue, "reset");
    runLine("FUNCID_TVLVAL_SETVALUEV");
    callLine(kValue, target, "setValue");
    const int32_t status = tvl().setValue(to, from);
    returnLine(kValue, "setValue");
    pushLong(static_cast<uint32_t>(status));
}

void CTvlValueController::getType() {
    const uint32_t handle = popLong();
    runLine("FUNCID_TVLVAL_GETTYPE");
    const tvlValue* v = value(handle);
    callLine(kValue, handle, "getType");
    const ValueType type = tvl().normalType(v);
    returnLine(kValue, "getType");
    // Type first, then size, so the size lies on top of the stack. Both are the normalised form,
    // while isValid looks at the type as stored.
    pushLong(static_cast<uint32_t>(type.type));
    pushLong(type.size);
}

void CTvlValueController::isValid() {
    const uint32_t handle = popLong();
    runLine("FUNCID_TVLVAL_ISVALID");
    const tvlValue* v = value(handle);
    callLine(kValue, handle, "isValid");
    // A value fresh from create() is untyped and answers 0; it becomes valid once a set function
    // has given it a type.
    const bool valid = tvl().rawType(v) != kTypeNone;
    returnLine(kValue, "isValid");
    pushLong(valid ? 1 : 0);
}

// Number selects the library's getValue overload, and kind is the type under which the result goes
// onto the stack. The status is pushed first and the number above it, also when the read is
// refused.
template <class Number>
void CTvlValueController::getNumber(const char* funcId, int32_t kind) {
    const uint32_t handle = popLong();
    runLine(funcId);
    const tvlValue* v = value(handle);
    // Starts at 0 so that a read that writes nothing still pushes a defined number.
    Number number = 0;
    callLine(kValue, handle, "getValue");
    const int32_t status = tvl().getValue(v, number);
    returnLine(kValue, "getValue");
    pushLong(static_cast<uint32_t>(status));
    // Signed numbers widen with their sign.
    pushLong(kind, static_cast<uint32_t>(static_cast<int32_t>(number)));
}

template <class Real>
void CTvlValueController::getReal(const char* funcId, int32_t kind) {
    const uint32_t handle = popLong();
    // The exponent is signed: a popped 0xFFFE means -2.
    const auto exponent = static_cast<int16_t>(popShort());
    runLine(funcId);
    const tvlValue* v = value(handle);
    Real number = 0;
    callLine(kValue, handle, "getValue");
    const int32_t status = tvl().getValue(v, number, exponent);
    returnLine(kValue, "getValue");
    pushLong(static_cast<uint32_t>(status));
    pushReal(kind, number);
}

// Pushes the status, then the data. The value's type is asked as well, because the read itself
// does not tell how many bytes it delivered.
void CTvlValueController::getData(bool text) {
    const uint32_t handle = popLong();
    const uint16_t asked = popShort();
    runLine(text ? "FUNCID_TVLVAL_GETVALUET" : "FUNCID_TVLVAL_GETVALUEB");
    const tvlValue* v = value(handle);
    // A request for 5000 bytes becomes 1024. The buffer keeps its full size whatever was asked, so
    // its pointer is valid even for length 0.
    const uint16_t length = std::min(asked, kReceiveLimit);
    std::vector<uint8_t> buffer(kReceiveLimit, 0);
    callLine(kValue, handle, "getValue");
    const int32_t status = text ? tvl().getText(v, reinterpret_cast<char*>(buffer.data()), length)
                                : tvl().getBytes(v, buffer.data(), length);
    returnLine(kValue, "getValue");
    callLine(kValue, handle, "getType");
    const ValueType type = tvl().normalType(v);
    returnLine(kValue, "getType");
    pushLong(static_cast<uint32_t>(status));
    // A refused read wrote nothing into the buffer.
    const size_t count = status == 0 ? std::min<size_t>(type.size, length) : 0;
    pushBytes(buffer.data(), count);
}

void CTvlValueController::getRelTime() {
    const uint32_t handle = popLong();
    const uint32_t timeHandle = popLong();
    runLine("FUNCID_TVLVAL_GETVALUERT");
    const tvlValue* v = value(handle);
    // A reference, not a copy: the library writes straight into the object behind the time handle.
    // Only the status goes onto the stack, and the host reads the time through that handle.
    RelTime& time = face().relTimeController().relTime(timeHandle);
    callLine(kValue, handle, "getValue");
    const int32_t status = tvl().getValue(v, time);
    returnLine(kValue, "getValue");
    pushLong(static_cast<uint32_t>(status));
}

// The common path of the number, text and byte setters. Callers must have popped all arguments
// already, and body makes the one setValue call and returns its status, which is the only result.
// The handle is looked up before the reset. Nothing brings the old value back if the library then
// refuses the new one.
template <class Set>
void CTvlValueController::set(const char* funcId, uint32_t handle, Set&& body) {
    runLine(funcId);
    tvlValue* target = value(handle);
    callLine(kValue, handle, "reset");
    tvl().reset(target);
    returnLine(kValue, "reset");
    callLine(kValue, handle, "setValue");
    const int32_t status = body(target);
    returnLine(kValue, "setValue");
    pushLong(static_cast<uint32_t>(status));
}

// The deduced Number decides which setValue overload runs, and with it the type the value takes,
// so callers cast to the exact C type first.
template <class Number>
void CTvlValueController::setNumber(const char* funcId, uint32_t handle, Number number) {
    set(funcId, handle, [&](tvlValue* v) { return tvl().setValue(v, number); });
}

// Pops the handle, the data and then the length. The data must be complete in bytes before set()
// runs, since the lambda holds it by reference.
void CTvlValueController::setData(bool text) {
    const uint32_t handle = popLong();
    std::vector<uint8_t> bytes = popBytes();
    const uint16_t asked = popShort();
    // The library never reads past the popped bytes: 0xFFFF on a text ends at its first zero
    // or at its end, any other length at most at its end.
    size_t length = bytes.size();
    if (text && asked == kUpToZero) {
        // The bytes 'A', 'B', 0, 'C' give length 2. Without a zero, find returns the end and the
        // whole size counts.
        length = static_cast<size_t>(std::find(bytes.begin(), bytes.end(), 0) - bytes.begin());
    } else {
        // A length of 10 with 4 popped bytes gives 4. The result never exceeds asked, so the
        // 16-bit cast below loses nothing in this branch.
        length = std::min<size_t>(asked, bytes.size());
    }
    // Appended after the length is fixed, so the extra zero is not counted. It ends the text and
    // gives even an empty input a real buffer to point to.
    bytes.push_back(0);
    const auto count = static_cast<uint16_t>(length);
    set(text ? "FUNCID_TVLVAL_SETVALUET" : "FUNCID_TVLVAL_SETVALUEB", handle,
        [&](tvlValue* v) {
            return text ? tvl().setText(v, reinterpret_cast<const char*>(bytes.data()), count)
                        : tvl().setBytes(v, bytes.data(), count);
        });
}

}  // namespace gorvin
