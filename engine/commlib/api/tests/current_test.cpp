// The current configuration of each thread, and objects made from several threads at once.
#include <atomic>
#include <barrier>
#include <thread>

#include "api_fixture.h"
#include "commlib/config_imp.h"
#include "commlib/name_source.h"

namespace commlib_api_test {
namespace {

// Checks which configuration a thread sees as current when several exist, and that objects made on
// different threads attach to the right one. The list of configurations is shared by the whole
// process, so each test must destroy what it makes before the next begins. This helper releases
// what it gets at once; its result is meant for comparing.
tvlConfig* current() {
    tvlConfig* config = tvlConfig::get();
    tvlConfig::release(config);
    return config;
}

TEST(CommlibConfigCurrent, NewestOfTheThreadSetAndDestroyed) {
    EXPECT_EQ(current(), nullptr);
    auto older = makeConfig();
    auto newer = makeConfig();
    EXPECT_EQ(current(), newer.get());
    EXPECT_EQ(tvlConfig::set(older.get()), TVL_NO_ERROR);
    EXPECT_EQ(current(), older.get());
    EXPECT_EQ(tvlConfig::set(newer.get()), TVL_NO_ERROR);
    tvlConfig* gone = newer.get();
    newer.reset();
    EXPECT_EQ(current(), older.get());
    // The pointer is dangling here, so set may only look for it among the living configurations,
    // and it answers TVL_NO_VAL.
    EXPECT_EQ(tvlConfig::set(gone), TVL_NO_VAL);  // compared, never used
    tvlConfig::release(nullptr);
}

TEST(CommlibConfigCurrent, AThreadThatMadeNoneGetsTheFrontOne) {
    auto first = makeConfig();
    auto second = makeConfig();
    // Moves the older one to the front, so the other thread's answer cannot be mistaken for the
    // newest.
    tvlConfig::set(first.get());
    tvlConfig* seen = nullptr;
    // The join comes before the read of seen, so the two threads never touch it at the same time.
    std::thread([&] { seen = current(); }).join();
    EXPECT_EQ(seen, first.get());

    // A configuration made by the other thread is that thread's own.
    std::thread([&] {
        auto own = makeConfig();
        EXPECT_EQ(current(), own.get());
    }).join();
    EXPECT_EQ(current(), first.get());
    second.reset();
}

TEST(CommlibNames, SourcesMadeFromTwoThreadsEachGetTheirOwn) {
    auto config = makeConfig();
    // Both threads wait here until the other has arrived, so that the two constructors run as
    // close together as possible.
    std::barrier start(2);
    tvlNameSource* made[2] = {};
    std::thread threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = std::thread([&, i] {
            start.arrive_and_wait();
            made[i] = new tvlNameSource(i == 0 ? 9 : 12);
        });
    for (auto& t : threads) t.join();
    EXPECT_NE(made[0]->obj(), made[1]->obj());
    EXPECT_EQ(made[0]->verify(), TVL_NO_ERROR);
    EXPECT_EQ(made[1]->verify(), TVL_NO_ERROR);
    // Neither thread made a configuration, so both sources were added to the one from the main
    // thread.
    EXPECT_EQ(config->appNumNameSources(), 2);
    // A source may be destroyed on a thread other than its maker's; both must still leave the
    // configuration's list.
    std::thread([&] { delete made[0]; }).join();
    delete made[1];
    EXPECT_EQ(config->appNumNameSources(), 0);
}

}  // namespace
}  // namespace commlib_api_test
