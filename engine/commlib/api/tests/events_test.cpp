// The configuration's event queue, its delivery by service and by the service thread, and
// the configuration listener.
#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

#include "api_fixture.h"
#include "commlib/config_imp.h"
#include "commlib/event.h"
#include "commlib/local_config.h"
#include "commlib/name_source.h"
#include "testsupport/clock_scope.h"

namespace commlib_api_test {
namespace {

// Follows a change to the configuration from the setter that queues an event to the listener that
// hears it. Delivery happens in service() on the calling thread, in a pass of the service thread,
// or when the configuration is destroyed. The Recorder notes each event as a code with parameters:
// 107 is the simulator type, 100 and 104 a name source coming and going, 103 the end of the
// configuration. The threaded tests hold a callback at a known point with promises and atomics.
// The port's events are delivered directly, without a queue.
class CommlibEvents : public ::testing::Test {
  protected:
    std::unique_ptr<tvlConfig> config_ = makeConfig();

    std::unique_ptr<Recorder> registered() {
        auto r = std::make_unique<Recorder>(config_.get());
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(r->tvlRegister(), TVL_NO_ERROR);
        return r;
    }
    uint16_t queued() { return config_->obj()->localImp()->queuedEvents(); }
};

TEST_F(CommlibEvents, QueueKeepsTheNewestThousandInOrder) {
    auto listener = registered();
    // Types 0 to 1000 make 1001 events for a queue that holds 1000, so the oldest, type 0, is
    // pushed out and place i holds type i + 1.
    for (uint16_t i = 0; i < 1001; ++i) config_->setSimulatorType(i);
    EXPECT_EQ(queued(), 1000);
    config_->service();
    const auto types = listener->parameters(107);
    ASSERT_EQ(types.size(), 1000u);
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(types[i], i + 1);
    EXPECT_EQ(queued(), 0);
    config_->service();  // empty: returns at once
}

TEST_F(CommlibEvents, EventPostedDuringDeliveryArrivesInTheSameService) {
    auto listener = registered();
    listener->onSimType = [&](uint16_t type) {
        // Only type 1 posts again; a callback that answered its own event as well would keep the
        // queue from running empty.
        if (type == 1) config_->setSimulatorType(2);
    };
    config_->setSimulatorType(1);
    config_->service();
    EXPECT_EQ(listener->parameters(107), (std::vector<uint32_t>{1, 2}));
}

TEST_F(CommlibEvents, PurgedOrDestroyedListenersHearNothingQueued) {
    auto kept = registered();
    auto purged = registered();
    auto destroyed = registered();
    config_->setSimulatorType(5);
    // Purging drops what is queued for this listener. Destroying the other one below has to do the
    // same, or service() would call an object that is gone.
    config_->obj()->localImp()->purgeEvents(purged.get());
    destroyed.reset();
    config_->service();
    EXPECT_EQ(kept->parameters(107), (std::vector<uint32_t>{5}));
    EXPECT_TRUE(purged->heard().empty());
}

TEST_F(CommlibEvents, DestroyComesLastWhenTheConfigurationGoes) {
    auto listener = registered();
    config_->setSimulatorType(8);
    { tvlNameSource names(9); }
    // Nothing has been serviced so far, so the end of the configuration delivers the three waiting
    // events in the order they were queued and adds 103 after them.
    config_.reset();
    const std::vector<Heard> expected = {{107, 8, 0}, {100, 9, 0}, {104, 9, 0}, {103, 0, 0}};
    EXPECT_EQ(listener->heard(), expected);

    // Its source gone, the listener is deaf.
    EXPECT_EQ(listener->tvlRegister(), TVL_NO_VAL);
    EXPECT_EQ(listener->getConfig(), nullptr);
    EXPECT_EQ(listener->tvlListeningTo(107), 0);
    EXPECT_EQ(listener->tvlLockSource(), 0);
}

TEST_F(CommlibEvents, LockSourceHoldsTheConfigurationAgainstOtherThreads) {
    auto listener = registered();
    ASSERT_EQ(listener->tvlLockSource(), 1);
    std::atomic<bool> set{false};
    std::thread other([&] {
        config_->setSimulatorType(9);
        set = true;
    });
    std::this_thread::yield();
    EXPECT_FALSE(set.load());
    // The unlock must come before the join, because the other thread needs the lock to finish.
    listener->tvlUnlockSource();
    other.join();
    EXPECT_EQ(config_->getSimulatorType(), 9);
}

TEST_F(CommlibEvents, RegisteredTwiceHearsOnce) {
    auto listener = registered();
    // The second registration is accepted but adds no second entry, which is why a single
    // unregister below is enough to stop the events.
    EXPECT_EQ(listener->tvlRegister(), TVL_NO_ERROR);
    config_->setSimulatorType(3);
    config_->service();
    EXPECT_EQ(listener->parameters(107).size(), 1u);
    EXPECT_EQ(listener->tvlUnregister(), TVL_NO_ERROR);
    EXPECT_EQ(listener->tvlUnregister(), TVL_NO_ERROR);
    config_->setSimulatorType(4);
    EXPECT_EQ(queued(), 0);
}

// Overrides only evSetSimType: the other callbacks are the defaults.
class SimTypeOnly : public tvlConfigListener {
  public:
    explicit SimTypeOnly(tvlConfig* config) : tvlConfigListener(config) {}
    void evSetSimType(uint16_t) override { ++heard; }
    int heard = 0;
};

TEST_F(CommlibEvents, DefaultCallbackSwitchesItsCodeOff) {
    SimTypeOnly listener(config_.get());
    ASSERT_EQ(listener.tvlRegister(), TVL_NO_ERROR);
    EXPECT_EQ(listener.getConfig(), config_.get());
    {
        // Creating the source queues code 100, which the default callback hears in service();
        // leaving the block queues 104, which is still switched on.
        tvlNameSource first(9);
        config_->service();
    }
    EXPECT_EQ(listener.tvlListeningTo(100), 0);
    EXPECT_EQ(listener.tvlListeningTo(104), 1);
    config_->service();  // the default evRemoveNameSource switched 104 off in turn
    tvlNameSource second(9);
    EXPECT_EQ(queued(), 0);

    // Switched off after queuing: still delivered.
    config_->setSimulatorType(6);
    // The switch is looked at when an event is queued, not when it is delivered, so type 6 still
    // arrives while type 7 is not queued.
    listener.tvlDisableEvent(107);
    config_->service();
    EXPECT_EQ(listener.heard, 1);
    config_->setSimulatorType(7);
    EXPECT_EQ(queued(), 0);

    // Codes below the class's base are ignored.
    listener.tvlEnableEvent(50);
    EXPECT_EQ(listener.tvlListeningTo(50), 0);
}

TEST_F(CommlibEvents, ServiceThreadCreatedOnceAndEnded) {
    EXPECT_EQ(config_->svcThreadExists(), 0);
    EXPECT_EQ(config_->svcThreadCreate(), TVL_NO_ERROR);
    EXPECT_EQ(config_->svcThreadCreate(), TVL_NO_ERROR);
    EXPECT_EQ(config_->svcThreadExists(), 1);
    config_->svcThreadDestroy();
    EXPECT_EQ(config_->svcThreadExists(), 0);
    config_->svcThreadDestroy();
}

// The thread's passes run on the manual clock: each waits 100 ms of it.
TEST_F(CommlibEvents, ServiceThreadDeliversOnItsOwnThreadEachPass) {
    testsupport::ManualClockScope clock(1000);
    auto listener = registered();
    // A promise can be fulfilled only once, so types 1 and 2 may each be delivered a single time;
    // a repeated delivery would throw inside the callback.
    std::promise<uint32_t> first, second;
    listener->onSimType = [&](uint16_t type) {
        (type == 1 ? first : second).set_value(tvlThreadId());
    };
    config_->setSimulatorType(1);
    ASSERT_EQ(config_->svcThreadCreate(), TVL_NO_ERROR);
    // The first pass runs at once.
    const uint32_t thread = first.get_future().get();
    EXPECT_NE(thread, tvlThreadId());

    config_->setSimulatorType(2);
    // The moment at which the thread starts its wait is not known here, and a single advance could
    // come too early. The loop therefore moves the clock again after each 20 ms of real time
    // without a delivery.
    auto delivered = second.get_future();
    // The next pass comes once the clock has moved 100 ms past the end of the last one.
    while (delivered.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        clock.advance(100);
    EXPECT_EQ(delivered.get(), thread);
    // The thread has to end while the clock, the promises and the listener it uses still exist.
    config_->svcThreadDestroy();
}

TEST_F(CommlibEvents, ConfigurationDestroyedWhileTheThreadDelivers) {
    auto listener = registered();
    std::atomic<int> busy{0};
    listener->onSimType = [&](uint16_t) {
        ++busy;
        // This runs while the test thread destroys the configuration. If the destruction waited
        // for the callback while holding a lock that these calls need, both threads would hang.
        tvlConfig* current = tvlConfig::get();  // calls back into the library
        tvlConfig::release(current);
    };
    ASSERT_EQ(config_->svcThreadCreate(), TVL_NO_ERROR);
    for (uint16_t i = 0; i < 200 && busy == 0; ++i) {
        config_->setSimulatorType(i);
        std::this_thread::yield();
    }
    while (busy == 0) std::this_thread::yield();
    config_.reset();
    // Everything queued before the end was delivered, the destroy event last.
    EXPECT_EQ(listener->heard().back().code, 103);
}

TEST_F(CommlibEvents, ListenerDestroyedOnAnotherThreadWaitsForItsDelivery) {
    auto listener = registered();
    std::promise<void> entered;
    std::promise<void> leave;
    auto left = leave.get_future().share();
    listener->onSimType = [&](uint16_t) {
        entered.set_value();
        left.wait();
    };
    config_->setSimulatorType(1);
    std::thread servicing([&] { config_->service(); });
    // The callback must be running before the listener is destroyed; an earlier destruction could
    // remove the queued event, and this wait would not end.
    entered.get_future().wait();
    std::atomic<bool> destroyed{false};
    std::thread destroying([&] {
        listener.reset();
        destroyed = true;
    });
    // The destroying thread cannot finish while the callback runs; let the callback end.
    EXPECT_FALSE(destroyed.load());
    // This must come before the joins: the destructor waits for the callback, and the callback
    // waits for this value.
    leave.set_value();
    destroying.join();
    servicing.join();
    EXPECT_TRUE(destroyed.load());
}

// The port's adapter event picks its callback by the texts it carries; the listen event hands
// over its own copy of the addresses.
class PortRecorder : public tvlPortListener {
  public:
    PortRecorder() : tvlPortListener(nullptr) {}
    void evSetDLA(TVLDlaType, const char* first, const char* second, uint8_t id,
                  TVLProtType) override {
        heard = std::string("texts ") + first + "|" + second + " " + std::to_string(id);
    }
    void evSetDLA(TVLDlaType, const char* third, uint8_t id, TVLProtType) override {
        heard = std::string("third ") + third + " " + std::to_string(id);
    }
    void evSetDLA(TVLDlaType, TVLProtType, uint16_t channel, uint32_t baud, uint32_t, uint32_t,
                  void*) override {
        heard = "numbers " + std::to_string(channel) + " " + std::to_string(baud);
    }
    void evListen(TVLStatus status, uint16_t, uint16_t count, uint32_t* addresses) override {
        heard = "listen " + std::to_string(status) + " " + std::to_string(count);
        for (uint16_t i = 0; i < count; ++i) heard += " " + std::to_string(addresses[i]);
    }
    std::string heard;
};

TEST(CommlibEventsPort, AdapterAndListenEventsDeliverTheirForm) {
    struct Case {
        std::string first, second, third;
        std::string expected;
    };
    // The case with both a and c shows the precedence: the first text selects the two-text
    // callback and the third text is not handed over.
    const Case cases[] = {
        {"a", "", "c", "texts a| 7"},
        {"", "b", "", "texts |b 7"},
        {"", "", "c", "third c 7"},
        {"", "", "", "numbers 2 9600"},
    };
    PortRecorder listener;
    for (const Case& c : cases) {
        tvlPortEvSetDLA::Setting s;
        s.type = TVL_DLA_TESK;
        s.protocol = TVL_PROT_J1708;
        s.channel = 2;
        s.pcBaudRate = 9600;
        s.first = c.first;
        s.second = c.second;
        s.third = c.third;
        s.deviceId = 7;
        // The event built from s is a temporary that ends with this statement, so the clone has to
        // carry the texts and numbers itself.
        std::unique_ptr<tvlEvent> event(tvlPortEvSetDLA(s).clone());
        event->setListener(&listener);
        event->deliver();
        EXPECT_EQ(listener.heard, c.expected);
    }

    std::unique_ptr<tvlEvent> listen(tvlPortEvListen(TVL_NO_ERROR, 500, {0x00, 0x80}).clone());
    EXPECT_EQ(listen->code(), 204);
    EXPECT_EQ(listen->listener(), nullptr);
    listen->setListener(&listener);
    listen->deliver();
    EXPECT_EQ(listener.heard, "listen 0 2 0 128");
}

}  // namespace
}  // namespace commlib_api_test
