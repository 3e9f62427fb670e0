/*
 * Sends seeds and draws to the installed source, or to a mutex-guarded default generator when
 * there is none. The installed source is not owned and must outlive its use.
 */
#include "kernel/random.h"

#include <atomic>
#include <mutex>

namespace datalink {
namespace {

// The run time's linear congruential generator: state × 214013 + 2531011, bits 16-30 drawn.
class RuntimeRandom final : public RandomSource {
  public:
    void seed(uint32_t value) override {
        std::lock_guard lock(mutex_);
        state_ = value;
    }
    int32_t next() override {
        std::lock_guard lock(mutex_);
        // Wraps modulo 2^32 by unsigned arithmetic. From state 1 the new state is 2745024, and
        // 2745024 >> 16 gives 41.
        state_ = state_ * 214013u + 2531011u;
        return int32_t((state_ >> 16) & 0x7FFF);
    }

  private:
    std::mutex mutex_;
    uint32_t state_ = 1;
};

RuntimeRandom& runtimeRandom() {
    static RuntimeRandom r;
    return r;
}

std::atomic<RandomSource*> installed{nullptr};

RandomSource& source() {
    RandomSource* s = installed.load(std::memory_order_acquire);
    return s ? *s : runtimeRandom();
}

}  // namespace

void osSeedRandom(uint32_t value) {
    source().seed(value);
}
int32_t osRandom() {
    return source().next();
}

RandomSource* setRandomSource(RandomSource* s) {
    return installed.exchange(s);
}

}  // namespace datalink
