/*
 * Replaces the random source for a scope and puts the previous one back at its end. Draws come
 * from the script in order until it is empty, then from a generator started with the seed; draws()
 * counts both kinds.
 */
#include "datalink/testing/scoped_random.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "kernel/random.h"

namespace datalink::testing {

class ScopedRandom::Source final : public RandomSource {
  public:
    Source(uint32_t seed, std::vector<int32_t> script)
        : state_(seed), script_(script.begin(), script.end()) {}

    void seed(uint32_t) override {}  // fixed for the scope

    int32_t next() override {
        std::lock_guard lock(mutex_);
        ++draws_;
        if (!script_.empty()) {
            int32_t draw = script_.front();
            script_.pop_front();
            return draw;
        }
        // Unsigned arithmetic wraps modulo 2^32, and the result is 15 bits wide, 0 to 32767. From
        // seed 1 the state becomes 2745024, whose upper half gives a first draw of 41.
        state_ = state_ * 214013u + 2531011u;
        return int32_t((state_ >> 16) & 0x7FFF);
    }

    uint64_t draws() const {
        std::lock_guard lock(mutex_);
        return draws_;
    }

    RandomSource* previous = nullptr;

  private:
    mutable std::mutex mutex_;
    uint32_t state_;
    std::deque<int32_t> script_;
    uint64_t draws_ = 0;
};

ScopedRandom::ScopedRandom(uint32_t seed, std::vector<int32_t> script)
    : source_(std::make_unique<Source>(seed, std::move(script))) {
    source_->previous = setRandomSource(source_.get());
}

ScopedRandom::~ScopedRandom() {
    setRandomSource(source_->previous);
}

uint64_t ScopedRandom::draws() const {
    return source_->draws();
}

}  // namespace datalink::testing
