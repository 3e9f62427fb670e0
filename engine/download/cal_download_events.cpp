// Firing the component's events sink by sink (see download/cal_download_events.h).
#include "download/cal_download_events.h"

#include <array>

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/variant.h"

namespace download {

HRESULT CProxy_ICalDownloadEvents::fireEach(DISPID dispid, std::span<VARIANT> reversed) {
    VARIANT result;
    VariantInit(&result);
    // Followed by cookie, not by position: undoing a connection closes up the list, so a
    // position read before a sink unadvised would name the sink behind it.
    for (uint32_t cookie : point_.cookies()) {
        com::Ptr<IUnknown> sink = point_.sinkOf(cookie);
        if (!sink) continue;
        VariantClear(&result);
        DISPPARAMS params{reversed.data(), nullptr, uint32_t(reversed.size()), 0};
        // A dispatch-based source pointer is an IDispatch pointer.
        static_cast<IDispatch*>(sink.get())
            ->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                     nullptr, nullptr);
    }
    HRESULT last = result.scode;
    VariantClear(&result);
    return last;
}

HRESULT CProxy_ICalDownloadEvents::Fire_OnMessageUpdate(BSTR message) {
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocStringLen(message, SysStringLen(message));
    if (message && !text.bstrVal) {
        text.vt = VT_ERROR;
        text.scode = E_OUTOFMEMORY;
    }
    HRESULT hr = fireEach(DISPID_OnMessageUpdate, std::span<VARIANT>(&text, 1));
    VariantClear(&text);
    return hr;
}

HRESULT CProxy_ICalDownloadEvents::Fire_OnPercentageUpdate(const VARIANT& percentage) {
    com::Variant value(percentage);
    return fireEach(DISPID_OnPercentageUpdate, std::span<VARIANT>(value.ptr(), 1));
}

HRESULT CProxy_ICalDownloadEvents::Fire_OnDisplayDialog(BSTR message, BSTR caption,
                                                        const VARIANT& type, VARIANT* answer) {
    std::array<VARIANT, 4> args{};
    args[0].vt = VT_BYREF | VT_VARIANT;
    args[0].pvarVal = answer;
    args[1] = type;  // borrowed: the caller keeps every argument alive across the call
    args[2].vt = VT_BSTR;
    args[2].bstrVal = caption;
    args[3].vt = VT_BSTR;
    args[3].bstrVal = message;
    return fireEach(DISPID_OnDisplayDialog, args);
}

}  // namespace download
