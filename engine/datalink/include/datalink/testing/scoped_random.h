// Test support: a seeded generator in place of the process's random generator for the scope's
// lifetime, so that handle seeds (and everything else the library draws) repeat from run to
// run. The library's own reseeding (a handle table seeds with the tick count when first used)
// does not move it. A script of draws comes first when given; the seeded draws follow.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace datalink::testing {

class ScopedRandom {
  public:
    explicit ScopedRandom(uint32_t seed, std::vector<int32_t> script = {});
    ~ScopedRandom();
    ScopedRandom(const ScopedRandom&) = delete;
    ScopedRandom& operator=(const ScopedRandom&) = delete;

    // Draws taken so far.
    uint64_t draws() const;

    class Source;

  private:
    std::unique_ptr<Source> source_;
};

}  // namespace datalink::testing
