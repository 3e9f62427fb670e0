// The description of the thread's error information (taken off the thread), or "": what the
// device tests print beside a failed call and look for in a failure's text.
#pragma once

#include <string>

#include "testsupport/thread_error.h"

namespace brastle::testing {

inline std::string errorText() {
    return testsupport::takeThreadError().description;
}

}  // namespace brastle::testing
