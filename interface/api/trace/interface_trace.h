// What the administration calls of the interface trace: ending a context's trace at KavoEnd.
#pragma once

namespace kavolib::itrace {

// Closes the current context's interface trace file when a bound device traces.
void end();

}  // namespace kavolib::itrace
