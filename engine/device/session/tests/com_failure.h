// The COM error a call raises, for the session tests: its HRESULT and the text of its error
// chain (S_OK and "" when the call returns).
#pragma once
#include <functional>
#include <string>
#include "com/com_error.h"

namespace brastle::testing {

struct Failure {
    HRESULT hr = S_OK;
    std::string text;
    bool says(const std::string& part) const { return text.find(part) != std::string::npos; }
};

inline Failure failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const com::ComError& e) {
        return {e.hr(), e.description().ansi()};
    }
    return {};
}

}  // namespace brastle::testing
