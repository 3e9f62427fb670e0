// CSmartResult: a result that checks itself. Assigning a value the policy counts as a failure
// calls the policy's error callback, which raises; a loop that checks each step this way
// catches the raise and passes over that step instead of testing every status by hand.
#pragma once

#include <exception>
#include <string>

#include "com/hresult.h"

namespace download {

// What a failed check raises: E_FAIL with an empty text.
class CComErrorHandlerException : public std::exception {
  public:
    explicit CComErrorHandlerException(HRESULT hr = E_FAIL, std::string text = {})
        : hr_(hr), text_(std::move(text)) {}
    HRESULT hr() const { return hr_; }
    const std::string& text() const { return text_; }
    const char* what() const noexcept override { return "checked result failed"; }

  private:
    HRESULT hr_;
    std::string text_;
};

struct ErrorCallbackClass {
    [[noreturn]] static void OnError() { throw CComErrorHandlerException(); }
};

// A boolean result: false is the failure.
template <class Callback>
struct boolPolicy {
    using value_type = bool;
    static bool Failed(bool value) { return !value; }
    static void OnFailure() { Callback::OnError(); }
};

template <class Policy>
class CSmartResult {
  public:
    using value_type = typename Policy::value_type;

    CSmartResult() = default;
    CSmartResult& operator=(value_type value) {
        value_ = value;
        if (Policy::Failed(value)) Policy::OnFailure();
        return *this;
    }
    value_type value() const { return value_; }

  private:
    value_type value_{};
};

using CheckedBool = CSmartResult<boolPolicy<ErrorCallbackClass>>;

}  // namespace download
