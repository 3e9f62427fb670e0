// Sinks undone from other threads while an event runs, and events fired from two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "download/ui_feedback.h"
#include "event_sinks.h"

namespace download::test {
namespace {

using com::Ptr;

// The outcome is fixed, not a race: the first sink's callback holds up the event until the other
// thread is done, and only then does the second sink's turn come.
TEST(DownloadFeedbackThreads, ASinkUndoneOnAnotherThreadBeforeItsTurnIsSkipped) {
    Ptr<EventSource> source = com::make<EventSource>();
    CProxy_ICalDownloadEvents events(source->point());
    auto first = com::make<RecordingEventSink>(), second = com::make<RecordingEventSink>(),
         third = com::make<RecordingEventSink>();
    source->advise(first->controllingUnknown());
    uint32_t secondCookie = source->advise(second->controllingUnknown());
    source->advise(third->controllingUnknown());
    // The first sink waits until another thread has undone the second one.
    first->during = [&] {
        // The join ends the undoing before the callback returns. If firing kept hold of a lock
        // that Unadvise takes, this join would never return.
        std::thread([&] { EXPECT_EQ(source->point().Unadvise(secondCookie), S_OK); }).join();
    };
    CUIFeedback feedback(&events);
    feedback.UpdateMessage(std::u16string_view(u"step"));
    EXPECT_EQ(first->callCount(), 1u);
    EXPECT_EQ(second->callCount(), 0u);
    EXPECT_EQ(third->callCount(), 1u);
}

TEST(DownloadFeedbackThreads, TwoThreadsFireWhileAThirdAdvisesAndUndoes) {
    Ptr<EventSource> source = com::make<EventSource>();
    CProxy_ICalDownloadEvents events(source->point());
    auto steady = com::make<RecordingEventSink>();
    source->advise(steady->controllingUnknown());
    std::atomic<bool> done{false};
    // The churn changes the list of connections for as long as both threads fire.
    auto churn = std::async(std::launch::async, [&] {
        while (!done) {
            auto passing = com::make<RecordingEventSink>();
            uint32_t cookie = source->advise(passing->controllingUnknown());
            EXPECT_EQ(source->point().Unadvise(cookie), S_OK);
        }
    });
    auto fireMany = [&] {
        CUIFeedback feedback(&events);
        for (int i = 0; i < 200; ++i) feedback.UpdatePercentage(i);
    };
    // Each thread has its own CUIFeedback, but both go through the one proxy and so the one
    // connection point.
    std::thread a(fireMany), b(fireMany);
    a.join();
    b.join();
    // Set only after both joins, since an earlier stop would leave some events without churn
    // beside them.
    done = true;
    churn.get();
    // Two threads times 200 events. The steady sink is advised before either starts and is not
    // undone, so it may miss none.
    EXPECT_EQ(steady->callCount(), 400u);
}

}  // namespace
}  // namespace download::test
