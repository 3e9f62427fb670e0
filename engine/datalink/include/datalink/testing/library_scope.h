// Test support: the data-link library started for one test and stopped after it, in the build
// the test asks for. The Wnx build's differences (normal priorities, every OS failure fatal to
// the library) hold for the scope; a failure the test provoked is forgotten at its end, so that
// the next test of the same process starts clean.
#pragma once

#include <cstdint>

namespace datalink::testing {

enum class Build { Brastle, Wnx };

class LibraryScope {
  public:
    explicit LibraryScope(Build build = Build::Brastle);
    ~LibraryScope();
    LibraryScope(const LibraryScope&) = delete;
    LibraryScope& operator=(const LibraryScope&) = delete;

    bool started() const { return started_; }

  private:
    bool started_ = false;
};

// The number of worker threads in the library's thread list.
uint32_t workerThreadCount();

}  // namespace datalink::testing
