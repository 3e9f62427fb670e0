// The trace line column (trace_prefix.h).
#include "trace/trace_prefix.h"

#include <unistd.h>

#include <cstdio>

#include "admin/context.h"
#include "config/software_config.h"

namespace kavolib {

// Both branches build a text of varying length, and the closing resize brings it to exactly nine
// characters: process id 4660 becomes "1234" and five blanks, unit "A" with device "KOMBI" becomes
// "AKOMBI" and three blanks.
std::string tracePrefix(const KavoContext* context) {
    std::string column;
    if (context) {
        const char* unit = unitNameOf(context->unitIndex);
        column += (unit && unit[0]) ? unit[0] : '?';
        const char* device = deviceNameOf(context->deviceIndex);
        if (device) column += std::string(device).substr(0, 8);
    } else {
        char pid[32];
        std::snprintf(pid, sizeof pid, "%x", unsigned(getpid()));
        column = std::string(pid).substr(0, kTracePrefixWidth);
    }
    column.resize(kTracePrefixWidth, ' ');
    return column;
}

}  // namespace kavolib
