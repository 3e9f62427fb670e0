/*
 * Calls a connection point's sinks through IDispatch::Invoke and answers a support query in the
 * caller's variant type. The fire functions keep their arguments in local variants and lend them
 * to one shared loop, which finishes with every sink before they are released.
 */
#include "huxsim/event_firing.h"

#include <array>

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/variant.h"

namespace huxsim {
namespace {

void fireEach(com::ConnectionPoint& point, DISPID dispid, VARIANT* reversed, uint32_t count) {
    // A cookie whose sink is gone by its turn is skipped, and a failed Invoke does not stop the
    // later sinks.
    for (uint32_t cookie : point.cookies()) {
        com::Ptr<IUnknown> sink = point.sinkOf(cookie);
        if (!sink) continue;
        DISPPARAMS params{reversed, nullptr, count, 0};
        com::Variant result;
        static_cast<IDispatch*>(sink.get())
            ->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                     result.out(), nullptr, nullptr);
    }
}

}  // namespace

void fireMessage(com::ConnectionPoint& point, const std::string& message) {
    com::Variant text(message);
    fireEach(point, 1, text.ptr(), 1);
}

void firePercentage(com::ConnectionPoint& point, const VARIANT& percentage) {
    com::Variant value(percentage);
    fireEach(point, 2, value.ptr(), 1);
}

int32_t fireDialog(com::ConnectionPoint& point, const std::string& message,
                   const std::string& caption, const VARIANT& type) {
    com::Variant answer;
    com::Variant text(message), title(caption), kind(type);
    // These are bitwise copies that own nothing; the named variants above free the strings, so the
    // array must not be cleared.
    std::array<VARIANT, 4> args{};
    args[0].vt = VT_BYREF | VT_VARIANT;
    args[0].pvarVal = answer.ptr();
    args[1] = kind.get();
    args[2] = title.get();
    args[3] = text.get();
    fireEach(point, 3, args.data(), uint32_t(args.size()));
    com::Variant number;
    if (FAILED(VariantChangeType(number.out(), answer.ptr(), 0, VT_I4))) return 0;
    return number.get().lVal;
}

HRESULT answerSupported(bool supported, VARIANT* answer) {
    if (!answer) return E_POINTER;
    com::Variant value(uint8_t(supported ? 1 : 0));
    // Converting before the clear leaves the caller's variant untouched on failure.
    if (FAILED(value.changeType(answer->vt))) return E_INVALIDARG;
    VariantClear(answer);
    return value.copyTo(answer);
}

}  // namespace huxsim
