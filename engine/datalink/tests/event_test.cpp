#include "kernel/event.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "watchdog.h"

namespace datalink::tests {
namespace {

// Events whose callbacks log their names; the test runs the passes.
class WnxCoreEvents : public CoreTest {
  protected:
    struct Probe {
        WnxCoreEvents* test;
        std::string name;
        uint16_t event = 0;
        uint16_t signalInCallback = 0;  // an event to signal from the callback
        int16_t deleteIfIdle = -1;      // evtDeleteIfIdle of itself, from the callback
        uint16_t deleteInCallback = 0;  // an event to delete from the callback, dispatch or not
        int16_t deleted = -1;           // what that deletion answered
    };

    static void ran(void* userData, uint16_t event) {
        auto* probe = static_cast<Probe*>(userData);
        EXPECT_EQ(event, probe->event);
        probe->test->log.push_back(probe->name);
        if (probe->signalInCallback) evtSignal(probe->signalInCallback);
        if (probe->deleteInCallback)
            probe->deleted = evtDeleteUnlessDispatching(probe->deleteInCallback);
        probe->deleteIfIdle = evtDeleteIfIdle(event);
    }

    Probe* make(const std::string& name, int32_t level) {
        probes.push_back(std::make_unique<Probe>(Probe{this, name}));
        probes.back()->event = evtCreate(ran, probes.back().get(), level);
        EXPECT_NE(probes.back()->event, 0);
        return probes.back().get();
    }

    void TearDown() override {
        for (auto& probe : probes) evtDelete(probe->event);
    }

    ServicePasses service;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<Probe>> probes;
};

TEST_F(WnxCoreEvents, TenSignalsBeforeAPassRunTheCallbackOnce) {
    Probe* probe = make("e", kLevelMailbox);
    EXPECT_EQ(evtSignal(probe->event), 1);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(evtSignal(probe->event), 0);
    EXPECT_TRUE(evtIsPending(probe->event));
    service.pass();
    EXPECT_EQ(log, (std::vector<std::string>{"e"}));
    EXPECT_FALSE(evtIsPending(probe->event));
    EXPECT_EQ(evtSignal(probe->event), 1);
    service.pass();
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(evtSignal(0), 0);
}

TEST_F(WnxCoreEvents, APassDrainsLevelsZeroToThreeButRunsOneLevelFourEvent) {
    std::vector<Probe*> sim = {make("sim1", 4), make("sim2", 4), make("sim3", 4)};
    Probe* completion = make("set", kLevelSetCompletion);
    Probe* receive = make("receive", kLevelAdapterReceive);
    Probe* mailbox = make("mailbox", kLevelMailbox);
    sim[0]->signalInCallback = receive->event;  // drained in the same pass
    for (Probe* p : {sim[0], sim[1], sim[2], completion, mailbox}) evtSignal(p->event);
    service.pass();
    EXPECT_EQ(log, (std::vector<std::string>{"mailbox", "set", "sim1", "receive"}));
    service.pass();
    service.pass();
    service.pass();
    EXPECT_EQ(log, (std::vector<std::string>{"mailbox", "set", "sim1", "receive", "sim2", "sim3"}));
    EXPECT_EQ(evtCreate(ran, nullptr, kEventLevels), 0);  // no level five
}

TEST_F(WnxCoreEvents, DeletionWaitsForTheDispatcher) {
    Probe* self = make("self", kLevelProcess);
    evtSignal(self->event);
    service.pass();
    EXPECT_EQ(self->deleteIfIdle, 1);  // inside a callback: a dispatch runs
    EXPECT_EQ(evtDeleteIfIdle(self->event), 0);
    EXPECT_EQ(evtDeleteIfIdle(self->event), 2);

    Probe* pending = make("pending", kLevelProcess);
    evtSignal(pending->event);
    EXPECT_EQ(evtDeleteIfIdle(pending->event), 1);
    EXPECT_EQ(evtDelete(pending->event), 1);  // its callback never runs
    service.pass();
    EXPECT_EQ(log, (std::vector<std::string>{"self"}));
    EXPECT_EQ(evtDelete(pending->event), 0);
}

// What the library's own owners use to drop a notification: on the dispatching thread it
// deletes at once, also an event queued behind the one running or the running one itself.
TEST_F(WnxCoreEvents, DeletionUnlessDispatchingDropsWhatIsPendingAndQueued) {
    Watchdog watchdog("a deletion from inside a dispatch", std::chrono::seconds(60));
    Probe* pending = make("pending", kLevelMailbox);
    evtSignal(pending->event);
    EXPECT_EQ(evtDeleteUnlessDispatching(pending->event), 1);
    EXPECT_EQ(evtDeleteUnlessDispatching(pending->event), 0);

    Probe* first = make("first", kLevelMailbox);
    Probe* queued = make("queued", kLevelProcess);
    Probe* self = make("self", kLevelProcess);
    first->deleteInCallback = queued->event;
    self->deleteInCallback = self->event;
    for (Probe* p : {first, queued, self}) evtSignal(p->event);
    service.pass();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "self"}));
    EXPECT_EQ(first->deleted, 1);
    EXPECT_EQ(self->deleted, 1);
    for (Probe* p : {pending, queued, self}) EXPECT_EQ(evtSignal(p->event), 0) << p->name;
    service.pass();
    EXPECT_EQ(log.size(), 2u);
}

}  // namespace
}  // namespace datalink::tests
