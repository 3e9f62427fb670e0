// Device objects on several threads asking for their software phase at once: the phase
// identifiers they share come and go under one lock.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "identification_fixture.h"

namespace detection::test {
namespace {

using DetectionPhaseThreads = IdentificationTest;

TEST_F(DetectionPhaseThreads, TwoDevicesOnTwoThreadsGetTheirPhases) {
    constexpr int kRounds = 20;
    std::vector<com::Ptr<CDeviceInfo>> modules[2];
    for (int i = 0; i < kRounds; ++i) {
        modules[0].push_back(
            module("k7", {{67, {'T', 'Z', 'V'}}, {16, {0x3E}}, {44, {0, 0, 0, 9}}}));
        modules[1].push_back(
            module("k7", {{67, {'T', 'Z', 'V'}}, {16, {0x3E}}, {44, {0, 0, 0, 7}}}));
    }
    std::string phases[2][kRounds];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                com::Bstr phase;
                if (SUCCEEDED(modules[t][i]->get_Phase(phase.out()))) phases[t][i] = phase.ansi();
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kRounds; ++i) {
        EXPECT_EQ(phases[0][i], "PHASE2") << i;
        EXPECT_EQ(phases[1][i], "PHASE1") << i;
    }
}

}  // namespace
}  // namespace detection::test
