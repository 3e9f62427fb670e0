// The interface trace before it exists: no trace file is ever opened, so there is none to
// close. The interface trace replaces this file.
#include "trace/interface_trace.h"

namespace kavolib::itrace {

void end() {}

}  // namespace kavolib::itrace
