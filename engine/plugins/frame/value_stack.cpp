// The value stack: creating values from host data, the host's push and pop with their
// conversions, and the stack rule.
#include <cstring>

#include "base/loader_calls.h"
#include "frame/interface_exception.h"
#include "frame/plugin_interface.h"

namespace frame {
namespace {

using sarabel::kErrorGeneral;
using sarabel::kErrorStack;

// Writing byte by byte keeps the order fixed and needs no alignment of the host's buffer. For
// 0x12345678 and two bytes it writes 78 56.
void writeLittleEndian(void* buffer, uint32_t value, int bytes) {
    auto* out = static_cast<uint8_t*>(buffer);
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// Validates everything before reading the data. The length counts only for the bytes type, where
// -1 means a text ended by its zero; the numeric types read 1, 2, 4 or 8 bytes whatever length
// says.
std::unique_ptr<CValue> CPluginInterface::createValue(int32_t typeCode, const void* data,
                                                      int32_t length) const {
    bool knownCode = typeCode == sarabel::kTypeBytes || typeCode == sarabel::kTypeUInt8 ||
                     typeCode == sarabel::kTypeUInt16 || typeCode == sarabel::kTypeUInt32 ||
                     typeCode == sarabel::kTypeDouble;
    if (!knownCode)
        throw CInterfaceException(
            kErrorGeneral, message("createValue", formatText("invalid data type %d", typeCode)));
    if (typeCode == sarabel::kTypeBytes && length < -1)
        throw CInterfaceException(kErrorGeneral,
                                  message("createValue", formatText("invalid length %d", length)));
    // An empty block is the one case in which a null pointer is allowed.
    bool empty = typeCode == sarabel::kTypeBytes && length == 0;
    if (data == nullptr && !empty)
        throw CInterfaceException(kErrorGeneral, message("createValue", "no data"));
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (typeCode) {
        case sarabel::kTypeBytes:
            return std::make_unique<CStringValue>(data, length);
        case sarabel::kTypeUInt8:
            return std::make_unique<CLongValue>(VALUE_TYPE_UCHAR, bytes[0]);
        case sarabel::kTypeUInt16: {
            uint16_t v;
            // Copied rather than read through a cast pointer, because the host's data may not be
            // aligned.
            std::memcpy(&v, data, sizeof v);
            return std::make_unique<CLongValue>(VALUE_TYPE_USHORT, v);
        }
        case sarabel::kTypeUInt32: {
            uint32_t v;
            std::memcpy(&v, data, sizeof v);
            return std::make_unique<CLongValue>(VALUE_TYPE_ULONG, v);
        }
        // Only the double code can arrive here, since unknown codes were refused at the top.
        default: {
            double v;
            std::memcpy(&v, data, sizeof v);
            return std::make_unique<CDoubleValue>(VALUE_TYPE_DOUBLE, v);
        }
    }
}

KAVO_CALLS_LOADED_CODE CValue& CPluginInterface::Push(int32_t typeCode, const void* data,
                                                      int32_t length) {
    // While an add-in is active the value goes to its stack, not to this one. A local copy is held
    // so there is an object to return; that reference ends with the next Push or Pop made in this
    // state.
    if (addInActive_) {
        heldAddInValue_.reset();
        // Built before the add-in is called, so invalid data throws without reaching it.
        heldAddInValue_ = createValue(typeCode, data, length);
        int32_t result = addIn_.push(typeCode, data, length);
        if (result != 0)
            throw CInterfaceException(kErrorGeneral,
                                      message("Push", formatText("AddIn error %d", result)));
        return *heldAddInValue_;
    }
    std::unique_ptr<CValue> value = createValue(typeCode, data, length);
    // The reference is taken before the move. Only ownership changes hands, so it stays valid
    // while the element is on the stack.
    CValue& pushed = *value;
    push(std::move(value));
    return pushed;
}

// Enforces the stack rule: the first push after a pop needs an empty stack, so a function must
// take all its arguments before it pushes a result.
void CPluginInterface::push(std::unique_ptr<CValue> value) {
    if (heldPopped_) {
        // The hold is released before the check, so a refused push drops its own value and the
        // following push is accepted above whatever was left.
        heldPopped_.reset();
        if (!stack_.empty())
            throw CInterfaceException(kErrorStack, message("push", "Stack is not empty"));
    }
    stack_.push_back(std::move(value));
    ++elementCount_;
}

// The object moves from the stack into heldPopped_, which keeps the returned reference valid until
// the next pop, push or clearStack.
CValue& CPluginInterface::pop() {
    heldPopped_.reset();
    if (stack_.empty())
        throw CInterfaceException(kErrorStack, message("pop", "No CValue element on the stack"));
    heldPopped_ = std::move(stack_.back());
    stack_.pop_back();
    --elementCount_;
    // The element has already left the stack here, so an undefined value is removed even though
    // the call fails.
    if (heldPopped_->kind() == VALUE_TYPE_UNDEF)
        throw CInterfaceException(kErrorStack,
                                  message("pop", "Type of CValue element is VALUE_TYPE_UNDEF"));
    return *heldPopped_;
}

KAVO_CALLS_LOADED_CODE CValue& CPluginInterface::Pop(int32_t typeCode, void* buffer,
                                                     int32_t* length) {
    if (addInActive_) {
        heldAddInValue_.reset();
        int32_t result = addIn_.pop(typeCode, buffer, length);
        if (result != 0)
            throw CInterfaceException(kErrorGeneral,
                                      message("pop", formatText("AddIn error %d", result)));
        // The add-in has filled the buffer, and the returned value is rebuilt from it. With no
        // length pointer 0 is used, which for the bytes type gives an empty value.
        heldAddInValue_ = createValue(typeCode, buffer, length ? *length : 0);
        return *heldAddInValue_;
    }
    // Checked before pop(), so a call without a buffer or length leaves the stack as it was.
    if (buffer == nullptr || length == nullptr)
        throw CInterfaceException(kErrorGeneral, message("Pop", "no buffer"));
    // The value is taken before its kind is checked, so a refused type code still uses it up.
    CValue& value = pop();
    int32_t kind = value.kind();
    auto refuseKind = [&] {
        return CInterfaceException(kErrorStack,
                                   message("Pop", formatText("invalid CValue type %d", kind)));
    };
    switch (typeCode) {
        case sarabel::kTypeBytes:
            if (kind != VALUE_TYPE_STRING) throw refuseKind();
            // Copies exactly length() bytes and adds no zero. No buffer size is passed in, so the
            // host must provide enough room.
            std::memcpy(buffer, value.data(), static_cast<size_t>(value.length()));
            *length = value.length();
            break;
        case sarabel::kTypeUInt8:
            if (kind != VALUE_TYPE_CHAR && kind != VALUE_TYPE_UCHAR) throw refuseKind();
            writeLittleEndian(buffer, CLongValue(value).value(), 1);
            *length = 1;
            break;
        case sarabel::kTypeUInt16:
            // Narrower integers may be read through a wider code but not the reverse: a CHAR
            // passes here, a LONG is refused. The range test depends on the order of the kinds.
            if (kind < VALUE_TYPE_CHAR || kind > VALUE_TYPE_USHORT) throw refuseKind();
            writeLittleEndian(buffer, CLongValue(value).value(), 2);
            *length = 2;
            break;
        case sarabel::kTypeUInt32:
            if (kind < VALUE_TYPE_CHAR || kind > VALUE_TYPE_ULONG) throw refuseKind();
            writeLittleEndian(buffer, CLongValue(value).value(), 4);
            *length = 4;
            break;
        case sarabel::kTypeDouble:
            if (kind != VALUE_TYPE_FLOAT && kind != VALUE_TYPE_DOUBLE) throw refuseKind();
            // A FLOAT value is also handed over as an eight-byte double.
            std::memcpy(buffer, value.data(), 8);
            *length = 8;
            break;
        default:
            throw CInterfaceException(kErrorStack,
                                      message("Pop", formatText("Unknown data type %d", typeCode)));
    }
    return value;
}

void CPluginInterface::clearStack() {
    stack_.clear();
    elementCount_ = 0;
    // Dropping the hold ends any reference from an earlier pop and frees the next push from the
    // stack rule.
    heldPopped_.reset();
    traceLine(3, "Stack cleared\n");
}

// Works on this object's own stack even while an add-in is active. The reference ends with the
// next pop, so a function with several arguments must copy each one before taking the next.
CValue& CPluginInterface::popArgument() {
    CValue& value = pop();
    traceLine(12, "Pop (Controller::dispatch)\n");
    traceLine(8, "%s\n", value.text());
    return value;
}

void CPluginInterface::pushResult(std::unique_ptr<CValue> value) {
    // The value must not be null. The reference is kept for the trace below, which is reached only
    // if push accepted the value; a refusal throws first.
    CValue& pushed = *value;
    push(std::move(value));
    traceLine(12, "Push (Controller::dispatch)\n");
    traceLine(8, "%s\n", pushed.text());
}

}  // namespace frame
