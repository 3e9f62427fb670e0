// The marker line of a syntax error. Its format is built at run time from a number only:
// the width of the piece shown.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "commlib/parsers.h"
#include "quelt/quelt.h"

void tvlParseMarker(const char* text, const char* end, const char* position) {
    if (text == nullptr) return;
    const long length =
        long(end != nullptr ? ::strnlen(text, size_t(std::max<std::ptrdiff_t>(end - text, 0)))
                            : std::strlen(text));
    const long shown = std::min(6L, length);
    long from = position != nullptr ? long(position - text) - 3 : 0;
    from = std::max(0L, std::min(from, length - 6));
    char format[48];  // room for any long, so no width can cut the format
    std::snprintf(format, sizeof format, "\n/--> %%s%%.%lds%%s", shown);
    tvlError(format, from > 0 ? ".. " : "", text + from, from < length - 6 ? " .." : "");
}
