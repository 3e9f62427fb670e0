// The message manager's group counter: hands out 1, 2, 3 ... and refuses once the next number
// would be 0xFFFFFFFF (-1, "unspecified group"), so neither 0 nor -1 is ever handed out.
// The caller guards it with its own lock.
#pragma once

#include <cstdint>
#include <optional>

namespace postlet {

class GroupCounter {
  public:
    explicit GroupCounter(uint32_t last = 0) : last_(last) {}

    // The next number read as signed 32 bits, or nothing (the counter unchanged) when the
    // numbers are exhausted.
    std::optional<int32_t> next() {
        if (last_ >= 0xFFFFFFFEu) return std::nullopt;
        ++last_;
        return int32_t(last_);
    }

  private:
    uint32_t last_;
};

}  // namespace postlet
