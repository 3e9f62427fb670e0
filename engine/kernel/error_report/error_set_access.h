// What the raise and the catch sites share: making an error message set and writing one
// record into it. Record writes throw com::ComError with the set's error information.
#pragma once

#include <cstdint>
#include <string_view>

#include "com/bstr.h"
#include "com/ptr.h"
#include "kernel/error_message_set.h"

namespace kernel::detail {

// A new set (in-process, started, asked for IQzErrorMessageSet); null when none can be made.
com::Ptr<IQzErrorMessageSet> createErrorSet();

// The line as the chain carries it: 16-bit signed.
inline int32_t recordedLine(int32_t line) {
    return int16_t(line);
}

// One call on the set; a failure becomes a com::ComError with the set's error information.
void checkSet(IQzErrorMessageSet* set, HRESULT hr);

}  // namespace kernel::detail
