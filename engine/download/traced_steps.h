// How the Wend 4.5 path's set-up operations (the configuration builder's, the communicator's
// data servers) report a failure: the operation's error text grows by the failed step's own
// text, by a raised COM error's description, or by a note of an unknown exception, and the
// operation traces the whole text once.
#pragma once

#include <string>
#include <utility>

#include "com/com_error.h"

namespace download {

// A failed step: its text is added to the operation's error text.
struct TracedStepFailed {
    std::string text;
};

// Runs the body of one operation. A failed step adds its text to `error`, a raised error
// `withError` and its description (closed with "." where `closeWithDot`), anything else
// " with unknow exception."; the result is then false.
template <class Body>
bool runTracedSteps(std::string& error, bool closeWithDot, const char* withError, Body&& body) {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const TracedStepFailed& step) {
        error += step.text;
    } catch (const com::ComError& raised) {
        error += withError + raised.description().ansi() + (closeWithDot ? "." : "");
    } catch (...) {
        error += " with unknow exception.";
    }
    return false;
}

template <class Body>
bool runTracedSteps(std::string& error, bool closeWithDot, Body&& body) {
    return runTracedSteps(error, closeWithDot, " with error: ", std::forward<Body>(body));
}

}  // namespace download
