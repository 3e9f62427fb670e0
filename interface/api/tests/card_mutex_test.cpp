// Two processes on one card: the channels of every process serialise on the named card mutex
// "KAVO " + card handle in hex. A second process (this test binary, run for the child test
// only) holds the mutex; meanwhile an exchange cannot take the card and fails with class 15
// after ReceiveTimeout (on the card's clock); once the other process lets go, the next
// exchange goes through. The test waits for the other process by hand-shake, never by time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "card_fixture.h"
#include "win/named_objects.h"
#include "win/process.h"
#include "win/sync.h"

namespace {

using namespace api_test;

constexpr const char* kChildVariable = "KAVO_CARD_MUTEX_CHILD";

// Runs only as the child: takes the named mutex, says so, and holds it until told (or until
// the test process is gone).
TEST(CardMutexChild, HoldsTheCardMutexUntilToldToLetGo) {
    const char* name = std::getenv(kChildVariable);
    if (!name) GTEST_SKIP() << "runs as the second process of CardMutexTest only";
    const pid_t parent = ::getppid();
    auto mutex = win::NamedMutex::create(name, false);
    ASSERT_TRUE(mutex);
    ASSERT_EQ(win::WAIT_OBJECT_0, mutex->wait(win::INFINITE));
    auto held = win::NamedEvent::create(std::string(name) + " held", true, false);
    auto letGo = win::NamedEvent::create(std::string(name) + " let go", true, false);
    held->set();
    while (letGo->wait(100) != win::WAIT_OBJECT_0 && ::getppid() == parent) {
    }
    mutex->release();
}

// Waits for the child's event for as long as the child runs, however long its start takes.
bool childSignalled(win::NamedEvent& event, win::Process& child) {
    while (event.wait(10) != win::WAIT_OBJECT_0)
        if (!child.running()) return event.wait(0) == win::WAIT_OBJECT_0;
    return true;
}

TEST_F(CardTest, AnotherProcessHoldingTheCardMutexHoldsTheExchangeBack) {
    bindCard([] {
        CardSpec s;
        s.receiveTimeout = 1000;
        return s;
    }());
    OnContext on(h_);
    ASSERT_EQ(0, openSettled());
    ASSERT_EQ(1, exchange({0x0A, 0x00}).first);

    const std::string name = "KAVO 101";  // the card's handle 0x101 in lowercase hex
    auto held = win::NamedEvent::create(name + " held", true, false);
    auto letGo = win::NamedEvent::create(name + " let go", true, false);
    win::SpawnOptions options;
    options.environment = {{kChildVariable, name}};
    auto child = win::Process::spawn({"/proc/self/exe", "--gtest_filter=CardMutexChild.*"}, options);
    ASSERT_TRUE(child);
    ASSERT_TRUE(childSignalled(*held, *child)) << "the other process took the card mutex";

    auto [blocked, none] = exchange({0x0A, 0x00});
    EXPECT_EQ(3, blocked);
    const uint8_t* state = port().getDriverStatus();
    ASSERT_NE(nullptr, state);
    EXPECT_EQ((Bytes{0x81, 15, 0, 0x40}), Bytes(state, state + 4));
    EXPECT_EQ(64, port().getDriverError());

    letGo->set();
    EXPECT_EQ(0u, child->wait(win::INFINITE).value_or(99));
    auto [ok, answer] = exchange({0x0A, 0x00});
    EXPECT_EQ(1, ok);
    EXPECT_EQ((Bytes{0x00, 0x00, 0x02, 0x10}), answer);
    port().closeDevice();
}

}  // namespace
