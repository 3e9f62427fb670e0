// The process's random-number generator, as the run time's srand and rand: the handle tables
// draw their seeds from it (and later parts of the library their random bits). Draws are
// whole numbers from 0 to 32767.
//
// Tests replace the generator (setRandomSource) so that handles and other drawn values repeat
// from run to run, or follow a script that reaches an edge case.
#pragma once

#include <cstdint>

namespace datalink {

class RandomSource {
  public:
    virtual void seed(uint32_t value) = 0;
    virtual int32_t next() = 0;  // 0..32767

  protected:
    ~RandomSource() = default;
};

void osSeedRandom(uint32_t value);
int32_t osRandom();

// Installs a generator in place of the process's own (none restores it); returns the previous.
RandomSource* setRandomSource(RandomSource* source);

}  // namespace datalink
