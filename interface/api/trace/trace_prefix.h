// The nine-character column that opens every line of the administration and interface traces:
// for a context, the first character of its unit's name ("?" without unit) and its device's
// name, cut to 8 characters and padded with blanks; without a context, the process id in
// lower-case hexadecimal, padded with blanks and cut to 9.
#pragma once

#include <string>

namespace kavolib {

struct KavoContext;

inline constexpr std::size_t kTracePrefixWidth = 9;

// The column for a context (nullptr: no context). Reads the unit and device names of the
// loaded configuration; call it under the API lock.
std::string tracePrefix(const KavoContext* context);

}  // namespace kavolib
