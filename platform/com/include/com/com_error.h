// com::ComError: the exception a failed call becomes inside a component, carrying the HRESULT
// and the error information that came with it.
//
// Contract
// - ComError(hr, info): the HRESULT and an optional IErrorInfo; description() is the error
//   information's description, or a null Bstr when there is none.
// - check(hr) passes a success code through and throws a ComError for a failure, built from
//   the thread's error information (which GetErrorInfo takes off the thread). The form with an
//   object and an IID takes the error information only when the object says, through
//   ISupportErrorInfo, that it sets it for that interface; otherwise the error has none and
//   the thread's slot is left alone.
// - report() puts the error information back on the thread (or empties the slot) and returns
//   the HRESULT: how a method's catch hands a caught error to its caller.
// - what() is "<description>" when there is one, else the platform's text for the code, each
//   followed by " (0x%08X)".
#pragma once

#include <exception>
#include <string>

#include "com/bstr.h"
#include "com/error_info.h"
#include "com/ptr.h"

namespace com {

class ComError : public std::exception {
  public:
    explicit ComError(HRESULT hr, Ptr<IErrorInfo> info = nullptr);
    // The HRESULT with the thread's error information (taken off the thread).
    static ComError fromThread(HRESULT hr);

    HRESULT hr() const { return hr_; }
    IErrorInfo* errorInfo() const { return info_.get(); }
    Bstr description() const;
    Bstr source() const;
    GUID guid() const;

    HRESULT report() const;
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    HRESULT hr_;
    Ptr<IErrorInfo> info_;
    std::string what_;
};

// Throws ComError::fromThread(hr) when hr fails; returns hr otherwise.
HRESULT check(HRESULT hr);
// The same, taking error information only when `object` supports it for `iid`.
HRESULT check(HRESULT hr, IUnknown* object, REFIID iid);

}  // namespace com
