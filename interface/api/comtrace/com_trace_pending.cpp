// The communication trace before it exists: no records to set up. The communication trace
// replaces this file.
#include "comtrace/com_trace.h"

namespace kavolib::comtrace {

void setUpRecordsOnce() {}

}  // namespace kavolib::comtrace
