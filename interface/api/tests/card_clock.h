// The clock of the tests on a simulated card: a millisecond passes with every round of the
// card's processor. The host's time-outs then measure how far the card got, not how long the
// machine kept either side from running: a wait for the card's answer fails only when the
// card really had that many rounds to give it, however busy the machine is.
//
// The clock holds the card open itself, so that the card's processor runs (in this process
// when no other one has it) and time moves for as long as the clock lives, whoever else opens
// and closes the card. Install it (testsupport::ClockScope<CardClock>) after MIRROW.INI is
// written and before anything waits on the card, and keep it until the library has ended.
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/clock.h"
#include "cardsim/card_config.h"
#include "cardsim/simulated_card.h"

namespace api_test {

class CardClock : public base::Clock {
  public:
    // The configured card of that name.
    explicit CardClock(const std::string& name) {
        for (const cardsim::CardConfig& config : cardsim::readCardConfigs())
            if (config.name == name) card_ = cardsim::SimulatedCard::open(config);
        if (!card_) throw std::runtime_error("no simulated card " + name);
        first_ = card_->rounds();
    }

    uint64_t monotonicMs() const override { return uint32_t(card_->rounds() - first_); }
    // Dates stay the machine's: logs and files carry real times.
    int64_t utcEpochMs() const override { return system_.utcEpochMs(); }
    int32_t localOffsetMinutes(int64_t utcEpochMs) const override { return system_.localOffsetMinutes(utcEpochMs); }
    void sleepMs(uint32_t ms) override {
        const uint64_t until = monotonicMs() + ms;
        while (monotonicMs() < until) std::this_thread::sleep_for(kRound);
    }
    // Waits on kernel objects look at the card again after about two rounds.
    std::chrono::nanoseconds waitSlice(uint64_t) const override { return 2 * kRound; }

  private:
    static constexpr std::chrono::microseconds kRound{100};

    base::SystemClock system_;
    std::unique_ptr<cardsim::SimulatedCard> card_;
    uint32_t first_ = 0;
};

}  // namespace api_test
