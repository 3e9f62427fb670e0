// The CPU time of the process's threads whose names start with a prefix, for a benchmark that
// hosts a simulated peer's threads beside the system it measures and counts the system's work
// alone: the process's CPU time less what the peer's threads spent.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace testsupport {

class NamedThreadsCpu {
  public:
    // Notes the CPU time each thread named with `prefix` has spent so far.
    explicit NamedThreadsCpu(std::string prefix);

    // The CPU seconds the threads named with the prefix spent since construction; a thread
    // started meanwhile counts from its start. A thread that ended meanwhile is not counted:
    // its time stays out of the figure, so the rest of the process is never under-counted.
    double secondsSinceStart() const;

  private:
    std::map<int32_t, uint64_t> nanosecondsByThread() const;

    std::string prefix_;
    std::map<int32_t, uint64_t> start_;
};

}  // namespace testsupport
