// The simulated vehicle's threads carry names with one prefix, so that a measurement of the
// tool's own work in a process that also hosts the simulated modules can leave theirs out.
#pragma once

namespace vornmodule {

inline constexpr char kSimThreadPrefix[] = "sim.";

// Names the calling thread kSimThreadPrefix + `role` (Linux keeps 15 characters of a name).
void nameSimThread(const char* role);

}  // namespace vornmodule
