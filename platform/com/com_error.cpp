// The COM error exception and the checks that throw it.
#include "com/com_error.h"

#include <cstdio>

#include "com/hresult_text.h"

namespace com {

// Turns failed HRESULTs into exceptions and, through report(), back into an HRESULT plus error
// information on the thread. The message is the error object's description or, without one, the
// system text, followed by the code, as in "text (0x80004005)". Both check overloads return
// success codes, S_FALSE included, unchanged.
ComError::ComError(HRESULT hr, Ptr<IErrorInfo> info) : hr_(hr), info_(std::move(info)) {
    Bstr text = description();
    what_ = text.isNull() ? systemMessageText(hr) : text.utf8();
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", uint32_t(hr));
    what_ += what_.empty() ? std::string(code) : " (" + std::string(code) + ")";
}

ComError ComError::fromThread(HRESULT hr) {
    Ptr<IErrorInfo> info;
    GetErrorInfo(0, info.put());
    return ComError(hr, std::move(info));
}

Bstr ComError::description() const {
    Bstr text;
    if (info_) info_->GetDescription(text.out());
    return text;
}

Bstr ComError::source() const {
    Bstr text;
    if (info_) info_->GetSource(text.out());
    return text;
}

GUID ComError::guid() const {
    GUID guid{};
    if (info_) info_->GetGUID(&guid);
    return guid;
}

HRESULT ComError::report() const {
    SetErrorInfo(0, info_.get());
    return hr_;
}

HRESULT check(HRESULT hr) {
    if (FAILED(hr)) throw ComError::fromThread(hr);
    return hr;
}

HRESULT check(HRESULT hr, IUnknown* object, REFIID iid) {
    if (SUCCEEDED(hr)) return hr;
    Ptr<ISupportErrorInfo> support;
    // The thread's error object is used only if `object` vouches for `iid`; otherwise it may be
    // left over from an earlier, unrelated call.
    if (object &&
        SUCCEEDED(object->QueryInterface(iidOf<ISupportErrorInfo>(), support.putVoid())) &&
        support->InterfaceSupportsErrorInfo(iid) == S_OK) {
        throw ComError::fromThread(hr);
    }
    throw ComError(hr);
}

}  // namespace com
